// The structure editor persisting on the test server: one transaction on a leased session,
// history, failures that leave the table as it was, and edits made while a persist runs.

#include "DDLServerFixture.h"

#include "core/workspace/StructureEditorStore.h"

#include "support/ConnectionHandOver.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Stores built here hold callbacks that capture the fixture, so a store must not outlive its test
// body. The recorder fills history, which the tests compare with the script the builder gives for
// the same draft.
class StructureStoreServerTest : public DDLServerTest
{
protected:
    // A failed load does not stop this helper: the ASSERTs inside waitLoaded return only from
    // waitLoaded, so the caller still gets a store and the test is marked as failed.
    std::unique_ptr<StructureEditorStore> storeFor(const char *name)
    {
        auto store = std::make_unique<StructureEditorStore>(table(name), pg.database, dialectPointer(), provider(),
                                                            recorder());
        store->activate();
        waitLoaded(*store);
        return store;
    }

    std::unique_ptr<StructureEditorStore> createStore()
    {
        auto store = StructureEditorStore::createInSchema(schema, pg.database, dialectPointer(), provider(), recorder());
        store->activate();
        return store;
    }

    // Waits for the end of loading rather than for success, so a failed load ends the wait at once
    // and its message is printed instead of a timeout.
    static void waitLoaded(const StructureEditorStore &store)
    {
        ASSERT_TRUE(waitUntil([&] { return store.phase().kind != StructureEditorStore::Phase::Kind::Loading; }));
        ASSERT_EQ(store.phase(), StructureEditorStore::Phase::loaded()) << store.phase().message.toStdString();
    }

    // Adds a column through the store, as the editor does.
    static ColumnDraft addColumn(StructureEditorStore &store, const char *name, const char *type)
    {
        // The new column is the last in the draft. The copy keeps its id, which is how setColumn
        // finds the item; changing the copy alone stages nothing.
        EXPECT_TRUE(store.addColumn());
        ColumnDraft column = store.draft().columns.last();
        column.name = u8(name);
        column.typeName = u8(type);
        store.setColumn(column);
        return column;
    }

    // Finds the column by its present draft name, so a second rename has to start from the name
    // the first one gave.
    static void rename(StructureEditorStore &store, const char *from, const char *to)
    {
        // The helper needs its full name because the variable being declared is already called
        // column in its own initializer.
        ColumnDraft column = pelidor::test::column(store.draft(), from);
        column.name = u8(to);
        store.setColumn(column);
    }

    std::shared_ptr<const SQLDialect> dialectPointer() const { return std::make_shared<PostgresSQLDialect>(); }
    ConnectionProvider provider()
    {
        // Loads and persists get the same fixture connection, so its leased session count shows
        // whether the store has given its session back.
        return [this](QString database) {
            databases.append(database);
            return handOver(connection);
        };
    }
    HistoryRecorder recorder()
    {
        return [this](QueryHistoryEntry entry) { history.append(entry); };
    }

    // Keeps the order in which the entries were recorded, so that a comparison also checks the
    // order of execution.
    QStringList historySQL() const
    {
        QStringList sql;
        for (const QueryHistoryEntry &entry : history)
            sql.append(entry.sql);
        return sql;
    }

    QStringList databases;
    QList<QueryHistoryEntry> history;
};

} // namespace

