#include "app/grid/InspectorTextView.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace pelidor {

namespace {

// The characters that end a line of a text document; CR LF ends one line.
bool endsLine(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c.unicode() == 0xfdd0
           || c.unicode() == 0xfdd1;
}

// Where a piece of a long line that starts at `start` ends: after the last space among its last
// tenth when there is one, else at the last grapheme boundary within the length.
qsizetype pieceEnd(const QString &text, std::optional<QTextBoundaryFinder> &finder, qsizetype start)
{
    const qsizetype limit = start + InspectorTextView::pieceLength;
    for (qsizetype i = limit - 1; i > limit - InspectorTextView::pieceLength / 10; --i) {
        const QChar next = text.at(i + 1); // a mark or a joiner after a space belongs to it
        if (text.at(i) == QLatin1Char(' ') && !next.isMark() && next != QChar(0x200d))
            return i + 1;
    }
    if (!finder) // made when first needed: it reads the whole text at once
        finder.emplace(QTextBoundaryFinder::Grapheme, text);
    QTextBoundaryFinder &graphemes = *finder;
    graphemes.setPosition(limit);
    if (graphemes.isAtBoundary())
        return limit;
    const qsizetype before = graphemes.toPreviousBoundary();
    if (before > start)
        return before;
    graphemes.setPosition(limit);
    return graphemes.toNextBoundary(); // one cluster longer than a piece
}

} // namespace

InspectorTextView::InspectorTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    m_pieceStarts.append(0);
}

void InspectorTextView::setText(const QString &text)
{
    m_text = text;
    m_pieceStarts.clear();
    QString shown;
    shown.reserve(text.size() + text.size() / pieceLength + 1);
    std::optional<QTextBoundaryFinder> graphemes;
    qsizetype blockLength = 0;
    const auto startBlock = [&](qsizetype start) {
        if (!m_pieceStarts.isEmpty())
            shown += QLatin1Char('\n');
        m_pieceStarts.append(start);
        blockLength = 0;
    };
    const auto append = [&](qsizetype start, qsizetype end) {
        shown += QStringView(text).sliced(start, end - start);
        blockLength += end - start;
    };
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    bool joinable = false; // the line before ended with a one-character break
    while (true) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < size && !endsLine(text.at(lineEnd)))
            ++lineEnd;
        if (joinable && blockLength + 1 + (lineEnd - lineStart) <= pieceLength) {
            // Short lines share a block, each after a line separator that stands for its break:
            // every block costs the document as much as a long line.
            shown += QChar::LineSeparator;
            ++blockLength;
            append(lineStart, lineEnd);
        } else {
            qsizetype start = lineStart;
            while (lineEnd - start > pieceLength) {
                const qsizetype end = pieceEnd(text, graphemes, start);
                startBlock(start);
                append(start, end);
                start = end;
            }
            startBlock(start);
            append(start, lineEnd);
        }
        if (lineEnd == size)
            break;
        const bool crlf = text.at(lineEnd) == QLatin1Char('\r') && lineEnd + 1 < size
                          && text.at(lineEnd + 1) == QLatin1Char('\n');
        joinable = !crlf;
        lineStart = lineEnd + (crlf ? 2 : 1);
    }
    setPlainText(shown);
}

qsizetype InspectorTextView::textPosition(int documentPosition) const
{
    const QTextBlock block = document()->findBlock(documentPosition);
    if (!block.isValid() || block.blockNumber() >= m_pieceStarts.size())
        return m_text.size();
    return std::min(m_pieceStarts[block.blockNumber()] + (documentPosition - block.position()), m_text.size());
}

QMimeData *InspectorTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const qsizetype start = textPosition(cursor.selectionStart());
    const qsizetype end = textPosition(cursor.selectionEnd());
    auto *data = new QMimeData;
    data->setText(m_text.sliced(start, std::max<qsizetype>(0, end - start)));
    return data;
}

} // namespace pelidor
