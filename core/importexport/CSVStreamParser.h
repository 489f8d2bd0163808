#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace pelidor {

// One CSV row in file order. An unquoted empty field is absent (NULL); a quoted empty field is
// the empty string. Rows of one file may differ in length: nothing is padded or checked here.
using CSVRow = QList<std::optional<QString>>;

// Turns text, piece by piece, into CSV rows. Rows end at LF, CR LF or a lone CR outside quotes;
// a quoted field may hold the delimiter, line breaks (a CR LF inside quotes is kept as one LF)
// and doubled quotes. A quote opens a quoted section only as the very first character of a
// field; stray quotes and text after a closing quote are kept as text. Nothing is an error: an
// unterminated quoted field at the end is the text collected so far.
//
// The text is read in user-perceived characters (grapheme clusters): a delimiter or quote
// followed by a combining mark is ordinary text. A character may straddle two pieces, so the
// last character of a piece that a later piece could still extend is held back until the next
// consume() or finish(): the rows are the same however the text is cut. Memory holds only the
// row in progress and that character.
class CSVStreamParser
{
public:
    // `delimiter` and `quote` are one character each.
    CSVStreamParser(QString delimiter, QString quote);

    // The rows that this piece completed, in order.
    QList<CSVRow> consume(QStringView text);
    // The last row, when the text did not end with a line break; called once after the last
    // consume().
    QList<CSVRow> finish();

    // The size of the row in progress: its characters so far (UTF-16 code units), each
    // delimiter counted. A caller bounds its memory by this.
    qsizetype pendingRowLength() const;

    // The first `limit` rows of a whole text with the double quote as quote (all of them when
    // it has no more). Parsing stops soon after the limit, however long the text.
    static QList<CSVRow> leadingRows(QStringView text, const QString &delimiter, qsizetype limit);

private:
    void process(QStringView text, bool atEnd, QList<CSVRow> &rows);
    void handleCharacter(QStringView c, QList<CSVRow> &rows);
    void endField();
    void endRow(QList<CSVRow> &rows);

    QString m_delimiter;
    QString m_quote;
    // The delimiter and the quote as single UTF-16 units, or -1 when they are not one unit that
    // always stands alone as a character (below U+0300).
    int m_delimiterUnit;
    int m_quoteUnit;

    CSVRow m_fields;
    QString m_current;
    bool m_currentWasQuoted = false;
    bool m_inQuotes = false;
    // A quote inside a quoted section: the next character tells an escaped quote from the end.
    bool m_pendingQuote = false;
    // A row ended at a CR outside quotes: a LF right after it is dropped.
    bool m_pendingCR = false;
    // A CR inside quotes: a LF right after it makes one LF, anything else keeps the CR.
    bool m_pendingQuotedCR = false;
    // The last character of the previous piece, which the next piece may extend.
    QString m_heldBack;
    qsizetype m_lastRowSize = 0;
    qsizetype m_pendingRowLength = 0; // the ended fields of the row in progress, one more each
};

} // namespace pelidor
