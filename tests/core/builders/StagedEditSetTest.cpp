#include "core/driver/StagedEditSet.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelidor;

namespace {

PrimaryKeyValue rowKey(qint64 id)
{
    return PrimaryKeyValue{{DBValue::integer(id)}};
}

DBValue textValue(const char *t)
{
    return DBValue::string(QString::fromUtf8(t));
}

StagedInsert newRow()
{
    return StagedInsert{QUuid::createUuid(), {}};
}

} // namespace

TEST(StagedEditSetTest, TheLimitCountsRowsAndLetsCountedRowsChange)
{
    StagedEditSet set(2);
    EXPECT_EQ(set.maxChanges(), 2);
    EXPECT_EQ(StagedEditSet().maxChanges(), 1000);
    EXPECT_TRUE(set.stageUpdate(rowKey(1), QStringLiteral("a"), textValue("x")));
    EXPECT_TRUE(set.stageDelete(rowKey(2)));
    EXPECT_EQ(set.changeCount(), 2);

    // At the limit, nothing adds a row…
    EXPECT_FALSE(set.stageUpdate(rowKey(3), QStringLiteral("a"), textValue("x")));
    EXPECT_FALSE(set.stageDelete(rowKey(3)));
    EXPECT_FALSE(set.stageInsert(newRow()));
    EXPECT_EQ(set.rowState(rowKey(3)), std::nullopt);
    EXPECT_TRUE(set.inserts().isEmpty());

    // …but rows already counted still change.
    EXPECT_TRUE(set.stageUpdate(rowKey(1), QStringLiteral("b"), textValue("y")));
    EXPECT_TRUE(set.stageUpdate(rowKey(1), QStringLiteral("a"), textValue("z"))); // replaces
    EXPECT_EQ(set.stagedValue(rowKey(1), QStringLiteral("a")), textValue("z"));
    EXPECT_TRUE(set.stageDelete(rowKey(2))); // again: true, counted once
    EXPECT_TRUE(set.stageDelete(rowKey(1))); // an updated row becomes a deletion
    EXPECT_EQ(set.changeCount(), 2);
    EXPECT_TRUE(set.updates().isEmpty());

    // Freeing a row makes room again.
    set.unstageDelete(rowKey(2));
    EXPECT_TRUE(set.stageInsert(newRow()));
    EXPECT_FALSE(set.stageInsert(newRow()));
    EXPECT_EQ(set.changeCount(), 2);
}

TEST(StagedEditSetTest, DeletedRowsTakeNoUpdatesAndLoseTheirCells)
{
    StagedEditSet set;
    EXPECT_TRUE(set.stageDelete(rowKey(7)));
    EXPECT_FALSE(set.stageUpdate(rowKey(7), QStringLiteral("a"), textValue("x")));
    EXPECT_EQ(set.rowState(rowKey(7)), RowEditState::Deleted);
    EXPECT_EQ(set.changeCount(), 1);

    for (const char *column : {"a", "b", "c"})
        EXPECT_TRUE(set.stageUpdate(rowKey(8), QString::fromLatin1(column), textValue(column)));
    EXPECT_EQ(set.changeCount(), 2);
    EXPECT_EQ(set.rowState(rowKey(8)), RowEditState::Updated);
    EXPECT_TRUE(set.stageDelete(rowKey(8)));
    EXPECT_EQ(set.changeCount(), 2);
    set.unstageDelete(rowKey(8));
    EXPECT_EQ(set.changeCount(), 1);
    EXPECT_EQ(set.rowState(rowKey(8)), std::nullopt);
    EXPECT_EQ(set.stagedValue(rowKey(8), QStringLiteral("a")), std::nullopt);
}

TEST(StagedEditSetTest, RevertingTheLastCellUncountsTheRow)
{
    StagedEditSet set;
    EXPECT_TRUE(set.stageUpdate(rowKey(1), QStringLiteral("a"), DBValue::null()));
    EXPECT_TRUE(set.stageUpdate(rowKey(1), QStringLiteral("b"), textValue("x")));
    EXPECT_EQ(set.stagedValue(rowKey(1), QStringLiteral("a")), DBValue::null()); // staged NULL ≠ nothing staged

    const StagedEditSet before = set;
    set.revertUpdate(rowKey(1), QStringLiteral("zzz")); // not staged
    set.revertUpdate(rowKey(2), QStringLiteral("a"));   // row not staged
    EXPECT_EQ(set, before);

    set.revertUpdate(rowKey(1), QStringLiteral("a"));
    EXPECT_EQ(set.changeCount(), 1);
    set.revertUpdate(rowKey(1), QStringLiteral("b"));
    EXPECT_EQ(set.changeCount(), 0);
    EXPECT_TRUE(set.isEmpty());
    EXPECT_FALSE(set.updates().contains(rowKey(1)));
}

