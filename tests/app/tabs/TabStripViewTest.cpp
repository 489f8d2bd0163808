// The tab strip over a workspace without a server: clicking, hovering, fills, the colour menu,
// titles cut to the item, the production tint, closing through the guard, and reordering by
// dragging (drag events sent to the items: offscreen, a real drag ends as soon as it starts).

#include "app/tabs/TabItemView.h"
#include "app/tabs/TabStripModel.h"
#include "app/tabs/TabStripView.h"
#include "TabsTestSupport.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QToolButton>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Fill = TabStripModel::Fill;

// Sends clicks, hovers, wheel turns and drags to the strip's widgets and reads the outcome from
// the workspace, the items and the recorded questions. User actions end up in the workspace's
// tabs, and changes made there show in the items again, so tests can start from either side. The
// ids stay in opening order even when tabs move, which lets a test name a tab by its index
// throughout. Tests that need other titles or extra tabs mostly set them up before building the
// strip, which works on the fixture's workspace and seams.
class TabStripViewTest : public ::testing::Test
{
protected:
    std::unique_ptr<ConnectionWorkspace> workspace = offlineWorkspace();
    RecordingSeams seams;
    QList<QUuid> ids; // A, B, C, D

    void SetUp() override
    {
        for (const char *title : {"A", "B", "C", "D"}) {
            const QUuid id = workspace->openSQLTab();
            workspace->retitleTab(id, QString::fromLatin1(title));
            ids.append(id);
        }
        // Fixes A as the active tab, so the tests do not depend on which tab opening leaves
        // active.
        workspace->mutateTabs([&](TabStrip &tabs) { tabs.activate(ids[0]); });
    }

    // Gives four short tabs ample room and waits until the window is exposed, so that geometry and
    // visibility can be read. The check is an EXPECT because a fatal assertion cannot be used in a
    // function that returns a value.
    std::unique_ptr<TabStripView> shownStrip()
    {
        auto strip = std::make_unique<TabStripView>(workspace.get(), seams.seams());
        strip->resize(900, TabStripView::stripHeight);
        strip->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
        return strip;
    }

    // Only delivers the event; the real pointer stays where it is and may have entered an item by
    // itself. sendEvent handles the event before returning, so it can live on the stack.
    static void hover(QWidget *item, bool inside)
    {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(item, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(item, &leave);
        }
    }

    // Enters the item with a drag carrying the data, as the platform would.
    static void dragInto(TabItemView *item, const QMimeData *data)
    {
        // The caller keeps ownership of the data, which has to live at least until sendEvent
        // returns.
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(item, &enter);
    }
};

} // namespace

TEST(TabStripModelTest, FillsFollowColourStateAndHover)
{
    struct Case {
        std::optional<TabColor> color;
        bool active;
        bool hovering;
        Fill fill;
    };
    // Hovering matters only for an inactive tab without a colour, where it lifts the opacity from
    // 0.0 to 0.06. An active plain tab stays at 0.22, and an inactive blue one at 0.18 with or
    // without the pointer.
    const QList<Case> cases{
        {std::nullopt, true, false, {Fill::Base::Accent, std::nullopt, 0.22}},
        {std::nullopt, true, true, {Fill::Base::Accent, std::nullopt, 0.22}},
        {std::nullopt, false, true, {Fill::Base::Primary, std::nullopt, 0.06}},
        {std::nullopt, false, false, {Fill::Base::Primary, std::nullopt, 0.0}},
        {TabColor::Blue, true, false, {Fill::Base::TabColor, TabColor::Blue, 0.38}},
        {TabColor::Blue, false, false, {Fill::Base::TabColor, TabColor::Blue, 0.18}},
        {TabColor::Blue, false, true, {Fill::Base::TabColor, TabColor::Blue, 0.18}},
    };
    for (const Case &c : cases) {
        // The inputs are streamed into the failure message, since all rows share this one check.
        EXPECT_EQ(TabStripModel::fill(c.color, c.active, c.hovering), c.fill)
            << (c.color ? rawValue(*c.color).toStdString() : "none") << c.active << c.hovering;
    }
    // Opacity 0.0 has to end as alpha 0, so that an idle tab lets the strip show through.
    EXPECT_EQ(TabStripModel::fillColor({Fill::Base::Primary, std::nullopt, 0.0}, QPalette()).alpha(), 0);
    // rgb() leaves the alpha out, so this compares the hue alone: opacity must not alter the
    // colour itself.
    EXPECT_EQ(TabStripModel::fillColor({Fill::Base::TabColor, TabColor::Blue, 0.38}, QPalette()).rgb(),
              TabStripModel::standardColor(TabColor::Blue).rgb());
}

