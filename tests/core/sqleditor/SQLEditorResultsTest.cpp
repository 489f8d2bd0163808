// The store's result sets and message log: ids, limits, the selection, and what the views are
// told.

#include "SQLEditorTestSupport.h"

#include "core/models/PrimaryKeyValue.h"

#include <QSignalSpy>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Access = SQLEditorStoreTestAccess;
using Kind = SQLStatementOutcome::Kind;

// A set with one int4 column and no rows. Its id is left unset because addResultSet() assigns one
// when the store takes the set in.
SQLResultSet resultOf(const QString &sql)
{
    return SQLResultSet{.columns = {QueryColumn{.name = QStringLiteral("n"), .typeName = QStringLiteral("int4")}},
                        .sourceSQL = sql};
}

// The staged deletion of the single row with this integer key. It counts as one edit in
// totalResultEditCount().
StagedEditSet oneDeletion(qint64 key)
{
    StagedEditSet edits;
    edits.stageDelete(PrimaryKeyValue{{DBValue::integer(key)}});
    return edits;
}

TEST(SQLEditorResultsTest, MessageLogKeepsTheNewestLinesAndCountsTheDropped)
{
    // A limit of 3 lets five notes overflow the log twice.
    auto store = makeStore({.messageLimit = 3});
    QSignalSpy dropped(store.get(), &SQLEditorStore::messagesDropped);
    for (int i = 1; i <= 5; ++i)
        store->noteInfo(QStringLiteral("line %1").arg(i));

    EXPECT_EQ(messageTexts(*store), (QStringList{"line 3", "line 4", "line 5"}));
    EXPECT_EQ(store->droppedMessages(), 2);
    EXPECT_EQ(dropped.count(), 2);
    // Ids number the lines as they are logged and are not reassigned on a drop: with 1 and 2 gone,
    // the front line keeps id 3.
    EXPECT_EQ(store->messages().front().id, 3);

    // A run starts a new log and a new count; ids go on.
    Access::resetForRun(*store);
    EXPECT_TRUE(store->messages().isEmpty());
    EXPECT_EQ(store->droppedMessages(), 0);
    store->appendMessage(UTF16Range{4, 12}, Kind::rows(2, false), 7);
    const SQLStatementOutcome &line = store->messages().front();
    // The five notes before the reset took ids 1 to 5, so the first line of the new log gets 6.
    EXPECT_EQ(line.id, 6);
    EXPECT_EQ(line.statementRange, (UTF16Range{4, 12}));
    EXPECT_EQ(line.milliseconds, 7);
}

TEST(SQLEditorResultsTest, NoteIsAnInfoLineWithoutRangeOrTime)
{
    auto store = makeStore();
    store->noteInfo(QStringLiteral("could not write /tmp/x.sql: Permission denied"));
    const SQLStatementOutcome &line = store->messages().front();
    EXPECT_EQ(line.kind, Kind::info(QStringLiteral("could not write /tmp/x.sql: Permission denied")));
    // A note belongs to no statement, so the range is absent rather than empty.
    EXPECT_EQ(line.statementRange, std::nullopt);
    EXPECT_EQ(line.milliseconds, 0);
    // The text reports a failure, but the kind decides: an info line is not an error.
    EXPECT_FALSE(line.isError());
}