TEST(StagedEditSetTest, NewRowsAreEditedAndRemovedById)
{
    StagedEditSet set;
    const StagedInsert first = newRow(), second = newRow();
    EXPECT_TRUE(set.stageInsert(first));
    EXPECT_TRUE(set.stageInsert(second));
    EXPECT_TRUE(set.stageInsert(first)); // same id twice: both are kept, in order
    EXPECT_EQ(set.changeCount(), 3);

    const StagedEditSet before = set;
    set.setInsertValue(first.id, QStringLiteral("never set"), std::nullopt);
    set.setInsertValue(QUuid::createUuid(), QStringLiteral("a"), textValue("x"));
    EXPECT_EQ(set, before);

    set.setInsertValue(first.id, QStringLiteral("a"), textValue("x")); // the first match only
    set.setInsertValue(second.id, QStringLiteral("b"), DBValue::null());
    EXPECT_EQ(set.inserts().at(0).values, (QHash<QString, DBValue>{{QStringLiteral("a"), textValue("x")}}));
    EXPECT_TRUE(set.inserts().at(2).values.isEmpty());
    EXPECT_EQ(set.inserts().at(1).values.value(QStringLiteral("b")), DBValue::null());
    set.setInsertValue(first.id, QStringLiteral("a"), std::nullopt);
    EXPECT_TRUE(set.inserts().at(0).values.isEmpty());

    set.removeInsert(first.id); // every row with that id
    ASSERT_EQ(set.inserts().size(), 1);
    EXPECT_EQ(set.inserts().at(0).id, second.id);

    // Staged new rows never show through rowState; discarding keeps the limit.
    EXPECT_EQ(set.rowState(PrimaryKeyValue{}), std::nullopt);
    StagedEditSet limited(5);
    limited.stageInsert(newRow());
    limited.stageDelete(rowKey(1));
    limited.discardAll();
    EXPECT_EQ(limited, StagedEditSet(5));
}

TEST(StagedEditSetTest, KeysCompareAsTheServerTellsThemApart)
{
    // Canonically equivalent texts are two rows to the server, and two rows here.
    StagedEditSet set;
    const PrimaryKeyValue composed{{DBValue::string(QStringLiteral("caf\u00E9"))}};
    const PrimaryKeyValue decomposed{{DBValue::string(QStringLiteral("cafe\u0301"))}};
    EXPECT_TRUE(set.stageUpdate(composed, QStringLiteral("a"), textValue("x")));
    EXPECT_EQ(set.rowState(decomposed), std::nullopt);
    EXPECT_TRUE(set.stageDelete(decomposed));
    EXPECT_EQ(set.rowState(composed), RowEditState::Updated);
    EXPECT_EQ(set.changeCount(), 2);
    // A NaN key is one row, found again.
    const PrimaryKeyValue nan{{DBValue::floating(std::nan(""))}};
    EXPECT_TRUE(set.stageUpdate(nan, QStringLiteral("a"), textValue("x")));
    EXPECT_TRUE(set.stageUpdate(nan, QStringLiteral("b"), textValue("y")));
    EXPECT_EQ(set.rowState(nan), RowEditState::Updated);
    EXPECT_EQ(set.changeCount(), 3);
    EXPECT_NE(rowKey(1), (PrimaryKeyValue{{DBValue::string(QStringLiteral("1"))}}));
    EXPECT_NE(rowKey(1), (PrimaryKeyValue{{DBValue::integer(1), DBValue::integer(1)}}));
}

// Rows keep the place where they were first staged, whatever happens to them while they stay
// staged; a row that left the set and is staged again comes last. Two sets are equal only in
// the same order.
TEST(StagedEditSetTest, RowsKeepThePlaceTheyWereFirstStagedIn)
{
    const StagedInsert first = newRow(), second = newRow();
    StagedEditSet set;
    ASSERT_TRUE(set.stageUpdate(rowKey(1), QStringLiteral("a"), textValue("x")));
    ASSERT_TRUE(set.stageInsert(first));
    ASSERT_TRUE(set.stageDelete(rowKey(2)));
    ASSERT_TRUE(set.stageUpdate(rowKey(3), QStringLiteral("a"), textValue("x")));
    ASSERT_TRUE(set.stageUpdate(rowKey(4), QStringLiteral("a"), textValue("x")));
    ASSERT_TRUE(set.stageInsert(second));
    const StagedEditSet asStaged = set;

    ASSERT_TRUE(set.stageUpdate(rowKey(1), QStringLiteral("b"), textValue("y"))); // another cell
    set.setInsertValue(first.id, QStringLiteral("a"), textValue("z"));
    ASSERT_TRUE(set.stageDelete(rowKey(3))); // the update's place
    ASSERT_TRUE(set.stageUpdate(rowKey(4), QStringLiteral("b"), textValue("y")));
    set.revertUpdate(rowKey(4), QStringLiteral("a")); // one cell of two: the row stays
    set.unstageDelete(rowKey(2));
    ASSERT_TRUE(set.stageDelete(rowKey(2))); // staged again: last
    const auto order = [](const StagedEditSet &edits) {
        QStringList rows;
        for (const StagedEditSet::Row &row : edits.inStagingOrder()) {
            const QString what = row.state == RowEditState::Deleted   ? QStringLiteral("delete ")
                                 : row.state == RowEditState::Updated ? QStringLiteral("update ")
                                                                      : QStringLiteral("insert");
            rows.append(row.key ? what + row.key->values.first().displayString() : what);
        }
        return rows;
    };
    EXPECT_EQ(order(set), (QStringList{"update 1", "insert", "delete 3", "update 4", "insert", "delete 2"}));
    EXPECT_EQ(set.inStagingOrder()[1].insert->id, first.id);
    EXPECT_EQ(set.inStagingOrder()[1].insert->values.size(), 1);

    // Equal only in the same order: the same rows staged the other way round differ, the same
    // order reached another way is equal.
    StagedEditSet ab, ba, again;
    ab.stageDelete(rowKey(1));
    ab.stageDelete(rowKey(2));
    ba.stageDelete(rowKey(2));
    ba.stageDelete(rowKey(1));
    again.stageUpdate(rowKey(2), QStringLiteral("a"), textValue("x"));
    again.stageDelete(rowKey(1));
    again.revertUpdate(rowKey(2), QStringLiteral("a"));
    again.stageDelete(rowKey(2));
    EXPECT_NE(ab, ba);
    EXPECT_EQ(ab, again);

    // What stays after a persist keeps its order.
    EXPECT_EQ(order(set.withoutPersisted(asStaged)), (QStringList{"update 1", "insert", "delete 3", "update 4"}));
}
