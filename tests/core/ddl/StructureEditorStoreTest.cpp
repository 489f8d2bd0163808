// The store's own logic: load ordering, item limits, signals and refusals, with connections that
// the tests control. Persisting on the real server is in StructureEditorStoreServerTest.

#include "DraftFixtures.h"
#include "GatedConnection.h"

#include "core/ddl/DDLScriptBuilder.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/StructureEditorStore.h"

#include "support/AwaitTask.h"
#include "support/ConnectionHandOver.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// The co_return is not reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself instead of being kept in the task and thrown where the task is
// awaited.
QCoro::Task<std::shared_ptr<DatabaseConnection>> refuse()
{
    throw DBError(DBError::Stage::Network, QStringLiteral("no route to host"));
    co_return std::shared_ptr<DatabaseConnection>();
}

const std::shared_ptr<const SQLDialect> sharedDialect = std::make_shared<PostgresSQLDialect>();
const TableIdentifier orders{u8("public"), u8("orders")};

} // namespace

// Requests made on the gated connection stay open in its list until a test resolves or rejects
// them, so the tests decide when answers arrive and in which order.
class StructureEditorStoreTest : public ::testing::Test
{
protected:
    // The default provider reads refusing when it is called, not when the store is built, so a
    // test can load normally and cut the connection off afterwards. It also notes the database
    // asked for.
    std::unique_ptr<StructureEditorStore> tableStore(ConnectionProvider provider = {})
    {
        if (!provider)
            provider = [this](QString database) {
                databases.append(database);
                return refusing ? refuse() : handOver(connection);
            };
        return std::make_unique<StructureEditorStore>(orders, u8("db"), sharedDialect, std::move(provider),
                                                      [this](QueryHistoryEntry entry) { history.append(entry); });
    }

    // A loaded store over the orders table.
    std::unique_ptr<StructureEditorStore> loadedStore()
    {
        // Expects a connection without earlier requests, since it waits for a count of exactly
        // one. The wait must come before the answer, because last() needs an entry. EXPECT is used
        // because ASSERT cannot return from a function with a result.
        auto store = tableStore();
        store->activate();
        EXPECT_TRUE(requested(1));
        connection->requests.last().answer.resolve(ordersInfo());
        EXPECT_TRUE(waitUntil([&] { return store->phase() == StructureEditorStore::Phase::loaded(); }));
        return store;
    }

    // Loads begin from the event loop.
    bool requested(qsizetype count)
    {
        // Tests for equality, so a surplus request that is already there makes the wait time out
        // and fail instead of passing unnoticed.
        return waitUntil([&] { return connection->requests.size() == count; });
    }

    std::shared_ptr<GatedConnection> connection = std::make_shared<GatedConnection>();
    bool refusing = false;
    QStringList databases;
    QList<QueryHistoryEntry> history;
};

TEST_F(StructureEditorStoreTest, TableModeLoadsOnFirstActivation)
{
    auto store = tableStore();
    EXPECT_FALSE(store->isCreateMode());
    EXPECT_EQ(store->table(), orders);
    EXPECT_EQ(store->phase(), StructureEditorStore::Phase::idle());
    // Before the load the draft already knows its table but has no columns, and that empty state
    // does not count as a pending change.
    EXPECT_EQ(store->draft().originalTable, orders);
    EXPECT_TRUE(store->draft().columns.isEmpty());
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_TRUE(connection->requests.isEmpty());

    QSignalSpy replaced(store.get(), &StructureEditorStore::draftReplaced);
    store->activate();
    // The second call finds the store loading and must not start another load; the single request
    // below confirms it.
    store->activate();
    EXPECT_EQ(store->phase(), StructureEditorStore::Phase::loading());
    // The phase changes at once, while the request itself is sent only when the event loop runs.
    EXPECT_TRUE(connection->requests.isEmpty());
    ASSERT_TRUE(requested(1));
    EXPECT_EQ(connection->requests[0].table, orders);
    EXPECT_EQ(databases, QStringList{u8("db")});
    connection->requests[0].answer.resolve(ordersInfo());
    ASSERT_TRUE(waitUntil([&] { return store->phase() == StructureEditorStore::Phase::loaded(); }));
    EXPECT_EQ(store->info(), ordersInfo());
    EXPECT_EQ(store->draft().columns.size(), 4);
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_EQ(replaced.count(), 1);
    store->activate(); // only from idle
    EXPECT_EQ(connection->requests.size(), 1);
}

