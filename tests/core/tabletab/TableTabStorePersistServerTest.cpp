// Persisting staged edits, whole values of cut cells and foreign-key jumps of the table store
// against the test PostgreSQL, with a second libpq session that changes rows between the load
// and the persist, and pg_stat_activity showing that every leased session was closed.

#include "TableTabTestSupport.h"

#include "core/driver/MutationSQLBuilder.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/postgres/PostgresTestSupport.h"
#include "core/workspace/SQLEditorStore.h"
#include "support/LibpqConnection.h"
#include "support/ServerSchemaTest.h"
#include "support/TimestampTexts.h"

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Phase = TableTabStore::Phase;

const PostgresSQLDialect Dialect;

const char *const FixtureStatements[] = {
    "CREATE TABLE %1.customers (id int PRIMARY KEY, name text NOT NULL)",
    "INSERT INTO %1.customers VALUES (7, 'Ada'), (8, 'Brook')",
    // Five orders; the note of order 2 is longer than a grid cell holds.
    "CREATE TABLE %1.orders (id serial PRIMARY KEY, code character(4) NOT NULL, flags bit(3), "
    "qty int NOT NULL DEFAULT 1 CHECK (qty >= 0), note text, customer_id int REFERENCES %1.customers, "
    "created timestamptz NOT NULL DEFAULT now())",
    "INSERT INTO %1.orders (code, flags, qty, note, customer_id) SELECT 'c' || g, B'000', g, "
    "CASE WHEN g = 2 THEN repeat('long ', 500) ELSE 'note ' || g END, CASE WHEN g % 2 = 1 THEN 7 END "
    "FROM generate_series(1, 5) g",
    "CREATE TABLE %1.plain (a int, b text)",
    "INSERT INTO %1.plain SELECT g, repeat(g::text, 1500) FROM generate_series(1, 3) g",
};

// Hands on every call to the connection it wraps, and notes the server process of each session
// it leases, so the test can look for it in pg_stat_activity.
class LeaseRecordingConnection final : public DatabaseConnection
{
public:
    explicit LeaseRecordingConnection(std::shared_ptr<DatabaseConnection> inner) : m_inner(std::move(inner)) {}

    QList<qint64> leasedPIDs;

    const ConnectionConfig &config() const override { return m_inner->config(); }
    using DatabaseConnection::execute;
    using DatabaseConnection::query;
    QCoro::Task<QueryStream> query(QString sql, QList<DBValue> parameters, std::stop_token token = {}) override
    {
        return m_inner->query(std::move(sql), std::move(parameters), token);
    }
    QCoro::Task<qint64> execute(QString sql, QList<DBValue> parameters, std::stop_token token = {}) override
    {
        return m_inner->execute(std::move(sql), std::move(parameters), token);
    }
    QCoro::Task<void> cancelRunningQuery() override { return m_inner->cancelRunningQuery(); }
    QCoro::Task<void> close() override { return m_inner->close(); }
    QCoro::Task<QStringList> listDatabases() override { return m_inner->listDatabases(); }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override { return m_inner->listSchemas(); }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString schema) override { return m_inner->listObjects(schema); }
    QCoro::Task<TableInfo> tableInfo(TableIdentifier table) override { return m_inner->tableInfo(table); }
    QCoro::Task<QString> viewDefinition(TableIdentifier view) override { return m_inner->viewDefinition(view); }
    QCoro::Task<QString> functionDefinition(DatabaseObject function) override
    {
        return m_inner->functionDefinition(function);
    }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier table) override
    {
        return m_inner->estimatedRowCount(table);
    }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override
    {
        std::shared_ptr<DatabaseConnection> session = co_await m_inner->leaseSession();
        const Rows pid = co_await queryAll(session, QStringLiteral("SELECT pg_backend_pid()"));
        leasedPIDs.append(pid.front().front().intValue());
        co_return session;
    }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection> session) override
    {
        return m_inner->releaseSession(std::move(session));
    }
    int leasedSessionCount() const override { return m_inner->leasedSessionCount(); }

private:
    std::shared_ptr<DatabaseConnection> m_inner;
};

class TableTabPersistTest : public ServerSchemaTest
{
protected:
    TableTabPersistTest() : ServerSchemaTest(QStringLiteral("table edit ")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        leasing = std::make_shared<LeaseRecordingConnection>(connection);
        runInSchema(connection, FixtureStatements);
        other = connectLibpqAs(pg, pg.tlsPort, "require", pg.user, pg.password, pg.database);
    }

    // Ordered by id, so the page's rows are orders 1 to 5 in that order.
    std::unique_ptr<TableTabStore> open(const char *table, const char *sortColumn)
    {
        auto store = std::make_unique<TableTabStore>(TableIdentifier{schema, QString::fromUtf8(table)}, pg.database,
                                                     std::make_shared<PostgresSQLDialect>(), providerOf(leasing), 300,
                                                     0, [this](QueryHistoryEntry entry) { history.append(entry); });
        store->restoreBrowseState({.sort = SortDescriptor{QString::fromUtf8(sortColumn), true}});
        store->activate();
        EXPECT_TRUE(settle(*store));
        EXPECT_EQ(store->phase(), Phase::loaded());
        return store;
    }

