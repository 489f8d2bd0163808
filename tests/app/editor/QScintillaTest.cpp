/*
 * Drives a QScintilla editor through the line number margin, typing at several carets, and
 * indicators. Each test starts from a freshly shown editor holding three short lines, changes it
 * through the widget's methods or raw Scintilla messages, then checks the state Scintilla reports
 * and, for what is drawn, the grabbed pixels. Scintilla's positions run through the whole text,
 * line breaks included: those are at 3 and 7, so "bbb" stands at 4 to 6.
 */
#include <gtest/gtest.h>

#include "app/sqleditor/ScintillaIncludes.h"

#include <QImage>
#include <QSet>
#include <QTest>

namespace {

class QScintillaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor.resize(600, 300);
        editor.setText(QStringLiteral("aaa\nbbb\nccc"));
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0)
    {
        // SendScintilla is overloaded on its last argument; the helper's long parameter picks the
        // numeric overload, where a literal 0 could also be a null pointer.
        return editor.SendScintilla(message, wParam, lParam);
    }

    QImage grab() { return editor.viewport()->grab().toImage(); }

    QsciScintilla editor;
};

// Counts the distinct colours in an area, which has to lie inside the image. QRect's bottom and
// right are the last pixels within it, hence the inclusive loops.
int colourCount(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace

TEST_F(QScintillaTest, LineNumberMarginIsDrawn)
{
    const QImage plain = editor.grab().toImage();
    editor.setMarginType(0, QsciScintilla::NumberMargin);
    editor.setMarginLineNumbers(0, true);
    editor.setMarginWidth(0, QStringLiteral("0000"));
    EXPECT_EQ(send(QsciScintillaBase::SCI_GETMARGINTYPEN, 0), QsciScintillaBase::SC_MARGIN_NUMBER);
    const int width = editor.marginWidth(0);
    ASSERT_GT(width, 0);

    // The margin's first line holds a drawn "1": more than the margin's background colour.
    const QImage numbered = editor.grab().toImage();
    // A grab of the whole editor includes its frame, so the margin begins one frame width in from
    // the left and the top.
    const QRect firstLine(editor.frameWidth(), editor.frameWidth(), width, editor.textHeight(0));
    EXPECT_GT(colourCount(numbered, firstLine), 1);
    EXPECT_NE(plain, numbered);
}

TEST_F(QScintillaTest, TypingGoesIntoEveryCaretOfAMultipleSelection)
{
    send(QsciScintillaBase::SCI_SETMULTIPLESELECTION, 1);
    send(QsciScintillaBase::SCI_SETADDITIONALSELECTIONTYPING, 1);
    send(QsciScintillaBase::SCI_SETSELECTION, 0, 0);
    send(QsciScintillaBase::SCI_ADDSELECTION, 4, 4);
    send(QsciScintillaBase::SCI_ADDSELECTION, 9, 8); // caret 9, anchor 8: "c" selected
    ASSERT_EQ(send(QsciScintillaBase::SCI_GETSELECTIONS), 3);

    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_X);
    EXPECT_EQ(editor.text(), QStringLiteral("xaaa\nxbbb\nxcc"));
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.text(), QStringLiteral("aaa\nbbb\ncc"));
    EXPECT_EQ(send(QsciScintillaBase::SCI_GETSELECTIONS), 3);

    // The first undo brings back the typed x at each caret, the second takes them out and restores
    // the replaced "c".
    editor.undo();
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("aaa\nbbb\nccc"));
}

TEST_F(QScintillaTest, IndicatorMarksARangeWithoutChangingTheText)
{
    const int indicator = editor.indicatorDefine(QsciScintilla::SquiggleIndicator, 8);
    ASSERT_EQ(indicator, 8);
    editor.setIndicatorForegroundColor(Qt::red, indicator);
    const QImage before = grab();

    editor.fillIndicatorRange(1, 0, 1, 3, indicator); // "bbb" on the second line
    const std::pair<long, long> values[] = {{3, 0}, {4, 1}, {6, 1}, {7, 0}, {9, 0}};
    for (const auto &[position, value] : values) {
        EXPECT_EQ(send(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, position), value) << "at " << position;
    }
    EXPECT_EQ(send(QsciScintillaBase::SCI_INDICATORSTART, indicator, 5), 4);
    // The end is the first position after the range: 4 plus three characters gives 7.
    EXPECT_EQ(send(QsciScintillaBase::SCI_INDICATOREND, indicator, 5), 7);
    EXPECT_EQ(editor.text(), QStringLiteral("aaa\nbbb\nccc"));

    // Only the second line's pixels change.
    const QImage after = grab();
    ASSERT_EQ(before.size(), after.size());
    const int lineHeight = editor.textHeight(0);
    int changedOnOtherLines = 0;
    int changedOnSecondLine = 0;
    // Dividing y by the line height gives the line drawn there: with a height of 20, y from 20 to
    // 39 gives 1, the second line.
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y))
                continue;
            (y / lineHeight == 1 ? changedOnSecondLine : changedOnOtherLines) += 1;
        }
    }
    EXPECT_GT(changedOnSecondLine, 0);
    EXPECT_EQ(changedOnOtherLines, 0);

    editor.clearIndicatorRange(1, 0, 1, 3, indicator);
    EXPECT_EQ(send(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, 5), 0);
}