TEST_F(StructureEditorStoreTest, OnlyTheLatestLoadLands)
{
    // A load superseded, or a store destroyed, before the load began asks for nothing.
    auto gone = tableStore();
    gone->reload();
    gone.reset();
    // Both stores share the connection, so the count of one below also shows that the destroyed
    // store sent nothing.
    auto store = tableStore();
    store->reload();
    store->reload();
    // Two reloads in a row, before the event loop has run, end in one request.
    ASSERT_TRUE(requested(1));
    // Request 0 has already been sent and cannot be taken back, so this reload adds request 1 and
    // the answer to request 0 has to be ignored when it comes.
    store->reload();
    ASSERT_TRUE(requested(2));
    TableInfo second = ordersInfo();
    // One column fewer tells the answers apart: three columns mean the later request landed, four
    // the earlier one.
    second.columns.removeLast();
    connection->requests[1].answer.resolve(second);
    ASSERT_TRUE(waitUntil([&] { return store->phase() == StructureEditorStore::Phase::loaded(); }));
    connection->requests[0].answer.resolve(ordersInfo());
    // The condition cannot become true, so this simply runs the event loop for 50 ms and gives the
    // late answer its chance to land before the check.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(store->info(), second);
    EXPECT_EQ(store->draft().columns.size(), 3);

    // A torn-down store drops its load, and so does a failed load leave the last description.
    store->reload();
    ASSERT_TRUE(requested(3));
    store->teardown();
    connection->requests.last().answer.resolve(ordersInfo());
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(store->info(), second);
    // A teardown drops the load in progress but does not bar a new one.
    store->reload();
    ASSERT_TRUE(requested(4));
    connection->requests.last().answer.reject(
        std::make_exception_ptr(DBError(DBError::Stage::Introspection, u8("table public.orders not found"))));
    ASSERT_TRUE(waitUntil([&] { return store->phase().kind == StructureEditorStore::Phase::Kind::Failed; }));
    EXPECT_EQ(store->phase().message, u8("introspection error: table public.orders not found"));
    EXPECT_EQ(store->info(), second);
    EXPECT_EQ(store->draft().columns.size(), 3);
}

