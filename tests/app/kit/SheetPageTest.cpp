// A sheet's pages: the page on show alone takes room and answers Return with its default button.

#include "app/kit/LayoutBuilder.h"
#include "app/kit/SheetPage.h"

#include <QKeyEvent>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace pelidor::kit;

TEST(SheetPageTest, OnlyThePageOnShowTakesRoomAndReturn)
{
    QStackedWidget pages;
    QPushButton *next = sheetButton(QStringLiteral("Next"), true);
    QPushButton *back = sheetButton(QStringLiteral("Back"));
    QPushButton *done = sheetButton(QStringLiteral("Done"), true);
    QWidget *first = Row{st, back, next}.emerge();
    QWidget *second = Row{st, done}.emerge();
    pages.addWidget(first);
    pages.addWidget(second);
    // In a dialog, an auto-default button becomes the default when it gains focus, which would
    // take Return away from the page's own default button.
    for (QPushButton *button : {next, back, done})
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();

    showSheetPage(&pages, 0);
    EXPECT_EQ(pages.currentWidget(), first);
    EXPECT_TRUE(next->isDefault());
    EXPECT_FALSE(back->isDefault());
    EXPECT_FALSE(done->isDefault());
    // A stacked widget sizes itself to its largest page, but counts no height for one whose
    // vertical policy is Ignored.
    EXPECT_EQ(second->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);

    showSheetPage(&pages, 1);
    // Both next and done were created with true, so changing pages has to clear the old default as
    // well as set the new one.
    EXPECT_FALSE(next->isDefault());
    EXPECT_TRUE(done->isDefault());
    EXPECT_EQ(first->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(second->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
}

TEST(SheetPageTest, EscapeAloneIsTaken)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // A new key event starts out accepted, so it is ignored first; otherwise the check for
    // acceptance would pass whatever the call did.
    escape.ignore();
    EXPECT_TRUE(ignoresEscape(&escape));
    EXPECT_TRUE(escape.isAccepted());
    // One pair has another key, the other has Escape with Shift held, so both key and modifiers
    // must match.
    for (const auto &[key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Escape, Qt::ShiftModifier}}) {
        QKeyEvent other(QEvent::KeyPress, key, modifiers);
        other.ignore();
        EXPECT_FALSE(ignoresEscape(&other));
        EXPECT_FALSE(other.isAccepted());
    }
}
