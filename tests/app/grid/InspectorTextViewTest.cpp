/*
 * Checks that a text view which shows long lines in pieces still hands out the text it was given.
 * The first test compares text() and a copy of everything with the source; the second copies parts
 * through copiedSelection, whose positions count in the shown document, added breaks included.
 * Both read the result from the application's clipboard, which they share.
 */
#include "app/grid/InspectorTextView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

// Numbers without spaces: every stretch of the text is distinct, and nothing is a place to wrap.
QString numbersLine(qsizetype length)
{
    QString text;
    for (int n = 0; text.size() < length; ++n)
        text += QString::number(n) + QLatin1Char(',');
    // The loop adds whole numbers and may overshoot: for length 5 it builds "0,1,2," and the cut
    // leaves "0,1,2".
    text.truncate(length);
    return text;
}

QString copiedSelection(InspectorTextView &view, int start, int end)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.copy();
    return QGuiApplication::clipboard()->text();
}

} // namespace

TEST(InspectorTextViewTest, LongLinesAreShownInPiecesAndCopiedWhole)
{
    const QString combining = QStringLiteral("e\u0301");
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"a capped one-line text", numbersLine(200'000)},
        {"words", QStringLiteral("lorem ipsum dolor ").repeated(400)},
        {"line breaks of every kind, then a long line of clusters",
         QStringLiteral("a\r\nb\rc\nd\u2029x") + combining.repeated(800)},
        {"spaces that carry a mark", QStringLiteral(" \u0301").repeated(800)},
        {"empty", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InspectorTextView view;
        view.resize(436, 260);
        view.setText(c.text);
        EXPECT_EQ(view.text(), c.text);
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
            EXPECT_LE(block.text().size(), InspectorTextView::pieceLength);
            // U+0301 combines with the character before it, so a piece that begins with it has
            // broken a cluster.
            EXPECT_FALSE(block.text().startsWith(QChar(0x301))) << "a cluster split at " << block.position();
        }
        // The empty case has nothing to select, so a copy may leave the clipboard alone; cleared,
        // it still reads as the expected empty text.
        QGuiApplication::clipboard()->clear();
        view.selectAll();
        view.copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.text) << "the whole text, without the added breaks";
    }
}

TEST(InspectorTextViewTest, ASelectionCopiesTheTextItCovers)
{
    const QString numbers = numbersLine(200'000);
    InspectorTextView view;
    view.setText(numbers);
    ASSERT_GE(view.document()->blockCount(), 200);
    // The break between two shown lines takes one document position, hence the + 1 below: the
    // selection spans 13 positions but 12 characters of the text.
    const int firstLength = int(view.document()->begin().text().size());
    // From 5 characters before the end of the first shown line to 7 into the second.
    EXPECT_EQ(copiedSelection(view, firstLength - 5, firstLength + 1 + 7), numbers.mid(firstLength - 5, 12));
    const QTextBlock lastBlock = view.document()->lastBlock();
    EXPECT_EQ(copiedSelection(view, lastBlock.position(), lastBlock.position() + 3),
              numbers.right(lastBlock.text().size()).left(3));

    // Short lines are shown one per line; a selection across them copies their own breaks.
    const struct {
        QString text;
        QString shown;
        // Positions in `shown`, where "\r\n" counts once: 0 to 5 covers all of "a\nb\nc" but
        // copies six characters.
        int start;
        int end;
        QString copied;
    } cases[] = {
        {QStringLiteral("first\nsecond\rthird"), QStringLiteral("first\nsecond\nthird"), 3, 8, QStringLiteral("st\nse")},
        {QStringLiteral("first\nsecond\rthird"), QStringLiteral("first\nsecond\nthird"), 9, 13, QStringLiteral("ond\r")},
        {QStringLiteral("a\r\nb\u2029c"), QStringLiteral("a\nb\nc"), 0, 5, QStringLiteral("a\r\nb\u2029c")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        view.setText(c.text);
        EXPECT_EQ(view.toPlainText(), c.shown);
        EXPECT_EQ(copiedSelection(view, c.start, c.end), c.copied);
    }
}