TEST_F(StructureEditorStoreTest, ItemEditsAnnounceTheirRows)
{
    auto store = loadedStore();
    using Section = StructureEditorStore::Section;
    // The spies start after the load, so the counts below come from the edits alone.
    QSignalSpy inserted(store.get(), &StructureEditorStore::draftItemInserted);
    QSignalSpy removed(store.get(), &StructureEditorStore::draftItemRemoved);
    QSignalSpy itemChanged(store.get(), &StructureEditorStore::draftItemChanged);
    QSignalSpy keyChanged(store.get(), &StructureEditorStore::primaryKeyMembershipChanged);
    QSignalSpy draftChanged(store.get(), &StructureEditorStore::draftChanged);

    ASSERT_TRUE(store->addColumn());
    ColumnDraft added = store->draft().columns.last();
    EXPECT_EQ(added.typeName, u8("text"));
    EXPECT_TRUE(added.isNullable);
    EXPECT_FALSE(added.original);
    ASSERT_TRUE(store->addIndex());
    ASSERT_TRUE(store->addForeignKey());
    // A new foreign key starts in the schema of the edited table with its target name still blank.
    EXPECT_EQ(store->draft().foreignKeys.last().referencedTable, (TableIdentifier{u8("public"), u8("")}));
    EXPECT_EQ(store->draft().foreignKeys.last().onDelete, FKAction::NoAction);
    EXPECT_EQ(inserted.count(), 3);
    // The arguments are the section and the row. The orders table has four columns, so the new one
    // lands at row 4.
    EXPECT_EQ(inserted[0], (QVariantList{QVariant::fromValue(Section::Columns), 4}));

    added.name = u8("extra");
    added.original = ordersInfo().columns[0]; // ignored: an item's origin cannot be changed
    store->setColumn(added);
    store->setColumn(added); // the same value again changes nothing
    EXPECT_FALSE(store->draft().columns.last().original);
    EXPECT_EQ(store->draft().columns.last().name, u8("extra"));
    EXPECT_EQ(itemChanged.count(), 1);
    EXPECT_EQ(itemChanged[0], (QVariantList{QVariant::fromValue(Section::Columns), 4}));

    // An existing column keeps its row when dropped, so the signal is a change and not a removal.
    // Since this one belongs to the key, the key signal follows too.
    store->toggleDropColumn(store->draft().columns[0].id); // existing key column: flagged, leaves the key
    EXPECT_EQ(itemChanged.count(), 2);
    EXPECT_EQ(keyChanged.count(), 1);
    store->toggleDropColumn(added.id); // new: removed
    EXPECT_EQ(removed[0], (QVariantList{QVariant::fromValue(Section::Columns), 4}));
    store->setTableName(u8("orders2"));
    EXPECT_EQ(store->draft().name, u8("orders2"));
    // Seven edits took effect: three additions, one setColumn, two toggles and the table rename.
    // The repeated setColumn is not among them.
    EXPECT_EQ(draftChanged.count(), 7);

    EXPECT_TRUE(store->hasPendingChanges());
    store->setPersistError(u8("earlier failure"));
    QSignalSpy replaced(store.get(), &StructureEditorStore::draftReplaced);
    // Discarding clears the error along with the edits and announces one replaced draft rather
    // than changes row by row.
    store->discardEdits();
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_EQ(store->persistError(), std::nullopt);
    EXPECT_EQ(replaced.count(), 1);
}

TEST_F(StructureEditorStoreTest, NoItemIsAddedAtTheChangeLimit)
{
    auto store = loadedStore();
    // Blank indexes count as changes although they would not pass validation, which makes them a
    // cheap way to approach the limit.
    for (int i = 0; i < 199; ++i)
        ASSERT_TRUE(store->addIndex());
    EXPECT_EQ(store->draft().changeCount(), 199);
    // At 199 changes one more is accepted. That brings the count to 200, where the three kinds of
    // item are refused alike and the draft stays as it is.
    EXPECT_TRUE(store->addColumn());
    const TableDraft full = store->draft();
    EXPECT_FALSE(store->addColumn());
    EXPECT_FALSE(store->addIndex());
    EXPECT_FALSE(store->addForeignKey());
    EXPECT_EQ(store->draft(), full);
}