    // Runs a statement on the test's second session, as another user of the database would.
    void elsewhere(const QString &sql)
    {
        LibpqResult result(PQexec(other.get(), sql.arg(qualified("orders")).toUtf8().constData()));
        ASSERT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << PQerrorMessage(other.get());
    }

    Rows orders()
    {
        return rowsOf(connection, QStringLiteral("SELECT id, code, flags::text, qty, note FROM %1 ORDER BY id")
                                      .arg(qualified("orders")));
    }

    // Every session the store leased was closed on the server, and handed back to the driver.
    void expectSessionsClosed()
    {
        for (const qint64 pid : leasing->leasedPIDs) {
            EXPECT_TRUE(eventually([&] {
                return scalar(connection, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int"),
                              {DBValue::integer(pid)})
                       == DBValue::integer(0);
            })) << "session "
                << pid;
        }
        EXPECT_EQ(connection->leasedSessionCount(), 0);
    }

    QList<MutationStatement> statementsOf(const TableTabStore &store) const
    {
        QHash<QString, QString> types;
        for (const ColumnInfo &column : store.info()->columns)
            types.insert(column.name, column.typeName);
        return MutationSQLBuilder::statements(store.edits(), store.table(), store.info()->primaryKeyColumns, types,
                                              Dialect);
    }

    static PrimaryKeyValue key(qint64 id) { return PrimaryKeyValue{{DBValue::integer(id)}}; }

    // A SQL tab of the same database, with the workspace's limits.
    std::unique_ptr<SQLEditorStore> sqlTab() const
    {
        return std::make_unique<SQLEditorStore>(pg.database, std::make_shared<PostgresSQLDialect>(),
                                                providerOf(connection), SQLEditorStore::defaultSplitDebounce,
                                                SQLEditorStore::defaultResultRowCap,
                                                SQLEditorStore::defaultResultSetLimit,
                                                SQLEditorStore::defaultMessageLimit,
                                                SQLEditorStore::defaultTransactionTimeout,
                                                SQLEditorStore::defaultTransactionWarningLead, HistoryRecorder());
    }

    // Runs the text in the tab and answers the id of its one result.
    static qint64 runForResult(SQLEditorStore &tab, const QString &sql)
    {
        tab.setText(sql);
        tab.runAll();
        EXPECT_TRUE(eventually([&] { return !tab.isRunning(); }));
        EXPECT_EQ(tab.results().size(), 1);
        return tab.results().isEmpty() ? -1 : tab.results().front().id;
    }

    static QString messageLines(const SQLEditorStore &tab)
    {
        QStringList lines;
        for (const SQLStatementOutcome &message : tab.messages())
            lines.append(message.text());
        return lines.join(QLatin1Char('\n'));
    }

    // The tab gives back every session it leased.
    void closeTab(std::unique_ptr<SQLEditorStore> tab)
    {
        tab->teardown();
        tab.reset();
        EXPECT_TRUE(eventually([&] { return connection->leasedSessionCount() == 0; }));
    }

    std::shared_ptr<LeaseRecordingConnection> leasing;
    LibpqConnection other;
    QList<QueryHistoryEntry> history;
};

} // namespace

