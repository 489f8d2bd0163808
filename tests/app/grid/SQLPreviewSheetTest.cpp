/*
 * Drives the sheet that shows a script before it runs, with a recording clipboard in place of the
 * real one and a callback that counts dismissals. The first test checks that Copy takes the full
 * script and leaves the sheet open. The second sends Escape and then Return, in that order because
 * Return hides the sheet.
 */
#include "GridTestSupport.h"

#include "app/grid/SQLPreviewSheet.h"
#include "support/app/RecordingSeams.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// The tags and line breaks must come back unchanged, which they would not if the script were read
// as HTML.
const QString Script = QStringLiteral("BEGIN;\nUPDATE \"public\".\"t\" SET \"name\" = '<b>x</b>' WHERE \"id\" = 1 "
                                      "RETURNING 1;\nCOMMIT;");

} // namespace

TEST(SQLPreviewSheetTest, CopyCopiesTheWholeTextAndKeepsTheSheetOpen)
{
    RecordingSeams seams;
    int dismissals = 0;
    SQLPreviewSheet sheet(Script, seams.seams(), [&] { ++dismissals; });
    sheet.show();
    EXPECT_EQ(sheet.textView()->toPlainText(), Script);
    EXPECT_TRUE(sheet.textView()->isReadOnly());
    EXPECT_TRUE(sheet.textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_GE(sheet.minimumWidth(), 480);
    EXPECT_GE(sheet.minimumHeight(), 280);

    // Positions 0 to 6 cover "BEGIN;".
    QTextCursor cursor = sheet.textView()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(6, QTextCursor::KeepAnchor); // a part selected: Copy still takes it all
    sheet.textView()->setTextCursor(cursor);
    sheet.copyButton()->click();
    EXPECT_EQ(seams.clipboard->contents, Script);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(dismissals, 0);
    sheet.resize(640, 360);
    saveScreenshot(sheet, QStringLiteral("preview-sql"));
}

TEST(SQLPreviewSheetTest, ReturnIsDoneAndEscapeDoesNothing)
{
    for (const bool focusOnText : {false, true}) {
        RecordingSeams seams;
        int dismissals = 0;
        SQLPreviewSheet sheet(QString(), seams.seams(), [&] { ++dismissals; });
        sheet.show();
        // Keyboard focus needs an active window, so this comes before setFocus.
        QApplication::setActiveWindow(&sheet);
        QWidget *target = focusOnText ? static_cast<QWidget *>(sheet.textView()) : sheet.doneButton();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(sheet.isVisible()) << focusOnText;
        EXPECT_EQ(dismissals, 0);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_FALSE(sheet.isVisible()) << focusOnText;
        EXPECT_EQ(dismissals, 1) << focusOnText;
        // click() also works on a button that is no longer visible. Empty contents alone could
        // mean that nothing was copied, so the number of writes is checked too.
        sheet.copyButton()->click();
        EXPECT_EQ(seams.clipboard->contents, QString());
        EXPECT_EQ(seams.clipboard->writes, 1) << "an empty script is copied as an empty text";
    }
}