TEST(SQLEditorResultsTest, ResultSetsBeyondTheLimitGoWithTheirStagedEdits)
{
    auto store = makeStore();
    QSignalSpy added(store.get(), &SQLEditorStore::resultSetAdded);
    QSignalSpy removed(store.get(), &SQLEditorStore::resultSetsRemoved);
    for (int i = 1; i <= 12; ++i) {
        // The store is new, so the id returned equals the loop counter. The same number serves
        // below as the deleted key.
        EXPECT_EQ(Access::addResultSet(*store, resultOf(QStringLiteral("SELECT %1").arg(i))), i);
        if (i <= 3)
            Access::stageEdits(*store, i, oneDeletion(i));
    }

    // The default limit is ten sets, so adding twelve drops sets 1 and 2.
    ASSERT_EQ(store->results().size(), 10);
    EXPECT_EQ(store->results().front().id, 3);
    EXPECT_EQ(store->results().front().title(), QStringLiteral("Result 3"));
    EXPECT_EQ(store->results().back().sourceSQL, QStringLiteral("SELECT 12"));
    // Each added set becomes the selected one, so the selection ends on the newest.
    EXPECT_EQ(store->selectedResultID(), 12);
    ASSERT_NE(store->selectedResult(), nullptr);
    EXPECT_EQ(store->selectedResult()->id, 12);
    // The edits of sets 1 and 2 went with them; those of set 3 stay.
    EXPECT_EQ(store->totalResultEditCount(), 1);
    EXPECT_TRUE(store->hasResultEdits());
    // Each set was announced at the end, then the oldest one dropped from the front.
    EXPECT_EQ(added.count(), 12);
    // Sets 2 to 11 are held when set 12 arrives, so it goes in at index 10, before set 2 is
    // dropped.
    EXPECT_EQ(added.last().at(0).toInt(), 10);
    ASSERT_EQ(removed.count(), 2);
    // The arguments are the first and last index removed, here the single set at the front.
    EXPECT_EQ(removed.last(), (QVariantList{0, 0}));

    // Ids start again at 1 in the next run, and its sets and edits replace these.
    Access::resetForRun(*store);
    EXPECT_TRUE(store->results().isEmpty());
    EXPECT_EQ(store->selectedResult(), nullptr);
    EXPECT_FALSE(store->hasResultEdits());
    EXPECT_EQ(Access::addResultSet(*store, resultOf(QStringLiteral("SELECT 1"))), 1);
}

TEST(SQLEditorResultsTest, AddedSetStartsWithoutEditability)
{
    auto store = makeStore();
    SQLResultSet set = resultOf(QStringLiteral("SELECT 1"));
    // The id and editability set here must not survive: the store numbers the set itself and
    // clears the verdict.
    set.id = 99;
    set.editability = ResultEditability::readOnly(ResultEditability::ReadOnlyReason::NoPrimaryKey);
    Access::addResultSet(*store, set);
    EXPECT_EQ(store->results().front().id, 1);
    EXPECT_EQ(store->results().front().editability, std::nullopt);
}

TEST(SQLEditorResultsTest, SelectingAResultChangesTheKeyOnlyForAnotherExistingSet)
{
    auto store = makeStore();
    Access::addResultSet(*store, resultOf(QStringLiteral("SELECT 1")));
    Access::addResultSet(*store, resultOf(QStringLiteral("SELECT 2")));
    // Read after both additions, when set 2 is already selected, so that only the selectResult()
    // calls below can change it.
    const qint64 generation = store->resultsGeneration();

    store->selectResult(2); // already selected
    store->selectResult(7); // no such set
    EXPECT_EQ(store->resultsGeneration(), generation);
    EXPECT_EQ(store->selectedResultID(), 2);

    store->selectResult(1);
    EXPECT_EQ(store->resultsGeneration(), generation + 1);
    EXPECT_EQ(store->selectedResult()->sourceSQL, QStringLiteral("SELECT 1"));
}

TEST(SQLEditorResultsTest, RowsAppendedToASetAreAnnouncedAsARange)
{
    auto store = makeStore();
    const qint64 id = Access::addResultSet(*store, resultOf(QStringLiteral("SELECT n FROM t")));
    // Both spies are created after the set was added, so they count only what the appends send.
    QSignalSpy appended(store.get(), &SQLEditorStore::resultRowsAppended);
    QSignalSpy changedSet(store.get(), &SQLEditorStore::resultChanged);
    const auto rows = [](int count) {
        return QList<SQLResultSet::Row>(count, SQLResultSet::Row{GridCell{DBValue::integer(1)}});
    };

    Access::appendResultRows(*store, id, rows(3), false);
    Access::appendResultRows(*store, id, rows(2), true);
    Access::appendResultRows(*store, 42, rows(2), false); // no such set

    EXPECT_EQ(store->results().front().rows.size(), 5);
    EXPECT_TRUE(store->results().front().hasMore);
    ASSERT_EQ(appended.count(), 2);
    // The arguments are the set's id, then the first and last new row: the first append filled
    // rows 0 to 2, so the second covers 3 to 4.
    EXPECT_EQ(appended.at(1), (QVariantList{id, 3, 4}));
    // The first append left hasMore false and so sent no change. The unknown id 42 sent neither
    // signal.
    EXPECT_EQ(changedSet.count(), 1); // hasMore turned on
}

} // namespace
