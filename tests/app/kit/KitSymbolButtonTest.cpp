// The kit's symbol buttons: one bound to a command of the window takes its help, shortcut and
// enabled state from the command; one that is no command shows its own help.

#include "app/base/FocusedValues.h"
#include "app/base/TableEditActions.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SymbolButton.h"
#include "support/WaitUntil.h"
#include "support/app/ActiveTabWindow.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;
using Command = AppCommands::Command;

TEST(KitSymbolButtonTest, ACommandButtonFollowsItsCommand)
{
    auto *view = new QWidget;
    // Both buttons are made before the view belongs to a window, so they must pick up the window's
    // commands later, once it is shown there.
    QToolButton *preview = kit::symbolButton("doc.text.magnifyingglass", Command::PreviewStagedSQL, view);
    QToolButton *add = kit::symbolButton("plus", Command::AddRow, QStringLiteral("Add a row to this page"), view);
    kit::Row{preview, add, kit::st}.attachTo(view);

    // The command's help and its key; a help of the view's own, for a command without a key.
    EXPECT_EQ(preview->toolTip(), QStringLiteral("Preview SQL (Ctrl+Shift+P)"));
    EXPECT_EQ(add->toolTip(), QStringLiteral("Add a row to this page"));
    // The buttons show a symbol and no text, so the accessible name has to carry the help for a
    // screen reader.
    for (QToolButton *button : {preview, add}) {
        EXPECT_EQ(button->accessibleName(), button->toolTip());
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->isEnabled()) << "no window's commands to follow yet";
    }
    EXPECT_EQ(preview->property("symbol").toString(), QStringLiteral("doc.text.magnifyingglass"));

    ActiveTabWindow window;
    window.show(view);
    int previews = 0;
    // Publishes a full set of actions for one state. Both callbacks are set either way and just
    // the flags and the count change, so a button that turns disabled does so because of the
    // state, not a missing callback.
    const auto publish = [&](bool editable) {
        TableEditActions actions;
        actions.canEdit = editable;
        actions.hasPendingEdits = editable;
        actions.stagedChangeCount = editable ? 1 : 0;
        actions.previewSQL = [&] { ++previews; };
        actions.addRow = [] {};
        FocusedValues::of(view)->publish(view, actions);
    };
    publish(true);
    // Waits rather than checking at once, since the buttons may follow the published values only
    // after events are processed.
    ASSERT_TRUE(waitUntil([&] { return preview->isEnabled() && add->isEnabled(); }));
    QTest::mouseClick(preview, Qt::LeftButton);
    EXPECT_EQ(previews, 1) << "a click runs the window's command";

    // The same view publishes again, and its new values must replace the earlier ones for both
    // buttons.
    publish(false);
    EXPECT_TRUE(waitUntil([&] { return !preview->isEnabled() && !add->isEnabled(); }));
}

TEST(KitSymbolButtonTest, APlainButtonShowsItsHelp)
{
    QWidget host;
    QToolButton *next = kit::symbolButton("chevron.right", QStringLiteral("Next page"), &host);
    EXPECT_EQ(next->toolTip(), QStringLiteral("Next page"));
    EXPECT_EQ(next->accessibleName(), QStringLiteral("Next page"));
    // Enabled from the start, without a window or published actions, unlike the command buttons.
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(next->autoRaise());
    EXPECT_EQ(next->focusPolicy(), Qt::TabFocus) << "reachable with Tab; a click leaves the focus where it is";
    EXPECT_FALSE(next->icon().isNull());

    // An icon's cache key changes with its contents, so reading it first shows that the picture
    // itself is replaced and not just the symbol property.
    const qint64 before = next->icon().cacheKey();
    kit::setButtonSymbol(next, "chevron.left");
    EXPECT_EQ(next->property("symbol").toString(), QStringLiteral("chevron.left"));
    EXPECT_NE(next->icon().cacheKey(), before);
}