TEST_F(TabStripViewTest, AClickActivatesAndTheCloseButtonShowsWhenActiveOrHovered)
{
    const auto strip = shownStrip();
    ASSERT_EQ(strip->items().size(), 4);
    // Both pointers are used to the end of the test, which relies on the strip keeping its items
    // when tabs change; the check after the click confirms it for b.
    TabItemView *a = strip->item(ids[0]);
    TabItemView *b = strip->item(ids[1]);
    EXPECT_TRUE(a->isActive());
    EXPECT_TRUE(a->closeButton()->isVisible());
    EXPECT_FALSE(b->closeButton()->isVisible());
    EXPECT_EQ(b->fill().opacity, 0.0);

    hover(b, true);
    EXPECT_TRUE(b->closeButton()->isVisible());
    EXPECT_EQ(b->fill(), (Fill{Fill::Base::Primary, std::nullopt, 0.06}));
    hover(b, false);
    EXPECT_FALSE(b->closeButton()->isVisible());

    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(workspace->tabs().activeTabID(), ids[1]);
    EXPECT_EQ(strip->item(ids[1]), b) << "items are kept across changes";
    EXPECT_TRUE(b->isActive());
    // The base changes from Primary to Accent, as being active outranks hovering.
    EXPECT_EQ(b->fill().base, Fill::Base::Accent);
    EXPECT_TRUE(b->closeButton()->isVisible());
    hover(a, false); // the pointer may have rested on the first item
    EXPECT_FALSE(a->closeButton()->isVisible());
    EXPECT_EQ(a->closeButton()->toolTip(), QStringLiteral("Close Tab (Ctrl+W)"));
    EXPECT_EQ(a->closeButton()->accessibleName(), a->closeButton()->toolTip());
}

TEST_F(TabStripViewTest, TheColourMenuChecksTheCurrentColourAndNoneClearsIt)
{
    const auto strip = shownStrip();
    // Checks the menu's fixed entries and returns the menu with the titles of the checked colours.
    // The menu has no parent, so the unique_ptr owns it, and its actions can be triggered only
    // while the caller holds it.
    const auto colorActions = [&](TabItemView *item) {
        std::unique_ptr<QMenu> menu(item->makeContextMenu(nullptr));
        QStringList titles;
        QStringList checked;
        QMenu *colors = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->menu())
                colors = action->menu();
            // Separators are written as "-", so their position is checked along with the texts.
            titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        EXPECT_EQ(titles, (QStringList{"Close Tab", "Close Other Tabs", "-", "Color"}));
        QStringList colorTitles;
        for (QAction *action : colors->actions()) {
            colorTitles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
            // Collected as a list, so that two checked colours at once would be noticed.
            if (action->isChecked())
                checked.append(action->text());
        }
        EXPECT_EQ(colorTitles, (QStringList{"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray", "-", "None"}));
        return std::make_pair(std::move(menu), checked);
    };

    TabItemView *b = strip->item(ids[1]);
    {
        // The block ends this menu's life before the next one is made, so the second check sees a
        // menu built from the new colour.
        auto [menu, checked] = colorActions(b);
        EXPECT_EQ(checked, QStringList{"None"});
        // The last top-level action is "Color"; its submenu holds the colours.
        for (QAction *action : menu->actions().last()->menu()->actions()) {
            if (action->text() == QStringLiteral("Blue"))
                action->trigger();
        }
    }
    EXPECT_EQ(workspace->tabs().tab(ids[1])->color, TabColor::Blue);
    // b is not active, so its blue fill has the weaker opacity of 0.18, not 0.38.
    EXPECT_EQ(b->fill(), (Fill{Fill::Base::TabColor, TabColor::Blue, 0.18}));
    {
        auto [menu, checked] = colorActions(b);
        EXPECT_EQ(checked, QStringList{"Blue"});
        menu->actions().last()->menu()->actions().last()->trigger(); // None
    }
    EXPECT_EQ(workspace->tabs().tab(ids[1])->color, std::nullopt);
}