TEST_F(TableTabPersistTest, PersistsInOneTransactionAndKeepsWhatWasStagedMeanwhile)
{
    auto store = open("orders", "id");
    EXPECT_FALSE(await(store->persist())) << "nothing staged";
    EXPECT_TRUE(leasing->leasedPIDs.isEmpty());

    store->toggleDelete({4});
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("code"), QStringLiteral("ab")), std::nullopt);
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("flags"), QStringLiteral("101")), std::nullopt);
    ASSERT_EQ(store->stageEdit({2}, QStringLiteral("qty"), QStringLiteral("9")), std::nullopt);
    ASSERT_TRUE(store->addInsertRow());
    ASSERT_EQ(store->stageEdit({5}, QStringLiteral("code"), QStringLiteral("new")), std::nullopt);
    const QList<MutationStatement> statements = statementsOf(*store);
    ASSERT_EQ(statements.size(), 4);
    EXPECT_EQ(store->previewSQL(), MutationSQLBuilder::previewScript(statements));
    history.clear();

    QCoro::Task<bool> persisting = store->persist();
    EXPECT_TRUE(store->isPersisting());
    EXPECT_FALSE(await(store->persist())) << "a persist is running";
    // Staged while the statements run: a new cell, and a persisted cell typed again.
    ASSERT_EQ(store->stageEdit({3}, QStringLiteral("qty"), QStringLiteral("40")), std::nullopt);
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("code"), QStringLiteral("cd")), std::nullopt);
    EXPECT_TRUE(await(std::move(persisting)));
    EXPECT_FALSE(store->isPersisting());
    EXPECT_EQ(store->persistError(), std::nullopt);

    // One entry per data statement, in the builder's order and with its placeholders; none for
    // BEGIN and COMMIT. Then the page of the reload.
    ASSERT_TRUE(settle(*store));
    ASSERT_EQ(history.size(), 5);
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(history[i].sql, statements[i].sql);
        EXPECT_FALSE(history[i].isError);
        EXPECT_EQ(history[i].rowCount, std::nullopt);
        EXPECT_EQ(history[i].database, pg.database);
    }
    EXPECT_TRUE(history[0].sql.startsWith(QLatin1String("DELETE")));
    EXPECT_TRUE(history[3].sql.contains(QLatin1String("$1")));
    EXPECT_TRUE(history[4].sql.startsWith(QLatin1String("SELECT")));

    // The lengths of character(4) and bit(3) checked the values, not a cast to one character;
    // the new row got its serial key and default quantity.
    const auto s = [](const char *text) { return DBValue::string(QString::fromUtf8(text)); };
    const Rows expected{
        {DBValue::integer(1), s("ab  "), s("101"), DBValue::integer(1), s("note 1")},
        {DBValue::integer(2), s("c2  "), s("000"), DBValue::integer(2),
         DBValue::string(QStringLiteral("long ").repeated(500))},
        {DBValue::integer(3), s("c3  "), s("000"), DBValue::integer(9), s("note 3")},
        {DBValue::integer(4), s("c4  "), s("000"), DBValue::integer(4), s("note 4")},
        {DBValue::integer(6), s("new "), DBValue::null(), DBValue::integer(1), DBValue::null()},
    };
    EXPECT_EQ(orders(), expected);
    ASSERT_EQ(store->rows().size(), 5);
    EXPECT_EQ(store->rows()[4][0].value, DBValue::integer(6));
    EXPECT_EQ(store->rows()[4][3].value, DBValue::integer(1));
    EXPECT_FALSE(store->rows()[4][6].isNull()) << "created";

    // Only what ran left the staged set; order 1, staged all along, keeps its place before 4.
    StagedEditSet remaining;
    remaining.stageUpdate(key(1), QStringLiteral("code"), s("cd"));
    remaining.stageUpdate(key(4), QStringLiteral("qty"), DBValue::integer(40));
    EXPECT_EQ(store->edits(), remaining);
    EXPECT_EQ(store->rowStates()[3], RowEditState::Updated);
    ASSERT_EQ(leasing->leasedPIDs.size(), 1);
    expectSessionsClosed();
}

// The server writes a generated column and an identity column GENERATED ALWAYS itself: edits of
// them are refused with the reason; new, pasted and duplicated rows leave them out; the edits
// beside them persist.
TEST_F(TableTabPersistTest, GeneratedColumnsAreReadOnlyAndNewRowsLeaveThemOut)
{
    const char *const statements[] = {
        "CREATE TABLE %1.gen (id integer PRIMARY KEY, a integer, twice integer GENERATED ALWAYS AS (a * 2) STORED)",
        "INSERT INTO %1.gen VALUES (1, 10), (2, 20)",
        "CREATE TABLE %1.tickets (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, note text)",
        "INSERT INTO %1.tickets (note) VALUES ('first')",
    };
    runInSchema(connection, statements);
    const auto i = [](qint64 value) { return DBValue::integer(value); };
    const auto s = [](const char *text) { return DBValue::string(QString::fromUtf8(text)); };

    auto gen = open("gen", "id");
    const QString twice = QStringLiteral("“twice” is a generated column: the server computes its values");
    EXPECT_EQ(gen->stageEdit({0}, QStringLiteral("twice"), QStringLiteral("5")), twice);
    EXPECT_EQ(gen->stageNull({0, 1}, QStringLiteral("twice")), twice);
    ASSERT_TRUE(gen->addInsertRow());
    EXPECT_EQ(gen->stageEdit({2}, QStringLiteral("twice"), QStringLiteral("5")), twice);
    ASSERT_EQ(gen->stageEdit({2}, QStringLiteral("id"), QStringLiteral("3")), std::nullopt);
    ASSERT_EQ(gen->stageEdit({2}, QStringLiteral("a"), QStringLiteral("30")), std::nullopt);
    ASSERT_EQ(gen->stageEdit({0}, QStringLiteral("a"), QStringLiteral("11")), std::nullopt);
    ASSERT_EQ(gen->pasteRows(QStringLiteral("4\t40\t999\n")), std::nullopt); // a copied row's twice
    EXPECT_TRUE(await(gen->persist())) << gen->persistError().value_or(QString()).toStdString();
    EXPECT_EQ(rowsOf(connection, QStringLiteral("SELECT id, a, twice FROM %1 ORDER BY id").arg(qualified("gen"))),
              (Rows{{i(1), i(11), i(22)}, {i(2), i(20), i(40)}, {i(3), i(30), i(60)}, {i(4), i(40), i(80)}}));

    auto tickets = open("tickets", "id");
    EXPECT_EQ(tickets->stageEdit({0}, QStringLiteral("id"), QStringLiteral("5")),
              QStringLiteral("“id” is an identity column GENERATED ALWAYS: the server assigns its values"));
    ASSERT_EQ(tickets->duplicateRows({0}), std::nullopt);
    ASSERT_EQ(tickets->pasteRows(QStringLiteral("9\tpasted\n")), std::nullopt);
    EXPECT_TRUE(await(tickets->persist())) << tickets->persistError().value_or(QString()).toStdString();
    EXPECT_EQ(rowsOf(connection, QStringLiteral("SELECT id, note FROM %1 ORDER BY id").arg(qualified("tickets"))),
              (Rows{{i(1), s("first")}, {i(2), s("first")}, {i(3), s("pasted")}}));
}

