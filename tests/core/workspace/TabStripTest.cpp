/*
 * Exercises the tab strip as a plain model, with no workspace or database behind it. The
 * table-driven tests build a fresh strip for each row, apply an operation, and compare the titles
 * in order together with the active tab. Tabs are known by random ids, so small helpers translate
 * between ids and the short titles used in the tables; for that the titles within such a strip
 * must be distinct. Opening a tab activates it, so a strip built by the helper starts with its
 * last tab active, and several expectations rest on that.
 */
#include "core/workspace/TabStrip.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelidor::test {
namespace {

// A strip of table tabs titled by the given names, in database "d", the last one active.
TabStrip stripOf(const QStringList &names)
{
    TabStrip strip;
    // The names must differ: openTable() returns the existing tab for a table already open in the
    // same database, so a repeated name would give a shorter strip.
    for (const QString &name : names)
        strip.openTable({QStringLiteral("public"), name}, QStringLiteral("d"));
    return strip;
}

// Keeps the order of the list, so one comparison checks both which tabs there are and where they
// stand. It serves the open tabs and the recently closed ones alike.
QStringList titles(const QList<WorkspaceTab> &tabs)
{
    QStringList result;
    for (const WorkspaceTab &tab : tabs)
        result.append(tab.title);
    return result;
}

QUuid idOf(const TabStrip &strip, const QString &title)
{
    for (const WorkspaceTab &tab : strip.tabs()) {
        if (tab.title == title)
            return tab.id;
    }
    // No tab with that title gives the null id. Where titles repeat, the loop has already returned
    // the first match.
    return {};
}

QString activeTitle(const TabStrip &strip)
{
    const auto tab = strip.activeTab();
    // A marker is used instead of an empty string because a tab may have an empty title, and the
    // two cases must not look the same in a comparison.
    return tab ? tab->title : QStringLiteral("<none>");
}

WorkspaceTab sqlTab(const QString &title)
{
    // Each call makes a new id, so two tabs built with the same title are still different tabs.
    return {QUuid::createUuid(), WorkspaceTab::Kind::sql(), QStringLiteral("d"), title, std::nullopt};
}

TEST(TabStripTest, SQLTabsCountUpAndNeverReuseANumber)
{
    TabStrip strip;
    EXPECT_FALSE(strip.activeTab());
    const QUuid first = strip.openSQLTab(QStringLiteral("d"));
    // The numbering runs across databases: the first SQL tab in "other" becomes "Query 2", not
    // "Query 1".
    const QUuid second = strip.openSQLTab(QStringLiteral("other"));
    EXPECT_EQ(titles(strip.tabs()), (QStringList{"Query 1", "Query 2"}));
    EXPECT_EQ(strip.activeTabID(), second);
    EXPECT_EQ(strip.tabs()[1].database, "other");
    EXPECT_EQ(strip.tabs()[1].kind, WorkspaceTab::Kind::sql());
    // With both tabs closed the strip is empty, and yet the next one is "Query 3". The number
    // comes from a running counter and not from the tabs that happen to be open.
    strip.close(first);
    strip.close(second);
    strip.openSQLTab(QStringLiteral("d"));
    EXPECT_EQ(titles(strip.tabs()), (QStringList{"Query 3"}));
    // Unlike table tabs, new-table tabs are not reused: the same schema and database twice gives
    // two tabs with the same title.
    strip.openNewTable(QStringLiteral("s"), QStringLiteral("d"));
    strip.openNewTable(QStringLiteral("s"), QStringLiteral("d"));
    EXPECT_EQ(titles(strip.tabs()), (QStringList{"Query 3", "New Table", "New Table"}));
    EXPECT_EQ(strip.activeTab()->kind, WorkspaceTab::Kind::newTable(QStringLiteral("s")));
}

TEST(TabStripTest, ATableTabIsReusedOnlyForTheSameTableInTheSameDatabase)
{
    TabStrip strip;
    const TableIdentifier orders{QStringLiteral("public"), QStringLiteral("orders")};
    const QUuid first = strip.openTable(orders, QStringLiteral("d"));
    // Colour and title are changed first to show that reusing the tab leaves both alone, even a
    // title that has been emptied.
    strip.setColor(TabColor::Green, first);
    strip.retitle(first, QString());
    // Moves activation away from the table tab, so that opening the table again has to bring it
    // back.
    strip.openSQLTab(QStringLiteral("d"));
    EXPECT_EQ(strip.openTable(orders, QStringLiteral("d")), first);
    EXPECT_EQ(strip.activeTabID(), first);
    EXPECT_EQ(strip.tabs().size(), 2);
    EXPECT_EQ(strip.tabs()[0].color, TabColor::Green);
    EXPECT_EQ(strip.tabs()[0].title, QString());

    // Another database, another schema, other letter case: new tabs titled with the name.
    EXPECT_NE(strip.openTable(orders, QStringLiteral("e")), first);
    strip.openTable({QStringLiteral("sales"), QStringLiteral("orders")}, QStringLiteral("d"));
    strip.openTable({QStringLiteral("public"), QStringLiteral("Orders")}, QStringLiteral("d"));
    // Titles need not be unique: the tabs for public.orders in "e" and sales.orders in "d" both
    // read "orders". The first entry is the retitled tab.
    EXPECT_EQ(titles(strip.tabs()), (QStringList{"", "Query 1", "orders", "orders", "Orders"}));
}

TEST(TabStripTest, ClosingMovesActivationAsExpected)
{
    struct Case {
        const char *active;
        const char *closed;
        QStringList remaining;
        const char *activeAfter;
    };
    // "X" stands for a tab that is not open; closing it must change neither the tabs nor the
    // activation.
    const Case cases[] = {
        {"B", "B", {"A", "C"}, "C"}, // the right-hand neighbour slides in
        {"C", "C", {"A", "B"}, "B"}, // the last closed: the new last
        {"A", "C", {"A", "B"}, "A"}, // another tab closed: unchanged
        {"A", "X", {"A", "B", "C"}, "A"},
    };
    for (const Case &c : cases) {
        TabStrip strip = stripOf({"A", "B", "C"});
        strip.activate(idOf(strip, c.active));
        // Comparing with a QString compares the text; two plain char pointers would be compared by
        // address.
        strip.close(c.closed == QStringLiteral("X") ? QUuid::createUuid() : idOf(strip, c.closed));
        EXPECT_EQ(titles(strip.tabs()), c.remaining) << c.closed;
        EXPECT_EQ(activeTitle(strip), c.activeAfter) << c.closed;
    }

    TabStrip only = stripOf({"A"});
    only.closeActive();
    EXPECT_TRUE(only.tabs().isEmpty());
    EXPECT_FALSE(only.activeTabID());
    // Closing with no active tab does nothing, so the reopen stack still holds the single entry
    // from the first call.
    only.closeActive();
    EXPECT_EQ(only.recentlyClosed().size(), 1);
}

TEST(TabStripTest, TheReopenStackKeepsTheLastTenClosedNewestFirst)
{
    QStringList names;
    for (int i = 1; i <= 12; ++i)
        names.append(QStringLiteral("t%1").arg(i));
    // The extra tab stays open throughout, so the strip is never empty and the reopened tabs have
    // something to be appended to.
    TabStrip strip = stripOf(names + QStringList{"kept"});
    // A copy taken before anything is closed. Each close changes the strip's own list, so walking
    // that list by index would skip tabs.
    const auto tabs = strip.tabs();
    // Index 11 is t12, the last one closed and so the first to be reopened; its colour shows that
    // a closed tab is kept whole.
    strip.setColor(TabColor::Purple, tabs[11].id);
    for (qsizetype i = 0; i < 12; ++i)
        strip.close(tabs[i].id);
    // Twelve closed with room for ten: t1 and t2 have dropped out. The list runs from oldest to
    // newest, so its first entry is t3 and reopening takes from the other end.
    EXPECT_EQ(strip.recentlyClosed().size(), TabStrip::reopenStackLimit);
    EXPECT_EQ(strip.recentlyClosed().first().title, "t3");

    const auto reopened = strip.reopenLastClosed();
    EXPECT_EQ(reopened, tabs[11].id);
    EXPECT_EQ(strip.activeTabID(), reopened);
    EXPECT_EQ(strip.tabs().last().color, TabColor::Purple);
    // One of the ten is already back, so nine more succeed, t11 down to t3, and the call after
    // them finds the stack empty.
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(strip.reopenLastClosed());
    EXPECT_FALSE(strip.reopenLastClosed());
    EXPECT_EQ(titles(strip.tabs()),
              (QStringList{"kept", "t12", "t11", "t10", "t9", "t8", "t7", "t6", "t5", "t4", "t3"}));
}

TEST(TabStripTest, SteppingAndActivatingByPosition)
{
    struct Case {
        const char *active;
        int step; // +1 next, -1 previous, else activateIndex(step - 10)
        const char *after;
    };
    // Stepping wraps around at both ends. A position outside the strip leaves the active tab as it
    // is, without wrapping or clamping.
    const Case cases[] = {
        {"C", +1, "A"}, {"A", -1, "C"}, {"B", +1, "C"}, {"B", -1, "A"},
        {"B", 10, "A"}, {"B", 12, "C"}, {"B", 9, "B"},  {"B", 13, "B"}, // positions -1 and 3 are out of range
    };
    for (const Case &c : cases) {
        TabStrip strip = stripOf({"A", "B", "C"});
        strip.activate(idOf(strip, c.active));
        if (c.step == +1)
            strip.activateNext();
        else if (c.step == -1)
            strip.activatePrevious();
        else
            strip.activateIndex(c.step - 10);
        EXPECT_EQ(activeTitle(strip), c.after) << c.active << " " << c.step;
    }

    // With a single tab the next one is the tab itself, and activating an unknown id is ignored.
    TabStrip one = stripOf({"A"});
    one.activateNext();
    one.activate(QUuid::createUuid());
    EXPECT_EQ(activeTitle(one), "A");
    TabStrip empty;
    empty.activateNext();
    empty.activatePrevious();
    EXPECT_FALSE(empty.activeTabID());
}

TEST(TabStripTest, RestoringChoosesTheActiveTabAndContinuesTheSQLNumbers)
{
    // A table tab whose title looks like a numbered SQL tab. It must not move the counter: in the
    // first row "Query 9" is passed over and "Query 7" leads to 8.
    const auto tableTitled = [](const QString &title) {
        return WorkspaceTab{QUuid::createUuid(), WorkspaceTab::Kind::table({QStringLiteral("s"), QStringLiteral("t")}),
                            QStringLiteral("d"), title, std::nullopt};
    };
    const QString max = QString::number(std::numeric_limits<qint64>::max());
    struct Case {
        QList<WorkspaceTab> tabs;
        qint64 next;
    };
    // The next number is one above the highest found, and at least 1. A plus sign is read as part
    // of a number, so "Query +5" gives 6, while lower-case "query 6" is not counted, or the result
    // would be 7. Twenty digits do not fit a qint64 and are ignored. For the largest qint64 the
    // result stays at that value.
    const Case cases[] = {
        {{sqlTab("Query 2"), sqlTab("Query 7"), sqlTab("Query x"), tableTitled("Query 9")}, 8},
        {{sqlTab("Query +5"), sqlTab("Query -3"), sqlTab("Query  4"), sqlTab("Query 4 "), sqlTab("query 6")}, 6},
        {{sqlTab("Query 99999999999999999999"), sqlTab("Query "), sqlTab("Query")}, 1},
        {{sqlTab("Query -9"), sqlTab("Notes.sql")}, 1},
        {{sqlTab("Query " + max)}, std::numeric_limits<qint64>::max()},
        {{}, 1},
    };
    for (const Case &c : cases) {
        TabStrip strip;
        // The active id given here belongs to no tab, so restoring falls back to the first tab, or
        // to none when the list is empty.
        strip.restore(c.tabs, QUuid::createUuid());
        EXPECT_EQ(strip.nextSQLNumber(), c.next) << titles(c.tabs).join(',').toStdString();
        EXPECT_EQ(strip.activeTabID(), c.tabs.isEmpty() ? std::nullopt : std::optional(c.tabs.first().id));
    }

    // The largest number keeps being handed out instead of overflowing.
    TabStrip top;
    top.restore({sqlTab("Query " + max)}, std::nullopt);
    top.openSQLTab(QStringLiteral("d"));
    top.openSQLTab(QStringLiteral("d"));
    EXPECT_EQ(top.tabs().last().title, "Query " + max);

    // The saved active tab, the reopen stack kept.
    TabStrip strip = stripOf({"A", "B"});
    // Closes B, the active tab. Restoring then replaces A with the saved tabs, but B stays
    // available for reopening.
    strip.closeActive();
    const QList<WorkspaceTab> saved{sqlTab("Query 1"), sqlTab("Query 2")};
    // The second tab is chosen because the first would also be active through the fallback, and
    // the test could not tell the two apart.
    strip.restore(saved, saved[1].id);
    EXPECT_EQ(strip.activeTabID(), saved[1].id);
    EXPECT_EQ(strip.tabs(), saved);
    EXPECT_EQ(titles(strip.recentlyClosed()), QStringList{"B"});
}

TEST(TabStripTest, MovingByPositions)
{
    struct Case {
        QSet<qint64> from;
        qint64 to;
        QStringList after;
    };
    // The target counts gaps in the strip as it was before the move, so 4 means the end. Moving
    // {0, 1} to 3 puts A and B in front of D, giving C A B D. The moved tabs keep their order and
    // close up: {0, 2} to 2 gives B A C D.
    const Case cases[] = {
        {{0, 1}, 3, {"C", "A", "B", "D"}}, {{3}, 0, {"D", "A", "B", "C"}},    {{0}, 4, {"B", "C", "D", "A"}},
        {{1, 3}, 0, {"B", "D", "A", "C"}}, {{0, 2}, 2, {"B", "A", "C", "D"}}, {{2}, 2, {"A", "B", "C", "D"}},
        {{}, 1, {"A", "B", "C", "D"}},
    };
    for (const Case &c : cases) {
        TabStrip strip = stripOf({"A", "B", "C", "D"});
        // D is active by id. Several rows move it, and activation has to follow the tab and not
        // the position.
        const auto active = strip.activeTabID();
        strip.move(c.from, c.to);
        EXPECT_EQ(titles(strip.tabs()), c.after) << c.to;
        EXPECT_EQ(strip.activeTabID(), active);
    }
}

TEST(TabStripTest, MovingByID)
{
    struct Case {
        const char *moved;
        const char *before; // "" none, "X" a tab that is not open
        QStringList after;
    };
    // The tab goes directly in front of the named one. With no target, an unknown target or itself
    // as target it goes to the end, so B before B gives A C D B. An unknown tab moves nothing.
    const Case cases[] = {
        {"C", "A", {"C", "A", "B", "D"}}, {"A", "C", {"B", "A", "C", "D"}}, {"B", "", {"A", "C", "D", "B"}},
        {"B", "B", {"A", "C", "D", "B"}}, {"A", "X", {"B", "C", "D", "A"}}, {"X", "A", {"A", "B", "C", "D"}},
    };
    for (const Case &c : cases) {
        TabStrip strip = stripOf({"A", "B", "C", "D"});
        const auto id = [&](const char *title) {
            return title == QStringLiteral("X") ? QUuid::createUuid() : idOf(strip, title);
        };
        std::optional<QUuid> before;
        // An empty text leaves the optional unset, which is different from passing an id that no
        // tab has.
        if (*c.before)
            before = id(c.before);
        strip.move(id(c.moved), before);
        EXPECT_EQ(titles(strip.tabs()), c.after) << c.moved << " before " << c.before;
        EXPECT_EQ(activeTitle(strip), "D");
    }
}

TEST(TabStripTest, ColoursHaveTheirRawTexts)
{
    QStringList raw;
    for (const TabColor color : allTabColors) {
        raw.append(rawValue(color));
        // Each text must lead back to the colour it came from, so two colours cannot share one.
        EXPECT_EQ(tabColorFromRawValue(rawValue(color)), color);
    }
    EXPECT_EQ(raw, (QStringList{"red", "orange", "yellow", "green", "blue", "purple", "gray"}));
    // Parsing is exact: neither another letter case nor another spelling is accepted.
    EXPECT_FALSE(tabColorFromRawValue(QStringLiteral("Red")));
    EXPECT_FALSE(tabColorFromRawValue(QStringLiteral("grey")));

    TabStrip strip = stripOf({"A"});
    const QUuid id = idOf(strip, "A");
    strip.setColor(TabColor::Red, id);
    EXPECT_EQ(strip.tabs()[0].color, TabColor::Red);
    // Passing no colour removes the one that was set.
    strip.setColor(std::nullopt, id);
    EXPECT_EQ(strip.tabs()[0].color, std::nullopt);
}

} // namespace
} // namespace pelidor::test