TEST_F(TabStripViewTest, TitlesThatFitAreShownWhole)
{
    const QStringList titles{"orders", "Query 1", "shop.orders", "customers"};
    // Retitled before the strip is built, so the items are laid out with these titles from the
    // start.
    for (qsizetype i = 0; i < titles.size(); ++i)
        workspace->retitleTab(ids[i], titles[i]);
    const auto strip = shownStrip();
    for (qsizetype i = 0; i < titles.size(); ++i)
        EXPECT_EQ(strip->item(ids[i])->shownTitle(), titles[i]);
}

TEST_F(TabStripViewTest, TitlesShowTheirBidiControlsAsMarksAndALongOneCut)
{
    // U+202E makes the text after it run right to left: drawn as it is, this title would read
    // "exe.png" and hide its real ending.
    workspace->retitleTab(ids[0], QStringLiteral("\u202Egnp.exe"));
    // A title of a megabyte (a session file written by hand) is laid out as its first characters.
    const QString megabyte = QStringLiteral("t").repeated(1 << 20);
    workspace->retitleTab(ids[1], megabyte);
    const auto strip = shownStrip();
    const QString shown = QStringLiteral("\u27E8U+202E\u27E9gnp.exe");
    EXPECT_EQ(strip->item(ids[0])->shownTitle(), shown);
    EXPECT_EQ(strip->item(ids[0])->accessibleName(), shown);
    EXPECT_EQ(workspace->tabs().tab(ids[0])->title, QStringLiteral("\u202Egnp.exe")) << "the tab keeps the name";
    // 199 letters and the ellipsis make 200 characters, however long the title is; 1 << 20 is
    // 1,048,576 here.
    EXPECT_EQ(strip->item(ids[1])->accessibleName(), QStringLiteral("t").repeated(199) + QChar(0x2026));
    // The item's width can cut the shown title further, so only its ending is checked.
    EXPECT_TRUE(strip->item(ids[1])->shownTitle().endsWith(QChar(0x2026)));
    EXPECT_EQ(workspace->tabs().tab(ids[1])->title, megabyte);
}

TEST_F(TabStripViewTest, LongTitlesAreCutAtTheEndOfTheWidestItem)
{
    const QString longTitle = QStringLiteral("a_table_whose_name_is_far_too_long_for_any_tab_of_the_strip");
    workspace->retitleTab(ids[2], longTitle);
    const auto strip = shownStrip();
    TabItemView *c = strip->item(ids[2]);
    EXPECT_LE(c->width(), TabItemView::maximumItemWidth);
    // The title needs more room than an item may take, so the item must grow right up to the limit
    // before the text is cut.
    EXPECT_EQ(c->width(), TabItemView::maximumItemWidth);
    EXPECT_TRUE(c->shownTitle().endsWith(QChar(0x2026))) << c->shownTitle().toStdString();
    // Without its last character, the ellipsis, the shown text must be a prefix of the title. A
    // cut in the middle would fail here.
    EXPECT_TRUE(longTitle.startsWith(c->shownTitle().chopped(1)));
    EXPECT_EQ(strip->item(ids[0])->shownTitle(), QStringLiteral("A"));
    EXPECT_GE(strip->item(ids[0])->width(), TabItemView::minimumItemWidth);
    EXPECT_EQ(strip->item(ids[0])->height(), TabItemView::itemHeight);

    // Tabs that do not fit are reached with the wheel, though the strip shows no scroll bar.
    strip->resize(300, TabStripView::stripHeight);
    QScrollBar *bar = strip->scrollArea()->horizontalScrollBar();
    // The scroll range follows the new width only once the layout has run, so the test waits for
    // it; with a maximum of 0 the wheel could move nothing.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    EXPECT_FALSE(bar->isVisible());
    // One notch of an ordinary vertical wheel (-120, no sideways part) has to move the strip
    // horizontally.
    QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->scrollArea()->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0);
    strip->resize(900, TabStripView::stripHeight);

    // From here on only pictures are saved and nothing is asserted. The width is back at 900, so
    // every tab is in view.
    workspace->mutateTabs([&](TabStrip &tabs) { tabs.setColor(TabColor::Orange, ids[1]); });
    saveScreenshot(strip.get(), "tab-strip");
    strip->setProduction(true);
    saveScreenshot(strip.get(), "tab-strip-production");
}