TEST_F(StructureEditorStoreTest, PersistRefusals)
{
    auto store = loadedStore();
    // Watches the whole test: these refusals come before the store reports itself as persisting,
    // so the count has to be zero at the end.
    QSignalSpy persisting(store.get(), &StructureEditorStore::persistingChanged);

    // Nothing staged, or staged and undone: nothing to run and nothing to report.
    EXPECT_FALSE(await(store->persist()));
    // Setting the original name again leaves a draft equal to the loaded one, so persist returns
    // false without an error, just as with no edit.
    store->setTableName(u8("x"));
    store->setTableName(u8("orders"));
    EXPECT_FALSE(await(store->persist()));
    EXPECT_EQ(store->persistError(), std::nullopt);

    // A blank name does differ from the original, so there is something to persist and validation
    // gets to report it.
    store->setTableName(u8(" "));
    EXPECT_FALSE(await(store->persist()));
    EXPECT_EQ(store->persistError(), u8("table name is empty"));

    // More statements than one persist runs: each existing column renamed, retyped, its
    // nullability flipped and a default set (16), an index changed (dropped and created, 2), the
    // table renamed (1), and 182 columns added.
    store->discardEdits();
    for (ColumnDraft column : store->draft().columns) {
        column.name += u8("_2");
        column.typeName = u8("bigint");
        column.isNullable = !column.isNullable;
        column.defaultExpression = u8("1");
        store->setColumn(column);
    }
    IndexDraft index = store->draft().indexes[0];
    index.isUnique = true;
    // The index has to use the column's new name, because a changed index may refer only to
    // columns the draft holds under that name.
    index.columns = {u8("note_2")};
    store->setIndex(index);
    store->setTableName(u8("orders2"));
    for (int i = 0; i < 182; ++i) {
        // The limit on adding counts changed items, not statements. Four columns, one index and
        // the table name make 6 changes, and 182 more make 188, so additions are still accepted
        // while the script grows to 201 statements.
        ASSERT_TRUE(store->addColumn());
        ColumnDraft column = store->draft().columns.last();
        column.name = u8("c%1").arg(i);
        store->setColumn(column);
    }
    ASSERT_EQ(DDLScriptBuilder::statements(store->draft(), *sharedDialect).size(), 201);
    // Taken just before the refused persist, so the later comparison shows that the refusal asked
    // nothing of the connection.
    const qsizetype requests = connection->requests.size();
    EXPECT_FALSE(await(store->persist()));
    EXPECT_EQ(store->persistError(), u8("too many staged structure changes (max 200) — persist in smaller batches"));
    EXPECT_EQ(persisting.count(), 0);
    EXPECT_EQ(connection->requests.size(), requests);
    EXPECT_TRUE(history.isEmpty());
}

TEST_F(StructureEditorStoreTest, AConnectionFailureIsReportedAndKeepsTheEdits)
{
    auto store = loadedStore();
    // Switched on only now, since the load above needed a working connection.
    refusing = true;
    store->setTableName(u8("renamed"));
    EXPECT_FALSE(await(store->persist()));
    EXPECT_EQ(store->persistError(), u8("network error: no route to host"));
    EXPECT_FALSE(store->isPersisting());
    EXPECT_TRUE(store->hasPendingChanges());
    EXPECT_TRUE(history.isEmpty());

    // A failed reload puts its message in the phase and leaves the staged name in the draft.
    store->reload();
    ASSERT_TRUE(waitUntil([&] { return store->phase().kind == StructureEditorStore::Phase::Kind::Failed; }));
    EXPECT_EQ(store->phase().message, u8("network error: no route to host"));
    EXPECT_EQ(store->draft().name, u8("renamed"));
}

TEST_F(StructureEditorStoreTest, CreateModeNeverLoads)
{
    auto store = StructureEditorStore::createInSchema(u8("sales"), u8("db"), sharedDialect,
                                                      [this](QString) {
                                                          // Leaves a mark if the store asks for a connection
                                                          // at all; the empty list further down shows that
                                                          // neither activate nor reload did.
                                                          databases.append(u8("called"));
                                                          return handOver(connection);
                                                      },
                                                      {});
    EXPECT_TRUE(store->isCreateMode());
    EXPECT_EQ(store->table(), std::nullopt);
    EXPECT_EQ(store->draft().identifier(), (TableIdentifier{u8("sales"), u8("new_table")}));
    EXPECT_EQ(store->draft().columns[0].typeName, u8("serial"));
    // The starting draft is its own baseline, so nothing is pending, yet the preview below already
    // shows the script that would create the table.
    EXPECT_FALSE(store->hasPendingChanges());
    store->activate();
    EXPECT_EQ(store->phase(), StructureEditorStore::Phase::loaded());
    store->reload();
    EXPECT_EQ(store->phase(), StructureEditorStore::Phase::loaded());
    EXPECT_TRUE(databases.isEmpty());
    EXPECT_EQ(
        store->previewSQL(),
        u8("BEGIN;\nCREATE TABLE \"sales\".\"new_table\" (\n  \"id\" serial NOT NULL,\n  PRIMARY KEY (\"id\")\n);\n"
           "COMMIT;"));
}