// A text typed into a timestamp cell is stored as the server reads it: the rows equal those of a
// plain INSERT of the same texts as literals. When the server refuses one, nothing of the persist
// is written.
TEST_F(TableTabPersistTest, TypedTimestampsAreStoredAsTheServerReadsTheirText)
{
    const QString kept = qualified(QStringLiteral("kept"));
    const QString typed = qualified(QStringLiteral("typed"));
    const auto elsewhereOK = [this](const QString &sql) {
        LibpqResult result(PQexec(other.get(), sql.toUtf8().constData()));
        return PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    };
    ASSERT_TRUE(elsewhereOK(timestampTableDefinition(kept)));
    ASSERT_TRUE(elsewhereOK(timestampTableDefinition(typed)));
    const int count = int(std::size(storedTimestampTexts));
    ASSERT_TRUE(elsewhereOK(QStringLiteral("INSERT INTO %1 (id) SELECT generate_series(1, %2)").arg(kept).arg(count)));

    auto store = open("kept", "id");
    for (int row = 0; row < count; ++row) {
        const QString text = QString::fromUtf8(storedTimestampTexts[row]);
        ASSERT_TRUE(elsewhereOK(QStringLiteral("INSERT INTO %1 VALUES (%2, %3, %3, %3, %3)")
                                    .arg(typed)
                                    .arg(row + 1)
                                    .arg(Dialect.quoteLiteral(text))))
            << storedTimestampTexts[row];
        for (const QString &column : timestampColumns)
            ASSERT_EQ(store->stageEdit({row}, column, text), std::nullopt) << storedTimestampTexts[row];
    }
    ASSERT_TRUE(await(store->persist())) << store->persistError().value_or(QString()).toStdString();
    const QString differing = differingTimestampRowsSQL(kept, typed);
    EXPECT_EQ(scalar(connection, differing), DBValue::null());

    ASSERT_TRUE(settle(*store));
    for (const char *text : refusedTimestampTexts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(store->stageEdit({0}, QStringLiteral("tp"), QStringLiteral("2000-01-01 00:00:00")), std::nullopt);
        ASSERT_EQ(store->stageEdit({1}, QStringLiteral("tz"), QString::fromUtf8(text)), std::nullopt);
        EXPECT_FALSE(await(store->persist()));
        EXPECT_TRUE(store->persistError().value_or(QString()).startsWith(QLatin1String(
            "Nothing was saved: changing tz of the row with id \"2\" failed (change 2 of 2).\nSQL error:")))
            << store->persistError().value_or(QString()).toStdString();
        EXPECT_EQ(scalar(connection, differing), DBValue::null());
        store->discardEdits();
    }
}

