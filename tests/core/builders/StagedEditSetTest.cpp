#include "core/driver/StagedEditSet.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

PrimaryKeyValue key(qint64 id)
{
    return PrimaryKeyValue{{DBValue::integer(id)}};
}

DBValue text(const char *t)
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
    EXPECT_TRUE(set.stageUpdate(key(1), QStringLiteral("a"), text("x")));
    EXPECT_TRUE(set.stageDelete(key(2)));
    EXPECT_EQ(set.changeCount(), 2);

    // At the limit, nothing adds a row…
    EXPECT_FALSE(set.stageUpdate(key(3), QStringLiteral("a"), text("x")));
    EXPECT_FALSE(set.stageDelete(key(3)));
    EXPECT_FALSE(set.stageInsert(newRow()));
    EXPECT_EQ(set.rowState(key(3)), std::nullopt);
    EXPECT_TRUE(set.inserts().isEmpty());

    // …but rows already counted still change.
    EXPECT_TRUE(set.stageUpdate(key(1), QStringLiteral("b"), text("y")));
    EXPECT_TRUE(set.stageUpdate(key(1), QStringLiteral("a"), text("z"))); // replaces
    EXPECT_EQ(set.stagedValue(key(1), QStringLiteral("a")), text("z"));
    EXPECT_TRUE(set.stageDelete(key(2))); // again: true, counted once
    EXPECT_TRUE(set.stageDelete(key(1))); // an updated row becomes a deletion
    EXPECT_EQ(set.changeCount(), 2);
    EXPECT_TRUE(set.updates().isEmpty());

    // Freeing a row makes room again.
    set.unstageDelete(key(2));
    EXPECT_TRUE(set.stageInsert(newRow()));
    EXPECT_FALSE(set.stageInsert(newRow()));
    EXPECT_EQ(set.changeCount(), 2);
}

TEST(StagedEditSetTest, DeletedRowsTakeNoUpdatesAndLoseTheirCells)
{
    StagedEditSet set;
    EXPECT_TRUE(set.stageDelete(key(7)));
    EXPECT_FALSE(set.stageUpdate(key(7), QStringLiteral("a"), text("x")));
    EXPECT_EQ(set.rowState(key(7)), RowEditState::Deleted);
    EXPECT_EQ(set.changeCount(), 1);

    for (const char *column : {"a", "b", "c"})
        EXPECT_TRUE(set.stageUpdate(key(8), QString::fromLatin1(column), text(column)));
    EXPECT_EQ(set.changeCount(), 2);
    EXPECT_EQ(set.rowState(key(8)), RowEditState::Updated);
    EXPECT_TRUE(set.stageDelete(key(8)));
    EXPECT_EQ(set.changeCount(), 2);
    set.unstageDelete(key(8));
    EXPECT_EQ(set.changeCount(), 1);
    EXPECT_EQ(set.rowState(key(8)), std::nullopt);
    EXPECT_EQ(set.stagedValue(key(8), QStringLiteral("a")), std::nullopt);
}

TEST(StagedEditSetTest, RevertingTheLastCellUncountsTheRow)
{
    StagedEditSet set;
    EXPECT_TRUE(set.stageUpdate(key(1), QStringLiteral("a"), DBValue::null()));
    EXPECT_TRUE(set.stageUpdate(key(1), QStringLiteral("b"), text("x")));
    EXPECT_EQ(set.stagedValue(key(1), QStringLiteral("a")), DBValue::null()); // staged NULL ≠ nothing staged

    const StagedEditSet before = set;
    set.revertUpdate(key(1), QStringLiteral("zzz")); // not staged
    set.revertUpdate(key(2), QStringLiteral("a"));   // row not staged
    EXPECT_EQ(set, before);

    set.revertUpdate(key(1), QStringLiteral("a"));
    EXPECT_EQ(set.changeCount(), 1);
    set.revertUpdate(key(1), QStringLiteral("b"));
    EXPECT_EQ(set.changeCount(), 0);
    EXPECT_TRUE(set.isEmpty());
    EXPECT_FALSE(set.updates().contains(key(1)));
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
    set.setInsertValue(QUuid::createUuid(), QStringLiteral("a"), text("x"));
    EXPECT_EQ(set, before);

    set.setInsertValue(first.id, QStringLiteral("a"), text("x")); // the first match only
    set.setInsertValue(second.id, QStringLiteral("b"), DBValue::null());
    EXPECT_EQ(set.inserts().at(0).values, (QHash<QString, DBValue>{{QStringLiteral("a"), text("x")}}));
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
    limited.stageDelete(key(1));
    limited.discardAll();
    EXPECT_EQ(limited, StagedEditSet(5));
}

TEST(StagedEditSetTest, KeysCompareByCanonicalValueAndSortAsText)
{
    // Canonically equivalent texts address the same row.
    StagedEditSet set;
    const PrimaryKeyValue composed{{DBValue::string(QStringLiteral("caf\u00E9"))}};
    const PrimaryKeyValue decomposed{{DBValue::string(QStringLiteral("cafe\u0301"))}};
    EXPECT_TRUE(set.stageUpdate(composed, QStringLiteral("a"), text("x")));
    EXPECT_EQ(set.rowState(decomposed), RowEditState::Updated);
    EXPECT_NE(key(1), (PrimaryKeyValue{{DBValue::string(QStringLiteral("1"))}}));
    EXPECT_NE(key(1), (PrimaryKeyValue{{DBValue::integer(1), DBValue::integer(1)}}));

    const PrimaryKeyValue pair{{DBValue::integer(10), DBValue::string(QStringLiteral("b"))}};
    EXPECT_EQ(pair.sortKey(), QStringLiteral("10\u0001b"));
    EXPECT_EQ((PrimaryKeyValue{{DBValue::null(), DBValue::boolean(true)}}).sortKey(), QStringLiteral("NULL\u0001true"));
}
