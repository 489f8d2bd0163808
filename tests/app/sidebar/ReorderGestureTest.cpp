/*
 * Checks how dragging a sidebar row turns vertical travel into a landing slot and, on release,
 * into a commit. The session is an optional held by the caller: `change` fills it on the first
 * accepted movement and updates it afterwards, `offset` and `reorderedDisplay` read it for
 * drawing, and `release` empties it. A table runs whole drags through a small driver; the single
 * tests after it cover refused movements, the return value of `change` and the drawing helpers.
 */
#include "app/sidebar/ReorderGesture.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace pelidor {
namespace {

constexpr double rowHeight = 30;

QList<QUuid> rows(int count)
{
    QList<QUuid> ids;
    for (int i = 0; i < count; ++i)
        ids.append(QUuid::createUuid());
    return ids;
}

struct Commit {
    QSet<qint64> source;
    qint64 destination = -1;
};

// Drags the row at `start` through the translations and releases it.
struct Drag {
    std::optional<ReorderSession> session;
    int begins = 0;
    std::optional<Commit> commit;

    void move(const QList<QUuid> &items, qsizetype start, double translation, double height = rowHeight)
    {
        ReorderGesture::change(session, items[start], items, height, translation, [this] { ++begins; });
    }
    void release()
    {
        // The callback runs for a drag that ended in another slot, so an empty `commit` afterwards
        // shows that nothing was to be moved.
        ReorderGesture::release(session, [this](const QSet<qint64> &source, qint64 destination) {
            commit = Commit{source, destination};
        });
    }
};

struct TargetCase {
    // Becomes part of the GoogleTest test name, so it may hold letters, digits and underscores and
    // must be unique in the table.
    const char *name;
    qsizetype count;
    qsizetype start;
    QList<double> translations;
    qint64 expectedIndex;
    // The destination is an insertion point counted with the dragged row still in place: a move
    // down gives the landing index plus one (1 to 2 gives 3), a move up the index itself (3 to 1
    // gives 1). None means the row ended where it began.
    std::optional<std::pair<qint64, qint64>> expectedCommit; // source, destination
};

// GoogleTest finds this through the namespace of `TargetCase`, so the two must stay together.
void PrintTo(const TargetCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReorderGestureTargets : public ::testing::TestWithParam<TargetCase>
{};

TEST_P(ReorderGestureTargets, LandsAndCommitsWhereTheDragEnds)
{
    const TargetCase &c = GetParam();
    const QList<QUuid> items = rows(int(c.count));
    Drag drag;
    for (double translation : c.translations)
        drag.move(items, c.start, translation);
    ASSERT_TRUE(drag.session);
    EXPECT_EQ(drag.begins, 1);
    EXPECT_EQ(drag.session->startIndex, c.start);
    EXPECT_EQ(drag.session->currentIndex, c.expectedIndex);
    // The travel is kept as it came, even where the index is clamped: 900 points stay 900 while
    // the row lands in slot 4.
    EXPECT_EQ(drag.session->translation, c.translations.constLast());
    drag.release();
    EXPECT_FALSE(drag.session);
    if (c.expectedCommit) {
        ASSERT_TRUE(drag.commit);
        EXPECT_EQ(drag.commit->source, QSet<qint64>{c.expectedCommit->first});
        EXPECT_EQ(drag.commit->destination, c.expectedCommit->second);
    } else {
        EXPECT_FALSE(drag.commit);
    }
}

// With rows of 30 points the landing slot is the start plus the travel in rows, rounded, then
// clamped to the list. 45 points are 1.5 rows and round to 2, so 1 becomes 3; -15 is -0.5 and
// rounds to -1; 14 is under a half and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReorderGestureTargets,
    ::testing::Values(
        TargetCase{"forty_points_is_one_slot", 5, 1, {40}, 2, std::pair<qint64, qint64>{1, 3}},
        TargetCase{"a_half_row_rounds_away_from_zero_down", 5, 1, {45}, 3, std::pair<qint64, qint64>{1, 4}},
        TargetCase{"a_half_row_rounds_away_from_zero_up", 5, 1, {-15}, 0, std::pair<qint64, qint64>{1, 0}},
        TargetCase{"exactly_half_a_row_down", 5, 2, {15}, 3, std::pair<qint64, qint64>{2, 4}},
        TargetCase{"less_than_half_a_row_moves_nothing", 5, 2, {14}, 2, std::nullopt},
        TargetCase{"first_row_to_the_third", 5, 0, {20, 60}, 2, std::pair<qint64, qint64>{0, 3}},
        TargetCase{"third_row_to_the_first", 5, 2, {-60}, 0, std::pair<qint64, qint64>{2, 0}},
        TargetCase{"row_three_to_row_one", 5, 3, {-60}, 1, std::pair<qint64, qint64>{3, 1}},
        TargetCase{"past_the_top_stays_first", 5, 0, {-500}, 0, std::nullopt},
        TargetCase{"past_the_bottom_stays_last", 5, 3, {900}, 4, std::pair<qint64, qint64>{3, 5}},
        TargetCase{"away_and_back_commits_nothing", 5, 1, {60, 0}, 1, std::nullopt},
        TargetCase{"a_run_of_one_never_moves", 1, 0, {100, -100}, 0, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReorderGesture, NoSessionBeginsBeforeTheRowHeightIsKnownOrForARowNotInTheList)
{
    const QList<QUuid> items = rows(3);
    Drag drag;
    drag.move(items, 1, 40, 0);
    EXPECT_FALSE(drag.session);
    // Called directly because `move` takes its id from the list and could not pass a foreign one.
    ReorderGesture::change(drag.session, QUuid::createUuid(), items, rowHeight, 40, [&] { ++drag.begins; });
    EXPECT_FALSE(drag.session);
    EXPECT_EQ(drag.begins, 0);
    drag.release();
    EXPECT_FALSE(drag.commit);
    // Once the height is there, the next movement of the same drag begins the session.
    drag.move(items, 1, 40);
    ASSERT_TRUE(drag.session);
    EXPECT_EQ(drag.session->currentIndex, 2);
}

TEST(ReorderGesture, AnotherRowOfTheListIgnoredWhileOneIsDragged)
{
    const QList<QUuid> items = rows(4);
    Drag drag;
    drag.move(items, 0, 35);
    const std::optional<ReorderSession> before = drag.session;
    // -90 would be three slots up, so a mix-up of the rows would show in the index as well as in
    // the stored travel.
    EXPECT_FALSE(ReorderGesture::change(drag.session, items[2], items, rowHeight, -90));
    EXPECT_EQ(drag.session, before);
    EXPECT_EQ(drag.begins, 1);
}

TEST(ReorderGesture, ChangeReportsOnlyMovesOfTheLandingSlot)
{
    const QList<QUuid> items = rows(4);
    std::optional<ReorderSession> session;
    EXPECT_FALSE(ReorderGesture::change(session, items[0], items, rowHeight, 5));
    EXPECT_FALSE(ReorderGesture::change(session, items[0], items, rowHeight, 10));
    // 16 of 30 points is the first travel past half a row, so the slot goes from 0 to 1; 20 points
    // still round to 1.
    EXPECT_TRUE(ReorderGesture::change(session, items[0], items, rowHeight, 16));
    EXPECT_FALSE(ReorderGesture::change(session, items[0], items, rowHeight, 20));
}

TEST(ReorderGesture, OffsetKeepsTheDraggedRowUnderThePointer)
{
    const QList<QUuid> items = rows(5);
    std::optional<ReorderSession> session;
    EXPECT_EQ(ReorderGesture::offset(items[1], session, rowHeight), 0);
    ReorderGesture::change(session, items[1], items, rowHeight, 40);
    // Drawn in slot 2, 10 points below it: 30 for slot 1 + 40 of travel = 60 + 10.
    EXPECT_EQ(ReorderGesture::offset(items[1], session, rowHeight), 10);
    EXPECT_EQ(ReorderGesture::offset(items[2], session, rowHeight), 0);
    // Two thirds of a row up rounds to slot 0, at 0 points; the row belongs at 30 - 20 = 10, hence
    // an offset of 10 again.
    ReorderGesture::change(session, items[1], items, rowHeight, -20);
    EXPECT_EQ(ReorderGesture::offset(items[1], session, rowHeight), 10);
}

TEST(ReorderGesture, DisplayOrderMovesTheDraggedRowToItsLandingSlot)
{
    const QStringList items{"A", "B", "C", "D", "E"};
    const QUuid id = QUuid::createUuid();
    const auto display = [&](qint64 start, qint64 current) {
        return ReorderGesture::reorderedDisplay(items, ReorderSession{id, start, current, 0}).join(QString());
    };
    EXPECT_EQ(ReorderGesture::reorderedDisplay(items, std::nullopt).join(QString()), "ABCDE");
    EXPECT_EQ(display(1, 2), "ACBDE");
    EXPECT_EQ(display(3, 0), "DABCE");
    EXPECT_EQ(display(2, 2), "ABCDE");
    EXPECT_EQ(display(0, 9), "BCDEA"); // clamped to the shortened list
    // A session that no longer fits the list (it changed under the drag) draws it as stored.
    EXPECT_EQ(display(5, 1), "ABCDE");
    EXPECT_EQ(display(-1, 1), "ABCDE");
}

} // namespace
} // namespace pelidor