TEST_F(TableTabPersistTest, ARowChangedOnTheServerFailsTheWholePersist)
{
    auto store = open("orders", "id");
    const Rows before = orders();
    const struct {
        const char *change;
        int row;
        int id; // the row's order
    } cases[] = {
        {"DELETE FROM %1 WHERE id = 3", 2, 3},
        // After the first case the page holds orders 1, 2, 4 and 5.
        {"UPDATE %1 SET id = 50 WHERE id = 5", 3, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        store->toggleDelete({0});
        ASSERT_EQ(store->stageEdit({c.row}, QStringLiteral("qty"), QStringLiteral("11")), std::nullopt);
        ASSERT_TRUE(store->addInsertRow());
        ASSERT_EQ(store->stageEdit({int(store->pageRowCount())}, QStringLiteral("code"), QStringLiteral("x")),
                  std::nullopt);
        const StagedEditSet staged = store->edits();
        const QList<MutationStatement> statements = statementsOf(*store);
        elsewhere(QString::fromUtf8(c.change));
        history.clear();

        EXPECT_FALSE(await(store->persist()));
        // Which edit failed, in words, beside the row check's own message.
        EXPECT_EQ(store->persistError(),
                  QStringLiteral("Nothing was saved: changing qty of the row with id \"%1\" failed (change 2 of 3).\n"
                                 "SQL error: a row changed on the server since it was loaded — nothing was persisted")
                      .arg(c.id));
        EXPECT_EQ(store->edits(), staged);
        EXPECT_FALSE(store->isPersisting());
        // The delete ran, the update found no row; the insert never ran.
        ASSERT_EQ(history.size(), 2);
        EXPECT_EQ(history[0].sql, statements[0].sql);
        EXPECT_FALSE(history[0].isError);
        EXPECT_EQ(history[1].sql, statements[1].sql);
        EXPECT_TRUE(history[1].isError);
        expectSessionsClosed();

        store->discardEdits();
        store->refresh();
        ASSERT_TRUE(settle(*store));
    }
    // Nothing of either batch was applied: order 1 is there, no new row.
    Rows now = before;
    now.removeAt(2);
    now[3][0] = DBValue::integer(50);
    EXPECT_EQ(orders(), now);
    EXPECT_EQ(leasing->leasedPIDs.size(), 2);
}

TEST_F(TableTabPersistTest, TheServerRejectingAStatementFlagsExactlyItsEntry)
{
    auto store = open("orders", "id");
    const Rows before = orders();
    for (const auto &[row, qty] : {std::pair{0, "5"}, {1, "6"}, {2, "-1"}})
        ASSERT_EQ(store->stageEdit({row}, QStringLiteral("qty"), QString::fromUtf8(qty)), std::nullopt);
    const StagedEditSet staged = store->edits();
    history.clear();

    EXPECT_FALSE(await(store->persist()));
    ASSERT_TRUE(store->persistError());
    EXPECT_TRUE(store->persistError()->startsWith(
        QLatin1String("Nothing was saved: changing qty of the row with id \"3\" failed (change 3 of 3).\n"
                      "SQL error: new row for relation \"orders\" violates check constraint")))
        << store->persistError()->toStdString();
    ASSERT_EQ(history.size(), 3);
    EXPECT_FALSE(history[0].isError);
    EXPECT_FALSE(history[1].isError);
    EXPECT_TRUE(history[2].isError);
    EXPECT_EQ(store->edits(), staged);
    EXPECT_EQ(orders(), before);
    expectSessionsClosed();

    // A value the server cannot hold is refused before anything is sent.
    store->discardEdits();
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("note"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")),
              std::nullopt);
    history.clear();
    EXPECT_FALSE(await(store->persist()));
    EXPECT_EQ(store->persistError(), QStringLiteral("SQL error: parameter $1 contains the character U+0000, which a "
                                                    "PostgreSQL text value cannot hold"));
    EXPECT_TRUE(history.isEmpty());
    EXPECT_EQ(leasing->leasedPIDs.size(), 1);
    EXPECT_EQ(store->edits().changeCount(), 1);
}

TEST_F(TableTabPersistTest, WholeValuesOfCutCells)
{
    auto store = open("orders", "id");
    const QString longNote = QStringLiteral("long ").repeated(500);
    ASSERT_TRUE(store->rows()[1][4].isTruncated);
    EXPECT_EQ(await(store->fetchFullCellValue(1, QStringLiteral("note"))), DBValue::string(longNote));
    // By key: the row asked about, even after the rows before it went.
    elsewhere(QStringLiteral("DELETE FROM %1 WHERE id = 1"));
    EXPECT_EQ(await(store->fetchFullCellValue(1, QStringLiteral("note"))), DBValue::string(longNote));
    elsewhere(QStringLiteral("DELETE FROM %1 WHERE id = 2"));
    const DBError gone = errorOf(store->fetchFullCellValue(1, QStringLiteral("note")));
    EXPECT_EQ(gone.errorDescription(), QStringLiteral("SQL error: row no longer exists"));

    // Without a key, by position under the page's filters and sort, and only while the row at
    // that place is still the row shown: after a row before it went, the next one stands there.
    auto plain = open("plain", "a");
    const auto digits = [](char digit) { return DBValue::string(QString(1500, QLatin1Char(digit))); };
    ASSERT_TRUE(plain->rows()[1][1].isTruncated);
    EXPECT_EQ(await(plain->fetchFullCellValue(1, QStringLiteral("b"))), digits('2'));
    await(connection->execute(QStringLiteral("DELETE FROM %1 WHERE a = 1").arg(qualified("plain"))));
    for (const int row : {0, 1, 2}) {
        EXPECT_EQ(errorOf(plain->fetchFullCellValue(row, QStringLiteral("b"))).message(),
                  QStringLiteral("row no longer exists"))
            << row;
    }
    // Past the loaded rows nothing is read.
    EXPECT_EQ(errorOf(plain->fetchFullCellValue(3, QStringLiteral("b"))).message(),
              QStringLiteral("row no longer exists"));
    EXPECT_EQ(history.size(), 2) << "the two page loads only";

    // A key the grid holds cut names no row: such a row is told by its place, as one without a
    // key is, beside rows read by their keys.
    const char *const longKeys[] = {
        "CREATE TABLE %1.long_keys (k text PRIMARY KEY, v text)",
        "INSERT INTO %1.long_keys VALUES (repeat('k', 1100), repeat('a', 1500)), ('m', repeat('b', 1500))",
    };
    runInSchema(connection, longKeys);
    auto keys = open("long_keys", "k");
    ASSERT_TRUE(keys->rows()[0][0].isTruncated);
    EXPECT_EQ(await(keys->fetchFullCellValue(0, QStringLiteral("k"))), DBValue::string(QString(1100, QLatin1Char('k'))));
    const CopyOutcome copied = await(keys->copyRows({0, 1}, CopyFormat::SqlInsert));
    EXPECT_TRUE(copied.cutCells.isEmpty());
    ASSERT_TRUE(copied.text);
    EXPECT_TRUE(copied.text->contains(QString(1500, QLatin1Char('a')))
                && copied.text->contains(QString(1500, QLatin1Char('b'))));
    await(connection->execute(QStringLiteral("UPDATE %1 SET v = 'changed' WHERE k <> 'm'").arg(qualified("long_keys"))));
    EXPECT_EQ(errorOf(keys->fetchFullCellValue(0, QStringLiteral("v"))).message(),
              QStringLiteral("row no longer exists"));
}

TEST_F(TableTabPersistTest, AForeignKeyJumpOpensTheReferencedRow)
{
    auto store = open("orders", "id");
    EXPECT_EQ(store->fkJumpTarget(1, QStringLiteral("customer_id")), std::nullopt) << "NULL";
    const auto target = store->fkJumpTarget(0, QStringLiteral("customer_id"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->table, (TableIdentifier{schema, QStringLiteral("customers")}));

    TableTabStore customers(target->table, pg.database, std::make_shared<PostgresSQLDialect>(), providerOf(connection),
                            300, 0, HistoryRecorder());
    customers.setPredicates(target->predicates, std::nullopt);
    ASSERT_TRUE(settle(customers));
    ASSERT_EQ(customers.rows().size(), 1);
    EXPECT_EQ(customers.rows()[0][0].value, DBValue::integer(7));
    EXPECT_EQ(customers.rows()[0][1].value, DBValue::string(QStringLiteral("Ada")));
}

// Keys that are two to the server and would be one to a rule that normalises (Unicode forms,
// trailing blanks in text, case, NaN beside a number, bytes, timestamps within a second), and
// keys that are one to the server in two spellings, so a table holds one row of them. Each is
// updated, deleted and unstaged in a table tab and as a query's result in a SQL tab, and typed
// back as loaded: every staged edit stays on its own row and lands there, and a key typed as
// the column holds it changes nothing.
TEST_F(TableTabPersistTest, KeysTheServerHoldsApartAreEditedApart)
{
    runInSchema(connection, std::array{"CREATE COLLATION %1.ci (provider = icu, locale = 'und-u-ks-level2', "
                                       "deterministic = false)",
                                       "CREATE TYPE %1.mood AS ENUM ('glad', 'sad')"});
    const struct {
        const char *name;
        const char *type;
        const char *a; // the first row's key, as SQL
        const char *b; // the second's; none when the server holds both spellings as one key
        const char *typedA = nullptr, *typedB = nullptr; // the keys as typed in a cell
    } cases[] = {
        {"é as one code point and as e + U+0301", "text", "U&'\\00e9'", "U&'e\\0301'", "\u00e9", "e\u0301"},
        {"trailing blanks in text", "text", "'ab'", "'ab  '", "ab", "ab  "},
        {"case under a deterministic collation", "text", "'Ab'", "'ab'", "Ab", "ab"},
        {"NaN beside a number", "float8", "'NaN'", "'1'", "NaN", "1"},
        // Read under the type's number, typed under its name.
        {"an enum's labels", "%1.mood", "'glad'", "'sad'", "glad", "sad"},
        // Read as a text of the date type, typed as a date.
        {"a date's infinities", "date", "'infinity'", "'-infinity'", "infinity", "-infinity"},
        {"bytes", "bytea", "'\\x'", "'\\x00'"},
        {"timestamps within one second", "timestamptz", "'2024-05-01 12:30:00.000001+00'", "'2024-05-01 12:30:00+00'"},
        {"trailing blanks in character(4), one key", "character(4)", "'ab'", nullptr, "ab"},
        {"case under a nondeterministic collation, one key", "text COLLATE %1.ci", "'Ab'", nullptr},
        {"numeric 1.0 and 1.00, one key", "numeric", "1.0", nullptr},
        {"float -0 and 0, one key", "float8", "'-0'", nullptr, "-0"},
    };
    std::unique_ptr<SQLEditorStore> tab = sqlTab();
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("k%1").arg(++n);
        const QString t = qualified(name);
        const QString a = QString::fromUtf8(c.a), b = c.b ? QString::fromUtf8(c.b) : QString();
        const auto fill = [&] {
            await(connection->execute(QStringLiteral("TRUNCATE %1").arg(t)));
            await(connection->execute(QStringLiteral("INSERT INTO %1 VALUES (%2, 'a')").arg(t, a)));
            if (c.b)
                await(connection->execute(QStringLiteral("INSERT INTO %1 VALUES (%2, 'b')").arg(t, b)));
        };
        // Which row holds what: the first row's key or another, and its v.
        const auto held = [&] {
            QStringList rows;
            for (const auto &row : rowsOf(connection, QStringLiteral("SELECT k = %2, v FROM %1 ORDER BY v").arg(t, a)))
                rows.append(row[0].displayString() + QLatin1Char('|') + row[1].displayString());
            return rows;
        };
        const QString type = QString::fromUtf8(c.type).replace(QLatin1String("%1"), quotedSchema());
        await(connection->execute(QStringLiteral("CREATE TABLE %1 (k %2 PRIMARY KEY, v text)").arg(t, type)));
        fill();

        // A table tab, its rows ordered by v: the first row's, then the second's.
        auto store = open(name.toUtf8().constData(), "v");
        const int rows = c.b ? 2 : 1;
        ASSERT_EQ(store->rows().size(), rows);
        ASSERT_EQ(store->stageEdit({0}, QStringLiteral("v"), QStringLiteral("x")), std::nullopt);
        EXPECT_EQ(store->edits().changeCount(), 1);
        if (c.b) {
            EXPECT_EQ(store->rowStates()[1], std::nullopt);
            EXPECT_EQ(store->displayRows()[1][1].value, DBValue::string(QStringLiteral("b")));
            ASSERT_EQ(store->stageEdit({1}, QStringLiteral("v"), QStringLiteral("y")), std::nullopt);
            EXPECT_EQ(store->edits().changeCount(), 2);
            EXPECT_EQ(store->displayRows()[0][1].value, DBValue::string(QStringLiteral("x")));
            // Deleting and unstaging the first row leaves the second's edit alone.
            store->toggleDelete({0});
            EXPECT_EQ(store->rowStates(),
                      (QList<std::optional<RowEditState>>{RowEditState::Deleted, RowEditState::Updated}));
            store->toggleDelete({0});
            EXPECT_EQ(store->rowStates(), (QList<std::optional<RowEditState>>{std::nullopt, RowEditState::Updated}));
            ASSERT_EQ(store->stageEdit({0}, QStringLiteral("v"), QStringLiteral("x")), std::nullopt);
        }
        if (c.typedA) {
            // The loaded key typed back changes nothing; the other spelling is another key.
            const StagedEditSet staged = store->edits();
            ASSERT_EQ(store->stageEdit({0}, QStringLiteral("k"), QString::fromUtf8(c.typedA)), std::nullopt);
            EXPECT_EQ(store->edits(), staged);
            if (c.b) {
                ASSERT_EQ(store->stageEdit({1}, QStringLiteral("k"), QString::fromUtf8(c.typedA)), std::nullopt);
                EXPECT_NE(store->edits(), staged);
                ASSERT_EQ(store->stageEdit({1}, QStringLiteral("k"), QString::fromUtf8(c.typedB)), std::nullopt);
                EXPECT_EQ(store->edits(), staged);
            }
        }
        // One persist: the first row's edit beside the second row's deletion, each by its own
        // key (the edit runs first, as staged: had it taken the second row, the deletion would
        // find none).
        if (c.b)
            store->toggleDelete({1});
        EXPECT_TRUE(await(store->persist())) << store->persistError().value_or(QString()).toStdString();
        EXPECT_EQ(held(), QStringList{"true|x"});

        // The same rows as a query's result in a SQL tab: both edited, or the one row deleted.
        fill();
        const qint64 id = runForResult(*tab, QStringLiteral("SELECT k, v FROM %1 ORDER BY v").arg(t));
        if (c.b) {
            ASSERT_EQ(tab->stageResultEdit(id, 0, QStringLiteral("v"), QStringLiteral("x")), std::nullopt);
            ASSERT_EQ(tab->stageResultEdit(id, 1, QStringLiteral("v"), QStringLiteral("y")), std::nullopt);
            tab->toggleResultDelete(id, {0});
            tab->toggleResultDelete(id, {0});
            EXPECT_EQ(tab->resultDisplay(id).states,
                      (QList<std::optional<RowEditState>>{std::nullopt, RowEditState::Updated}));
            ASSERT_EQ(tab->stageResultEdit(id, 0, QStringLiteral("v"), QStringLiteral("x")), std::nullopt);
            EXPECT_EQ(tab->resultEditCount(id), 2);
        } else {
            tab->toggleResultDelete(id, {0});
            EXPECT_EQ(tab->resultEditCount(id), 1);
        }
        EXPECT_TRUE(await(tab->persistResultEdits(id))) << messageLines(*tab).toStdString();
        EXPECT_EQ(held(), (c.b ? QStringList{"true|x", "false|y"} : QStringList{}));
    }
    closeTab(std::move(tab));
}

// Key changes × another session changing rows between showing and saving: every row lands where
// it was meant to, or nothing is written. No statement finds a row the same persist moved onto
// the key it names.
TEST_F(TableTabPersistTest, AKeyChangeNeverRedirectsAnotherStatement)
{
    runInSchema(connection, std::array{"CREATE TABLE %1.kc (id numeric PRIMARY KEY, v text)"});
    const QString kc = qualified(QStringLiteral("kc"));
    const QString rowChanged = QStringLiteral(
        "SQL error: a row changed on the server since it was loaded — nothing was persisted");
    const QString movedOnto = QStringLiteral("SQL error: change 1 (changing id of the row with id \"1\", which moves "
                                             "it to id \"2\") gave the key it names to another row — nothing was "
                                             "persisted");
    const QString duplicate = QStringLiteral("SQL error: duplicate key value violates unique constraint");
    const QString cycle = QStringLiteral("SQL error: the staged key changes go round in a circle (\"1\" → \"2\" → "
                                         "\"1\")");
    struct Edit {
        int id;             // the row, by its loaded id; 0 for a new row
        const char *column; // none: stage its deletion
        const char *text = nullptr;
    };
    const struct {
        const char *name;
        QList<Edit> edits;
        const char *elsewhere; // another session, after the rows were shown
        QStringList after;     // the server's rows
        QString refusal;       // none when the persist succeeds
    } cases[] = {
        {"to a free key", {{1, "id", "10"}}, nullptr, {"2|two", "3|three", "10|one"}, {}},
        {"to the key of a row deleted in the same persist",
         {{1, "id", "2"}, {2, nullptr}},
         nullptr,
         {"2|one", "3|three"},
         {}},
        // The edit finds no row: the one the move gave its key is not its to write.
        {"onto a key another session freed, beside an edit of the row that held it",
         {{1, "id", "2"}, {2, "v", "TWO"}},
         "UPDATE %1 SET id = 4 WHERE id = 2",
         {"1|one", "3|three", "4|two"},
         movedOnto},
        // Without the guard the edit would land on the new row.
        {"a new row in a key another session freed, before an edit of the row that held it",
         {{0, "id", "2"}, {2, "v", "TWO"}},
         "DELETE FROM %1 WHERE id = 2",
         {"1|one", "3|three"},
         QStringLiteral("SQL error: change 1 (inserting new row 1 (id \"2\")) gave the key it names to another "
                        "row")},
        {"a chain: 1 to 2, 2 to 3, 3 to 4",
         {{1, "id", "2"}, {2, "id", "3"}, {3, "id", "4"}},
         nullptr,
         {"2|one", "3|two", "4|three"},
         {}},
        {"a chain whose free end another session took",
         {{1, "id", "2"}, {2, "id", "4"}},
         "INSERT INTO %1 VALUES (4, 'four')",
         {"1|one", "2|two", "3|three", "4|four"},
         duplicate},
        {"a chain whose row another session moved away",
         {{1, "id", "2"}, {2, "id", "4"}},
         "UPDATE %1 SET id = 7 WHERE id = 2",
         {"1|one", "3|three", "7|two"},
         rowChanged},
        // 2.0 is the key 2: the change of row 2 runs first and finds no row.
        {"a chain through a key typed in another spelling, whose row another session moved away",
         {{1, "id", "2.0"}, {2, "id", "4"}},
         "UPDATE %1 SET id = 7 WHERE id = 2",
         {"1|one", "3|three", "7|two"},
         rowChanged},
        {"a chain through a key typed in another spelling",
         {{1, "id", "2.0"}, {2, "id", "4"}},
         nullptr,
         {"2.0|one", "3|three", "4|two"},
         {}},
        // Refused before anything is sent, whether the key's check is deferred or not.
        {"a swap, one key typed in another spelling",
         {{1, "id", "2.0"}, {2, "id", "1"}},
         nullptr,
         {"1|one", "2|two", "3|three"},
         cycle},
    };
    const auto fill = [&] {
        await(connection->execute(QStringLiteral("TRUNCATE %1").arg(kc)));
        await(connection->execute(QStringLiteral("INSERT INTO %1 VALUES (1, 'one'), (2, 'two'), (3, 'three')").arg(kc)));
    };
    const auto held = [&] {
        QStringList rows;
        for (const auto &row : rowsOf(connection, QStringLiteral("SELECT id || '|' || v FROM %1 ORDER BY id").arg(kc)))
            rows.append(row[0].displayString());
        return rows;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fill();
        auto store = open("kc", "id");
        for (const Edit &edit : c.edits) {
            if (edit.id == 0) {
                ASSERT_TRUE(store->addInsertRow());
                ASSERT_EQ(store->stageEdit({int(store->pageRowCount())}, QString::fromUtf8(edit.column),
                                           QString::fromUtf8(edit.text)),
                          std::nullopt);
            } else if (edit.column) {
                ASSERT_EQ(store->stageEdit({edit.id - 1}, QString::fromUtf8(edit.column), QString::fromUtf8(edit.text)),
                          std::nullopt);
            } else {
                store->toggleDelete({edit.id - 1});
            }
        }
        if (c.elsewhere) {
            LibpqResult result(PQexec(other.get(), QString::fromUtf8(c.elsewhere).arg(kc).toUtf8().constData()));
            ASSERT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << PQerrorMessage(other.get());
        }
        const bool persisted = await(store->persist());
        EXPECT_EQ(persisted, c.refusal.isEmpty());
        EXPECT_TRUE(store->persistError().value_or(QString()).contains(c.refusal))
            << store->persistError().value_or(QString()).toStdString();
        EXPECT_EQ(held(), c.after);
    }

    // A SQL tab's result edits persist through the same statements.
    fill();
    std::unique_ptr<SQLEditorStore> tab = sqlTab();
    const qint64 id = runForResult(*tab, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(kc));
    ASSERT_EQ(tab->stageResultEdit(id, 0, QStringLiteral("id"), QStringLiteral("2")), std::nullopt);
    ASSERT_EQ(tab->stageResultEdit(id, 1, QStringLiteral("v"), QStringLiteral("TWO")), std::nullopt);
    await(connection->execute(QStringLiteral("UPDATE %1 SET id = 4 WHERE id = 2").arg(kc)));
    EXPECT_FALSE(await(tab->persistResultEdits(id)));
    EXPECT_TRUE(messageLines(*tab).endsWith(movedOnto)) << messageLines(*tab).toStdString();
    EXPECT_EQ(held(), (QStringList{"1|one", "3|three", "4|two"}));
    closeTab(std::move(tab));
}