TEST_F(StructureStoreServerTest, PersistsInOneTransactionAndReloadsUnderTheNewName)
{
    run(u8("CREATE TABLE %T(Alt \"T\") (a integer PRIMARY KEY)"));
    auto store = storeFor("Alt \"T\"");
    EXPECT_EQ(store->info(), load(table("Alt \"T\"")));
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_EQ(store->previewSQL(), std::nullopt);

    // The accent, the space and the quotes make both names depend on correct quoting in the script
    // and in the read back.
    addColumn(*store, "Bé", "integer");
    store->setTableName(u8("Neu \"T\""));
    // Copied before the run, because the reload that follows replaces the store's draft and the
    // expected catalog is worked out from what ran.
    const TableDraft ran = store->draft();
    const QStringList statements = DDLScriptBuilder::statements(ran, dialect);
    EXPECT_EQ(store->previewSQL(), DDLScriptBuilder::previewScript(statements));

    // Created after the first load, so it counts only the phase changes that the persist causes.
    QSignalSpy phases(store.get(), &StructureEditorStore::phaseChanged);
    const auto before = Instant::now();
    EXPECT_TRUE(await(store->persist()));
    EXPECT_FALSE(store->isPersisting());
    EXPECT_EQ(store->persistError(), std::nullopt);
    EXPECT_EQ(store->table(), table("Neu \"T\""));
    // History holds the statements alone; the BEGIN and COMMIT shown in the preview are not
    // recorded.
    EXPECT_EQ(historySQL(), statements);
    for (const QueryHistoryEntry &entry : history) {
        EXPECT_EQ(entry.database, pg.database);
        EXPECT_FALSE(entry.isError);
        EXPECT_EQ(entry.rowCount, std::nullopt);
        EXPECT_GE(entry.durationMs, 0);
        EXPECT_GE(entry.executedAt, before);
    }
    EXPECT_EQ(connection->leasedSessionCount(), 0);

    // The persist task ends before the table has been read back, so info and draft may be compared
    // only after this wait.
    waitLoaded(*store);
    EXPECT_GE(phases.count(), 2); // loading, then loaded
    EXPECT_EQ(store->info(), load(table("Neu \"T\"")));
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_EQ(store->draft().changeCount(), 0);
    expectCatalog(expectedInfo(ran), *store->info());
}

TEST_F(StructureStoreServerTest, AFailedStatementLeavesTheTableAsItWas)
{
    run(u8("CREATE TABLE %T(T) (a integer, b text, c text, d integer)"));
    // This value lets the first two statements succeed and makes the cast of c fail on data, in
    // the middle of the transaction.
    run(u8("INSERT INTO %T(T) VALUES (1, 'b', 'not a number', 4)"));
    const TableInfo before = load(table("T"));
    auto store = storeFor("T");
    store->toggleDropColumn(column(store->draft(), "a").id);
    rename(*store, "b", "b2");
    ColumnDraft c = column(store->draft(), "c");
    c.typeName = u8("integer");
    c.usingExpression = u8("c::integer");
    store->setColumn(c);
    addColumn(*store, "e", "text");
    store->setTableName(u8("T2"));
    // Five edits give five statements in this order: drop a, rename b, retype c, add e, rename the
    // table. The third fails, so history ends with it and the last two are not run.
    const QStringList statements = DDLScriptBuilder::statements(store->draft(), dialect);
    ASSERT_EQ(statements.size(), 5);

    EXPECT_FALSE(await(store->persist()));
    EXPECT_EQ(store->persistError(), u8("SQL error: invalid input syntax for type integer: \"not a number\""));
    EXPECT_FALSE(store->isPersisting());
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(historySQL(), statements.mid(0, 3));
    EXPECT_FALSE(history[0].isError);
    EXPECT_FALSE(history[1].isError);
    EXPECT_TRUE(history[2].isError);
    EXPECT_TRUE(store->hasPendingChanges());
    EXPECT_EQ(store->table(), table("T"));
    // The drop and the rename had succeeded inside the transaction, so an equal description shows
    // that they were rolled back as well.
    EXPECT_EQ(load(table("T")), before);
    EXPECT_EQ(connection->leasedSessionCount(), 0);

    store->discardEdits();
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_EQ(store->persistError(), std::nullopt);
}

