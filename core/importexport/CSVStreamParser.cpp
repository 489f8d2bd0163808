/*
 * Splits CSV text that arrives in arbitrary pieces into rows of optional fields, working on
 * user-perceived characters. Each piece goes through process, which copies plain runs directly and
 * passes other characters one by one to handleCharacter, whose flags carry quote and line-break
 * state across pieces. A last character that later text could extend is held back and put in front
 * of the next piece. Call finish after the last piece: it releases that character and closes a row
 * without a line break.
 */
#include "core/importexport/CSVStreamParser.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace pelidor {

namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

// A code point below U+0300 is a character of its own unless a following code point of U+0300
// or above joins it (a combining mark, say) or it is the CR of a CR LF; so between two such code
// points there is always a character boundary, except inside CR LF.
constexpr char16_t joiningRangeStart = 0x300;

// Surrogates lie above the limit too, so half of a pair never passes for a whole character.
bool standsAlone(char16_t unit)
{
    return unit < joiningRangeStart;
}

// Characters that nothing after them can extend: ASCII controls and CR LF.
bool endsCharacter(QStringView c)
{
    if (c.size() == 1)
        return c[0].unicode() < 0x20 || c[0].unicode() == 0x7F;
    return c.size() == 2 && c[0] == CR && c[1] == LF;
}

// The -1 equals no code unit, so comparisons with it simply fail and handleCharacter compares
// whole strings instead.
int singleUnit(const QString &character)
{
    return character.size() == 1 && standsAlone(character[0].unicode()) ? character[0].unicode() : -1;
}

} // namespace

CSVStreamParser::CSVStreamParser(QString delimiter, QString quote)
    : m_delimiter(std::move(delimiter))
    , m_quote(std::move(quote))
    , m_delimiterUnit(singleUnit(m_delimiter))
    , m_quoteUnit(singleUnit(m_quote))
{}

QList<CSVRow> CSVStreamParser::consume(QStringView text)
{
    QList<CSVRow> rows;
    if (m_heldBack.isEmpty()) {
        process(text, false, rows);
    } else {
        // The held character is segmented again together with the new text: an `e` ending one
        // piece and U+0301 opening the next make one character.
        QString joined = std::exchange(m_heldBack, {});
        joined.append(text);
        process(joined, false, rows);
    }
    return rows;
}

QList<CSVRow> CSVStreamParser::finish()
{
    QList<CSVRow> rows;
    if (!m_heldBack.isEmpty()) {
        const QString rest = std::exchange(m_heldBack, {});
        process(rest, true, rows);
    }
    // A CR at the very end of a quoted field was waiting for a possible LF; none can come now, so
    // it is kept.
    if (m_pendingQuotedCR)
        m_current.append(CR);
    m_inQuotes = m_pendingQuote = m_pendingCR = m_pendingQuotedCR = false;
    // Text ending in a line break adds no extra row. The quoted flag counts as content, because a
    // final `""` is a row with one empty field.
    if (m_fields.isEmpty() && m_current.isEmpty() && !m_currentWasQuoted)
        return rows;
    endRow(rows);
    return rows;
}

QList<CSVRow> CSVStreamParser::leadingRows(QStringView text, const QString &delimiter, qsizetype limit)
{
    // The rows are the same however the text is cut, so it is fed in slices.
    constexpr qsizetype slice = 16 * 1024;
    CSVStreamParser parser(delimiter, QStringLiteral("\""));
    QList<CSVRow> rows;
    qsizetype offset = 0;
    while (offset < text.size() && rows.size() < limit) {
        const qsizetype length = std::min(slice, text.size() - offset);
        rows.append(parser.consume(text.sliced(offset, length)));
        offset += length;
    }
    // Falling short of the limit means all the text was fed, so a last row without a line break
    // may still be waiting.
    if (rows.size() < limit)
        rows.append(parser.finish());
    // One slice can complete more rows than were asked for.
    if (rows.size() > limit)
        rows.resize(std::max<qsizetype>(limit, 0));
    return rows;
}