// A strip longer than a screen gets its items over several turns; changes made meanwhile
// still leave every tab with its item, in strip order, the active one marked.
TEST_F(TabStripViewTest, ALongStripEndsWithEveryItemInStripOrder)
{
    // With the four tabs from SetUp this makes 60, and ids[59] is the last.
    for (int i = 0; i < 56; ++i)
        ids.append(workspace->openSQLTab());
    // Built directly and not through shownStrip(), whose wait would run the event loop and could
    // finish the items before the change below.
    TabStripView strip(workspace.get(), seams.seams());
    EXPECT_FALSE(strip.items().isEmpty());
    // Both changes arrive while items may still be outstanding. The last tab goes to the front and
    // pushes the others back by one, so the active ids[50] ends at position 51.
    workspace->mutateTabs([&](TabStrip &tabs) {
        tabs.move(ids.constLast(), ids.constFirst());
        tabs.activate(ids[50]);
    });
    strip.show();
    // Waiting lets the event loop turn, which is when the remaining items are added.
    ASSERT_TRUE(waitUntil([&] { return strip.hasEveryItem(); }));
    const QList<WorkspaceTab> tabs = workspace->tabs().tabs();
    ASSERT_EQ(tabs.size(), 60);
    EXPECT_EQ(tabs.constFirst().id, ids.constLast());
    const QLayout *row = strip.scrollArea()->widget()->layout();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const TabItemView *item = strip.item(tabs[i].id);
        ASSERT_NE(item, nullptr) << i;
        // Asks the layout itself, because an item can exist for its tab and still sit in the wrong
        // place of the row.
        EXPECT_EQ(row->indexOf(item), int(i));
        EXPECT_EQ(item->isActive(), tabs[i].id == ids[50]) << i;
    }
}

// Only production tints the strip red.
TEST_F(TabStripViewTest, ProductionTintsTheStrip)
{
    const auto strip = shownStrip();
    const QColor plain = strip->grab().toImage().pixelColor(2, 2);
    strip->setProduction(true);
    const QColor tinted = strip->grab().toImage().pixelColor(2, 2);
    // Compares how far red exceeds blue, not absolute colours, so the palette's own background
    // does not matter. A neutral grey has a difference of 0 and would need more than 10 once
    // tinted.
    EXPECT_GT(tinted.red() - tinted.blue(), plain.red() - plain.blue() + 10);
}

// The dragged tab lands in front of each tab it enters; order only, the active tab and colours
// stay, and nothing but this strip's own drag moves anything.
TEST_F(TabStripViewTest, DragsReorderLiveOnEnteringATab)
{
    struct Case {
        int dragged;
        int entered;
        QStringList order;
    };
    // Numbers are positions in A, B, C, D. Dragging 0 onto 2 takes A out and puts it before C,
    // giving B, A, C, D. For 0 onto 1, A already stands before B, and 1 onto 1 enters the dragged
    // tab itself, so both leave the order alone.
    const QList<Case> cases{
        {0, 1, {"A", "B", "C", "D"}},
        {0, 2, {"B", "A", "C", "D"}},
        {3, 1, {"A", "D", "B", "C"}},
        {1, 1, {"A", "B", "C", "D"}},
    };
    workspace->mutateTabs([&](TabStrip &tabs) {
        // The coloured tab D is also the one dragged in the third case, so its colour has to
        // travel with it.
        tabs.setColor(TabColor::Green, ids[3]);
        tabs.activate(ids[2]);
    });
    // A copy of the strip from before any drag; each case starts from it again, so moves do not
    // add up.
    const TabStrip original = workspace->tabs();
    const auto strip = shownStrip();
    for (const Case &c : cases) {
        workspace->setTabs(original);
        TabStripModel *model = strip->model();
        // Stands in for the start of a real drag. Without it the strip would ignore the data, as
        // the last part of this test shows.
        model->dragStarted(ids[c.dragged]);
        const std::unique_ptr<QMimeData> data(TabStripModel::dragData(ids[c.dragged]));
        dragInto(strip->item(ids[c.entered]), data.get());
        // The order is checked before the drop is sent: entering a tab is what moves the dragged
        // one.
        EXPECT_EQ(titles(*workspace), c.order) << c.dragged << " onto " << c.entered;
        EXPECT_EQ(workspace->tabs().activeTabID(), ids[2]);
        EXPECT_EQ(workspace->tabs().tab(ids[3])->color, TabColor::Green);
        // The items must follow the workspace's new order, not just the tabs behind them.
        QStringList shown;
        for (TabItemView *item : strip->items())
            shown.append(item->tab().title);
        EXPECT_EQ(shown, c.order);
        // The drop ends the drag, and the model has to forget the dragged tab.
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip->item(ids[c.entered]), &drop);
        EXPECT_EQ(model->draggedTabID(), std::nullopt);
    }

    // Text from elsewhere, or a tab id with no drag of this strip running, moves nothing.
    workspace->setTabs(original);
    QMimeData text;
    // The text spells the id of a real tab while that tab is being dragged, and still must not
    // count as the strip's own drag data.
    text.setText(ids[0].toString(QUuid::WithoutBraces).toUpper());
    strip->model()->dragStarted(ids[0]);
    dragInto(strip->item(ids[2]), &text);
    // Ends the drag first, so that the genuine drag data below arrives with none running.
    strip->model()->dragEnded();
    const std::unique_ptr<QMimeData> foreign(TabStripModel::dragData(ids[0]));
    dragInto(strip->item(ids[2]), foreign.get());
    // Covers both attempts at once: had either been accepted, A would stand right before C.
    EXPECT_EQ(titles(*workspace), (QStringList{"A", "B", "C", "D"}));
}