TEST_F(StructureStoreServerTest, ANewTableIsCreatedAndEditsMadeMeanwhileStayStaged)
{
    auto store = createStore();
    store->setTableName(u8("Neue Tabelle"));
    addColumn(*store, "Name", "text");
    const TableDraft ran = store->draft();

    // The task starts running when persist is called, not when it is awaited. That is why
    // isPersisting holds at once and the rename below falls inside the run.
    QCoro::Task<bool> persisting = store->persist();
    EXPECT_TRUE(store->isPersisting());
    rename(*store, "Name", "Titel"); // while the statements run
    EXPECT_TRUE(await(std::move(persisting)));
    expectCatalog(
        [&] {
            // The server does not report serial as a type. It stores an integer with a nextval
            // default on a sequence named after table and column, here \"Neue Tabelle_id_seq\",
            // quoted for its capitals and space.
            TableInfo expected = expectedInfo(ran);
            expected.columns[0].typeName = u8("integer");
            expected.columns[0].defaultExpression = u8("nextval('%1.\"Neue Tabelle_id_seq\"'::regclass)")
                                                        .arg(dialect.quoteIdentifier(schema));
            return expected;
        }(),
        load(table("Neue Tabelle")));
    EXPECT_EQ(historySQL(), DDLScriptBuilder::statements(ran, dialect));
    // Creating the table does not turn the store into a table store: it keeps no identifier and
    // stays loaded.
    EXPECT_TRUE(store->isCreateMode());
    EXPECT_EQ(store->table(), std::nullopt);
    EXPECT_EQ(store->phase(), StructureEditorStore::Phase::loaded());
    // The baseline is what ran; the rename made meanwhile is still staged.
    EXPECT_TRUE(store->hasPendingChanges());
    store->discardEdits();
    EXPECT_EQ(store->draft(), ran);
}

TEST_F(StructureStoreServerTest, EditsMadeWhileATablePersistRunsAreCarriedOver)
{
    run(u8("CREATE TABLE %T(T) (a integer PRIMARY KEY, b text)"));
    auto store = storeFor("T");
    addColumn(*store, "c", "text");
    ASSERT_TRUE(store->addIndex());
    // The index is built on c, a column that is itself only staged, so both have to be created by
    // the same run.
    IndexDraft index = store->draft().indexes.last();
    index.columns = {u8("c")};
    store->setIndex(index);

    QCoro::Task<bool> persisting = store->persist();
    rename(*store, "b", "b2");
    rename(*store, "c", "c2"); // made by the run
    addColumn(*store, "d", "integer");
    // The run's draft is stale until the table has been read back.
    EXPECT_TRUE(await(std::move(persisting)));
    // The first persist has succeeded but its reload is still under way, so a second one is
    // refused here rather than run against the old draft.
    EXPECT_FALSE(await(store->persist()));
    waitLoaded(*store);

    const QString t = qualified("T");
    // Column c exists by now, so its later rename becomes a RENAME COLUMN instead of changing the
    // name in an ADD COLUMN. The index that ran is not staged again, and d remains an addition.
    EXPECT_EQ(DDLScriptBuilder::statements(store->draft(), dialect),
              (QStringList{u8("ALTER TABLE ") + t + u8(" RENAME COLUMN \"b\" TO \"b2\""),
                           u8("ALTER TABLE ") + t + u8(" RENAME COLUMN \"c\" TO \"c2\""),
                           u8("ALTER TABLE ") + t + u8(" ADD COLUMN \"d\" integer")}));
    const TableDraft second = store->draft();
    EXPECT_TRUE(await(store->persist()));
    waitLoaded(*store);
    expectCatalog(expectedInfo(second), load(table("T")));
    EXPECT_FALSE(store->hasPendingChanges());
}

TEST_F(StructureStoreServerTest, TwoHundredStatementsRunInOnePersist)
{
    QStringList columns;
    for (int i = 0; i < 200; ++i)
        columns.append(u8("c%1 integer").arg(i));
    run(u8("CREATE TABLE %T(Wide) (") + columns.join(u8(", ")) + u8(")"));
    auto store = storeFor("Wide");
    // The loop variable is a copy, so the default is staged only by handing it back. One new
    // default per column makes 200 statements, exactly the most that one persist accepts.
    for (ColumnDraft column : store->draft().columns) {
        column.defaultExpression = u8("7");
        store->setColumn(column);
    }
    ASSERT_EQ(DDLScriptBuilder::statements(store->draft(), dialect).size(), 200);
    const TableDraft ran = store->draft();
    EXPECT_TRUE(await(store->persist()));
    EXPECT_EQ(history.size(), 200);
    waitLoaded(*store);
    expectCatalog(expectedInfo(ran), load(table("Wide")));
}