void CSVStreamParser::process(QStringView text, bool atEnd, QList<CSVRow> &rows)
{
    const auto *u = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype n = text.size();
    const auto isPlain = [this](char16_t unit) {
        return standsAlone(unit) && unit != CR && unit != LF && int(unit) != m_delimiterUnit
               && int(unit) != m_quoteUnit;
    };
    qsizetype i = 0;
    while (i < n) {
        // Runs of ordinary text go into the field at once.
        if (!m_pendingCR && !m_pendingQuote && !m_pendingQuotedCR) {
            // The run stops before a unit that the next one might join, and before the last unit
            // of the piece. It is skipped while a flag is pending, since handleCharacter must see
            // the next character to resolve it.
            qsizetype k = i;
            while (k + 1 < n && isPlain(u[k]) && standsAlone(u[k + 1]))
                ++k;
            if (k > i) {
                if (m_current.isEmpty())
                    m_current = text.sliced(i, k - i).toString();
                else
                    m_current.append(text.sliced(i, k - i));
                i = k;
            }
            // The delimiter and LF between plain fields, without the general steps.
            if (!m_inQuotes && i + 1 < n && standsAlone(u[i + 1])) {
                // The next unit is known to stand alone, so no combining mark can turn this
                // delimiter into a different character.
                if (int(u[i]) == m_delimiterUnit) {
                    endField();
                    ++i;
                    continue;
                }
                if (u[i] == LF) {
                    endRow(rows);
                    ++i;
                    continue;
                }
            }
        }
        if (standsAlone(u[i]) && i + 1 < n && standsAlone(u[i + 1])) {
            const qsizetype length = u[i] == CR && u[i + 1] == LF ? 2 : 1;
            handleCharacter(text.sliced(i, length), rows);
            i += length;
            continue;
        }
        // A stretch whose characters may span several units: segment it. It ends where a
        // boundary is certain, or at the end of the text.
        qsizetype j = i + 1;
        while (j < n && !(standsAlone(u[j - 1]) && standsAlone(u[j]) && !(u[j - 1] == CR && u[j] == LF)))
            ++j;
        const QStringView stretch = text.sliced(i, j - i);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stretch.data(), stretch.size());
        qsizetype start = 0;
        while (finder.toNextBoundary() != -1) {
            const qsizetype end = finder.position();
            const QStringView character = stretch.sliced(start, end - start);
            // The last character of a piece may still grow, so it waits. A CR does not: it is
            // handled at once, and m_pendingCR or m_pendingQuotedCR deals with an LF that opens
            // the next piece.
            if (j == n && end == stretch.size() && !atEnd && !endsCharacter(character)) {
                m_heldBack = character.toString();
                return;
            }
            handleCharacter(character, rows);
            start = end;
        }
        i = j;
    }
}

void CSVStreamParser::handleCharacter(QStringView c, QList<CSVRow> &rows)
{
    const bool isQuote = c.size() == 1 && m_quoteUnit >= 0 ? int(c[0].unicode()) == m_quoteUnit
                                                           : c == QStringView(m_quote);
    const bool isDelimiter = c.size() == 1 && m_delimiterUnit >= 0 ? int(c[0].unicode()) == m_delimiterUnit
                                                                   : c == QStringView(m_delimiter);
    const bool isLF = c.size() == 1 && c[0] == LF;
    const bool isCR = c.size() == 1 && c[0] == CR;
    const bool isCRLF = c.size() == 2 && c[0] == CR && c[1] == LF;

    // The row already ended at the CR, so an LF right after it belongs to the same line break and
    // is dropped.
    if (m_pendingCR) {
        m_pendingCR = false;
        if (isLF)
            return;
    }
    // A quote inside quotes is understood only from the character after it. A second quote stands
    // for a literal one, so `"a""b"` gives `a"b`; anything else means the field was closed, and
    // that character is then handled below as unquoted.
    if (m_pendingQuote) {
        m_pendingQuote = false;
        if (isQuote) {
            m_current.append(c);
            return;
        }
        m_inQuotes = false;
    } else if (m_inQuotes) {
        // Inside quotes CR LF is stored as LF, even when split between pieces, while a lone CR
        // stays a CR.
        if (m_pendingQuotedCR) {
            m_pendingQuotedCR = false;
            if (isLF) {
                m_current.append(LF);
                return;
            }
            m_current.append(CR);
        }
        if (isQuote)
            m_pendingQuote = true;
        else if (isCRLF)
            m_current.append(LF);
        else if (isCR)
            m_pendingQuotedCR = true;
        else
            m_current.append(c);
        return;
    }

    // A quote opens a quoted field only at its start; in `a"b` it is ordinary text.
    if (isQuote && m_current.isEmpty() && !m_currentWasQuoted) {
        m_currentWasQuoted = true;
        m_inQuotes = true;
    } else if (isDelimiter) {
        endField();
    } else if (isLF || isCRLF) {
        endRow(rows);
    } else if (isCR) {
        m_pendingCR = true;
        endRow(rows);
    } else {
        m_current.append(c);
    }
}

void CSVStreamParser::endField()
{
    // The extra 1 stands for the delimiter or line break after the field.
    m_pendingRowLength += m_current.size() + 1;
    // `a,,b` has a missing middle field, `a,"",b` an empty one.
    if (m_current.isEmpty() && !m_currentWasQuoted)
        m_fields.append(std::nullopt);
    else
        m_fields.append(std::exchange(m_current, {}));
    m_currentWasQuoted = false;
}

// An empty line becomes a row with one missing field, since endField runs in any case.
void CSVStreamParser::endRow(QList<CSVRow> &rows)
{
    endField();
    m_lastRowSize = m_fields.size();
    rows.append(std::exchange(m_fields, {}));
    // Reserves the width of the row just finished, as rows of a table tend to be equally wide.
    m_fields.reserve(m_lastRowSize);
    m_pendingRowLength = 0;
}

// Size in code units of the row not yet returned. After `ab,cd` it is 3 for the first field, 1 for
// `c` and 1 for the held-back `d`, so 5.
qsizetype CSVStreamParser::pendingRowLength() const
{
    return m_pendingRowLength + m_current.size() + m_heldBack.size();
}

} // namespace pelidor