// Pressing and moving on a tab runs a real drag; when it ends without a drop on the strip (here
// the platform ends it at once), the strip holds no dragged tab any more.
TEST_F(TabStripViewTest, ADragEndedAnywhereLeavesNoDraggedTab)
{
    const auto strip = shownStrip();
    TabItemView *a = strip->item(ids[0]);
    const QPoint pressed(20, 10);
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, pressed);
    // Past the platform's drag threshold, so the move counts as a drag and not as a shaky click.
    const QPoint moved = pressed + QPoint(QApplication::startDragDistance() + 5, 0);
    // As in a real move, no button triggers the event while the left one is held down.
    QMouseEvent move(QEvent::MouseMove, moved, a->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(a, &move);

    // Shows that a drag was really made; otherwise the empty dragged tab below would prove
    // nothing. It has to be looked up before the event loop turns again, since Qt deletes a
    // finished drag later.
    EXPECT_EQ(strip->findChildren<QDrag *>().size(), 1) << "a drag ran";
    EXPECT_EQ(strip->model()->draggedTabID(), std::nullopt);
    EXPECT_EQ(titles(*workspace), (QStringList{"A", "B", "C", "D"}));
}

TEST_F(TabStripViewTest, ClosingFromTheStripPassesTheGuard)
{
    // A fifth tab, E, is the only one with something staged; A to D are SQL tabs that hold
    // nothing.
    const QUuid dirty = workspace->openNewTable(QStringLiteral("public"));
    workspace->retitleTab(dirty, QStringLiteral("E"));
    stageRename(*workspace, dirty);
    const auto strip = shownStrip();

    seams.alertAsker->answers = {1};
    // Made without a parent, so the test owns the menu and it does not depend on the item.
    std::unique_ptr<QMenu> menu(strip->item(dirty)->makeContextMenu(nullptr));
    menu->actions().at(0)->trigger(); // Close Tab
    EXPECT_EQ(seams.alertAsker->questions.size(), 1);
    EXPECT_TRUE(workspace->tabs().tab(dirty));

    // The close button of a clean tab closes it at once.
    QTest::mouseClick(strip->item(ids[0])->closeButton(), Qt::LeftButton);
    EXPECT_EQ(titles(*workspace), (QStringList{"B", "C", "D", "E"}));
    EXPECT_EQ(seams.alertAsker->questions.size(), 1);
    // The workspace has dropped the tab already, while the strip may need a turn of the event loop
    // to let go of its item.
    EXPECT_TRUE(waitUntil([&] { return strip->items().size() == 4; }));

    // "Close Other Tabs" from B: E asks, and Cancel keeps every tab.
    seams.alertAsker->answers = {1};
    // Action 1 is "Close Other Tabs", after "Close Tab" at 0.
    std::unique_ptr<QMenu> others(strip->item(ids[1])->makeContextMenu(nullptr));
    others->actions().at(1)->trigger();
    // C and D are clean but stay as well: one Cancel stops the whole close.
    EXPECT_EQ(titles(*workspace), (QStringList{"B", "C", "D", "E"}));
    EXPECT_EQ(seams.alertAsker->questions.size(), 2);
}
