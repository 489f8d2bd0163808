// Running statements in a SQL tab against the test PostgreSQL: choosing them, the row cap and
// how a capped statement stops, errors with their highlight, time-out, cancellation, network
// loss and the session limit, the confirmations, history entries, loading more rows and the
// full value of a cell. Column names and error positions are pure and run without a server.

#include "SQLEditorServerTest.h"

#include "core/models/DBError.h"
#include "core/postgres/PostgresDatabaseConnection.h"
#include "core/workspace/ExportStore.h"
#include "support/CatalogShadows.h"
#include "support/LibpqConnection.h"
#include "support/TransferPhasePrinter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <random>

#include <signal.h>

using namespace pelidor;
using namespace pelidor::test;
using namespace std::chrono_literals;

namespace {

using Access = SQLEditorStoreTestAccess;
using Kind = SQLStatementOutcome::Kind;

const QString LostNotice = QStringLiteral(
    "the open transaction was rolled back by the server when the connection was lost");
const QString LostRefusal = QStringLiteral(
    "not run: this tab's transaction was rolled back by the server when the connection was lost; run again to run "
    "outside a transaction");
// A session the program closed itself: the server has not rolled anything back yet.
const QString ClosedNotice = QStringLiteral(
    "the connection was closed: the server rolls the open transaction back once it sees the connection gone");
// The client-side limit of the tests that wait it out. It also bounds each connect of those
// connections, so it leaves room for a TLS connect on a loaded machine in the sanitizer build.
constexpr double ShortTimeLimit = 3.0;
const QString TimedOutText = QStringLiteral("SQL error: statement timed out after 3 s (client-side limit)");

// The lines a store logs while this lives, their times read as "N ms".
class LoggedLines
{
public:
    explicit LoggedLines(SQLEditorStore &store)
        : m_recording(QObject::connect(&store, &SQLEditorStore::messageAppended, &store, [this, &store] {
            static const QRegularExpression time(QStringLiteral(" \u2014 \\d+ ms"));
            lines.append(store.messages().back().text().replace(time, QStringLiteral(" \u2014 N ms")));
        }))
    {}
    ~LoggedLines() { QObject::disconnect(m_recording); }
    LoggedLines(const LoggedLines &) = delete;
    LoggedLines &operator=(const LoggedLines &) = delete;

    QStringList lines;

private:
    QMetaObject::Connection m_recording;
};

TEST(SQLEditorRunValuesTest, DuplicateColumnNamesAreNumbered)
{
    const auto column = [](const char *name) {
        return QueryColumn{.name = QString::fromUtf8(name), .typeName = "int4"};
    };
    const QList<QueryColumn> deduped = SQLEditorStore::dedupedColumns(
        {column("id"), column("id"), column("name"), column("id"), column("id #2")});
    QStringList names;
    for (const QueryColumn &c : deduped) {
        names.append(c.name);
        EXPECT_EQ(c.typeName, QStringLiteral("int4"));
    }
    // A made name may equal another column's; it stays.
    EXPECT_EQ(names, (QStringList{"id", "id #2", "name", "id #3", "id #2"}));
}

TEST(SQLEditorRunValuesTest, TheServersPositionMarksOneTokenInEditorUnits)
{
    // "é" is one unit, "😀" two units but one character for the server.
    const struct {
        const char16_t *text;
        qint64 position;
        std::optional<UTF16Range> expected;
    } cases[] = {
        {u"SELECT foo_bar1 FROM t", 8, UTF16Range{107, 115}},
        {u"SELECT a + b", 10, UTF16Range{109, 110}}, // an operator: that one character
        {u"SELECT a  b", 9, UTF16Range{108, 109}},   // a blank
        {u"SELECT 1", 0, std::nullopt},
        {u"SELECT 1", 9, std::nullopt}, // past the last character
        {u"SELECT 'é😀', frob", 14, UTF16Range{114, 118}},
        {u"SELECT 'é😀', ünïcødé_x", 14, UTF16Range{114, 123}},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const SQLStatement statement{text, UTF16Range{100, 100 + text.size()}};
        EXPECT_EQ(SQLEditorStore::tokenRange(statement, c.position), c.expected)
            << text.toStdString() << " at " << c.position;
    }
}

class SQLEditorRunTest : public SQLEditorServerTest
{
protected:
    SQLEditorRunTest() : SQLEditorServerTest(QStringLiteral("sql run \u00e9 ")) {}

    void SetUp() override
    {
        SQLEditorServerTest::SetUp();
        if (!serverReady())
            return;
        run(observer, QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, note text)").arg(table("t")));
    }

    void fill(const char *name, int rows)
    {
        run(observer, QStringLiteral("INSERT INTO %1 SELECT g, 'row ' || g FROM generate_series(1, %2) g")
                          .arg(table(name))
                          .arg(rows));
    }

    void makeStore(qint64 cap = SQLEditorStore::defaultResultRowCap, std::shared_ptr<DatabaseConnection> parent = {})
    {
        if (!parent)
            parent = connection;
        if (store)
            store->teardown();
        store = std::make_unique<SQLEditorStore>(QStringLiteral("db"), std::make_shared<PostgresSQLDialect>(),
                                                 providerOf(parent), SQLEditorStore::defaultSplitDebounce, cap,
                                                 SQLEditorStore::defaultResultSetLimit,
                                                 SQLEditorStore::defaultMessageLimit,
                                                 SQLEditorStore::defaultTransactionTimeout,
                                                 SQLEditorStore::defaultTransactionWarningLead,
                                                 [this](QueryHistoryEntry entry) { history.append(std::move(entry)); });
    }

    bool idle() const { return !store->isRunning() && !store->isLoadingMore(); }

    // Runs the whole text and waits for the run to end.
    void runAll(const QString &text)
    {
        store->setText(text);
        store->runAll();
        ASSERT_TRUE(waitUntil([&] { return idle(); }, 60s)) << text.toStdString();
    }

    void waitIdle()
    {
        ASSERT_TRUE(waitUntil([&] { return idle(); }, 60s));
    }

    qint64 sessionPID() const { return backendPID(Access::session(*store)); }

    // Whether a session waits for the advisory lock `key` (one the observer holds).
    bool waitsForKey(qint64 key) const
    {
        return scalar(observer,
                      QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = $1 "
                                     "AND NOT granted"),
                      {DBValue::integer(key)})
               == DBValue::integer(1);
    }

    // The COMMIT of a block that wrote into t waits for the advisory lock `key` at a deferred
    // trigger, then fails for a row noted 'fails'.
    void commitWaitsForKey(qint64 key)
    {
        run(observer, QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN PERFORM "
                                     "pg_advisory_xact_lock_shared(%2); IF NEW.note = 'fails' THEN RAISE EXCEPTION "
                                     "'refused at commit'; END IF; RETURN NULL; END$$")
                          .arg(table("at_commit"))
                          .arg(key));
        run(observer, QStringLiteral("CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON %1 DEFERRABLE INITIALLY "
                                     "DEFERRED FOR EACH ROW EXECUTE FUNCTION %2()")
                          .arg(table("t"), table("at_commit")));
    }

    // Starts a run of `sql` as another window over the tab would, its production question left
    // open; returns the answer that lets it go on. The questions of later runs go ahead at once.
    std::function<void()> runHeldByItsQuestion(const QString &sql)
    {
        heldRun = {};
        store->setConfirmMutatingRun([this](qint64, QObject *, std::function<void()> proceed) {
            if (heldRun)
                proceed();
            else
                heldRun = std::move(proceed);
        });
        store->setText(sql);
        store->runAll();
        if (!heldRun)
            ADD_FAILURE() << "no production question held the run of " << sql.toStdString();
        return std::exchange(heldRun, [] {});
    }

    // Cancels a statement of the open block once it has ended on the server, before the store
    // learns of its end: the statement waits for a key the test holds; from its release on, the
    // test holds the GUI thread (no event loop) until the server has run the statement.
    void cancelOnceEndedInTheBlock()
    {
        const qint64 pid = sessionPID();
        const LibpqConnection plain = connectLibpqAs(pg, pg.tlsPort, "require", pg.user, pg.password, pg.database);
        const auto ask = [&](const QByteArray &sql) {
            const LibpqResult result(PQexec(plain.get(), sql.constData()));
            return PQntuples(result.get()) == 1 ? QString::fromUtf8(PQgetvalue(result.get(), 0, 0)) : QString();
        };
        const qint64 key = PQbackendPID(plain.get());
        ask("SELECT pg_advisory_lock(" + QByteArray::number(key) + ")");
        store->setText(QStringLiteral("SELECT pg_advisory_xact_lock(%1) AS marker").arg(key));
        store->runAll();
        ASSERT_TRUE(eventually([&] { return waitsForKey(key); }));
        ask("SELECT pg_advisory_unlock(" + QByteArray::number(key) + ")");
        const QDeadlineTimer deadline(std::chrono::seconds(60));
        QString seen;
        while ((seen = ask("SELECT state FROM pg_stat_activity WHERE pid = " + QByteArray::number(pid)))
               != QStringLiteral("idle in transaction"))
            ASSERT_FALSE(deadline.hasExpired()) << seen.toStdString();
        ASSERT_TRUE(store->isRunning());
        store->cancel();
    }

    QList<QueryHistoryEntry> history;
    std::function<void()> heldRun;
};

TEST_F(SQLEditorRunTest, TheCaretRunsItsStatementAndASelectionItsOwnStatements)
{
    makeStore();
    // Three statements; each marks itself in the results by its value.
    const QString text = QStringLiteral("SELECT 1 AS a;\nSELECT 2 AS b;\nSELECT 3 AS c");
    store->setText(text);
    store->setSelectedRange({17, 17}); // inside "SELECT 2"
    store->runCurrent();
    waitIdle();
    ASSERT_EQ(store->results().size(), 1);
    EXPECT_EQ(store->results()[0].columns[0].name, QStringLiteral("b"));
    ASSERT_EQ(store->messages().size(), 1);
    EXPECT_EQ(store->messages()[0].statementRange, (UTF16Range{15, 28}));

    // From the second statement to past the end of the text.
    store->setSelectedRange({15, 400});
    store->runCurrent();
    waitIdle();
    ASSERT_EQ(store->results().size(), 2);
    EXPECT_EQ(store->results()[1].columns[0].name, QStringLiteral("c"));
    ASSERT_EQ(store->messages().size(), 2);
    EXPECT_EQ(store->messages()[0].statementRange, (UTF16Range{15, 28}));
    EXPECT_EQ(store->messages()[1].statementRange, (UTF16Range{30, 43}));
    EXPECT_EQ(history.size(), 3);

    // A selection of blanks and a comment runs nothing and changes nothing.
    store->setText(QStringLiteral("SELECT 1;  -- nothing\n"));
    store->setSelectedRange({9, 21});
    const auto before = store->messages();
    store->runCurrent();
    EXPECT_FALSE(store->isRunning());
    EXPECT_EQ(store->messages(), before);
}

TEST_F(SQLEditorRunTest, RunAllStopsAtTheFirstErrorAndMarksItsToken)
{
    makeStore();
    runAll(QStringLiteral("INSERT INTO %1 VALUES (1, 'x');\n-- é😀\nSELECT 'é😀', nosuchcolumn FROM %1;\n"
                          "INSERT INTO %1 VALUES (2, 'y')")
               .arg(table("t")));
    EXPECT_EQ(rowCount("t"), 1); // the third was not sent
    const QStringList texts = messageTexts(*store);
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("INSERT 0 1 \u2014 ")));
    EXPECT_EQ(texts[1], QStringLiteral("SQL error: column \"nosuchcolumn\" does not exist"));

    const QString text = store->text();
    const qsizetype statementStart = text.indexOf(QStringLiteral("-- é"));
    const qsizetype token = text.indexOf(QStringLiteral("nosuchcolumn"));
    ASSERT_TRUE(store->errorHighlight().has_value());
    EXPECT_EQ(store->errorHighlight()->statementRange.lowerBound, statementStart);
    EXPECT_EQ(store->errorHighlight()->tokenRange, (UTF16Range{token, token + 12}));
    EXPECT_EQ(store->messages()[1].statementRange, store->errorHighlight()->statementRange);

    ASSERT_EQ(history.size(), 2);
    EXPECT_FALSE(history[0].isError);
    EXPECT_EQ(history[0].rowCount, 1); // as the server counted it
    EXPECT_TRUE(history[1].isError);
    EXPECT_EQ(history[1].sql, text.mid(statementStart, text.indexOf(';', statementStart) - statementStart));
    EXPECT_EQ(history[1].database, QStringLiteral("db"));
}

TEST_F(SQLEditorRunTest, TheRowCapKeepsTheCapAndMarksMore)
{
    const struct {
        qint64 cap;
        const char *sql;
        qint64 rows;
        bool hasMore;
        const char *line;
    } cases[] = {
        {5, "SELECT generate_series(1, 6) AS g", 5, true, "5+ rows"},
        {5, "SELECT generate_series(1, 5) AS g", 5, false, "5 rows"},
        {0, "SELECT generate_series(1, 2) AS g", 0, true, "0+ rows"},
        {5, "SELECT", 0, false, "SELECT 1"}, // a row of no columns: nothing to show
        {5, "UPDATE %1 SET note = note", 0, false, "UPDATE 0"},
        {5, "CREATE TABLE %1_more (id int)", 0, false, "OK"},
    };
    for (const auto &c : cases) {
        makeStore(c.cap);
        runAll(QString::fromUtf8(c.sql).arg(table("t")));
        ASSERT_EQ(store->messages().size(), 1) << c.sql;
        EXPECT_TRUE(store->messages()[0].text().startsWith(QString::fromUtf8(c.line)))
            << c.sql << ": " << store->messages()[0].text().toStdString();
        if (store->results().isEmpty()) {
            EXPECT_EQ(c.rows, 0) << c.sql;
            continue;
        }
        const SQLResultSet &set = store->results()[0];
        EXPECT_EQ(set.rows.size(), c.rows) << c.sql;
        EXPECT_EQ(set.hasMore, c.hasMore) << c.sql;
        EXPECT_EQ(history.back().rowCount, c.rows) << c.sql;
        store->teardown();
    }
}

// A capped query over a result that would take many minutes to read to its end.
TEST_F(SQLEditorRunTest, ACappedQueryLeavesTheSessionFreeAndAnOpenTransactionUsable)
{
    makeStore(500);
    const QString endless = QStringLiteral("SELECT generate_series(1, 1000000000) AS g");
    runAll(endless + QStringLiteral(";\nSELECT 2 AS next"));
    EXPECT_EQ(messageTexts(*store).size(), 2);
    ASSERT_EQ(store->results().size(), 2);
    EXPECT_EQ(store->results()[0].rows.size(), 500);
    EXPECT_TRUE(store->results()[0].hasMore);

    // Inside a transaction block: twice, so the first reading left nothing behind.
    runAll(QStringLiteral("BEGIN;\nINSERT INTO %1 VALUES (1, 'kept');\n%2;\n%2;\nSELECT 3;\nCOMMIT")
               .arg(table("t"), endless));
    const QStringList texts = messageTexts(*store);
    ASSERT_EQ(texts.size(), 6) << texts.join('|').toStdString();
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("500+ rows"))) << texts[2].toStdString();
    EXPECT_TRUE(texts[3].startsWith(QStringLiteral("500+ rows"))) << texts[3].toStdString();
    EXPECT_EQ(store->results()[1].rows.front().front(), GridCell::make(DBValue::integer(1), 1024, 512));
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_EQ(rowCount("t"), 1);

    // A statement that changes data is read to its end: every row is deleted.
    fill("t", 0);
    run(observer, QStringLiteral("INSERT INTO %1 SELECT g FROM generate_series(2, 40) g").arg(table("t")));
    makeStore(5);
    runAll(QStringLiteral("DELETE FROM %1 RETURNING id").arg(table("t")));
    EXPECT_EQ(messageTexts(*store), QStringList{store->messages()[0].text()});
    EXPECT_TRUE(store->messages()[0].text().startsWith(QStringLiteral("5 of 40 rows")))
        << store->messages()[0].text().toStdString();
    EXPECT_EQ(rowCount("t"), 0);
}

TEST_F(SQLEditorRunTest, AReadCostsTheRoundTripsOfItsDescriptionAndItsRowsAndATablesRowsOneMore)
{
    // Counted by the tab's session as it sends (each time nothing it sent is still to be
    // answered): a read's judgment goes with its description, the query (through a cursor in a
    // block) in the next round trip; a table's rows add the description of the table and the
    // trace of its reads, in one more. Over the cap too, and in a block as outside one.
    fill("t", 10);
    makeStore(5);
    runAll(QStringLiteral("SELECT 1")); // the lease and the session's first reads
    const auto session = std::dynamic_pointer_cast<PostgresDatabaseConnection>(Access::session(*store));
    ASSERT_TRUE(session);
    const struct {
        const char *sql;
        quint64 roundTrips;
        bool editable = false;
    } cases[] = {
        {"SELECT 1", 2},
        {"SELECT g FROM generate_series(1, 100000) g", 2},
        {"SELECT * FROM %1", 3, true},
    };
    for (const bool inBlock : {false, true}) {
        if (inBlock)
            runAll(QStringLiteral("BEGIN"));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.sql) + (inBlock ? " in a block" : ""));
            for (int time = 0; time < 2; ++time) {
                const quint64 before = session->roundTrips();
                runAll(QString::fromUtf8(c.sql).arg(table("t")));
                EXPECT_EQ(session->roundTrips() - before, c.roundTrips) << messageTexts(*store).join('|').toStdString();
                ASSERT_EQ(store->results().size(), 1);
                EXPECT_EQ(store->results().front().editability->isEditable(), c.editable);
            }
        }
        EXPECT_EQ(store->transactionState(), inBlock ? TransactionState::Active : TransactionState::Idle);
    }
    runAll(QStringLiteral("ROLLBACK"));
}

TEST_F(SQLEditorRunTest, ACancelWhileTheJudgmentWaitsForALockLeavesTheStatementUnrunAndTheBlockAsItWas)
{
    // The statement is parsed and judged under the judgment's guard: what waits for the lock
    // another session holds is the guard's, and a Cancel reaches it only.
    run(observer,
        QStringLiteral("CREATE FUNCTION %1() RETURNS int LANGUAGE sql AS 'INSERT INTO %2 VALUES (99, ''ran'') "
                       "RETURNING id'")
            .arg(table("writes"), table("t")));
    run(observer, QStringLiteral("CREATE TABLE %1 (note text)").arg(table("mine")));
    const std::shared_ptr<DatabaseConnection> locker = connectUser(pg);
    for (const bool inBlock : {false, true}) {
        SCOPED_TRACE(inBlock ? "in a block" : "outside a block");
        makeStore();
        runAll(inBlock ? QStringLiteral("BEGIN; INSERT INTO %1 VALUES ('mine')").arg(table("mine"))
                       : QStringLiteral("SELECT 1"));
        const qint64 pid = sessionPID();
        run(locker, QStringLiteral("BEGIN"));
        run(locker, QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(table("t")));
        store->setText(QStringLiteral("SELECT %1(), * FROM %2").arg(table("writes"), table("t")));
        store->runAll();
        ASSERT_TRUE(eventually([&] {
            return scalar(observer, QStringLiteral("SELECT wait_event_type FROM pg_stat_activity WHERE pid = $1"),
                          {DBValue::integer(pid)})
                   == DBValue::string(QStringLiteral("Lock"));
        }));
        store->cancel();
        waitIdle();
        // It stops waiting while the other session still holds the lock.
        EXPECT_TRUE(eventually([&] {
            return scalar(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1"),
                          {DBValue::integer(pid)})
                   != DBValue::string(QStringLiteral("active"));
        }));
        run(locker, QStringLiteral("ROLLBACK"));
        // Said once the statement's end is known: it never ran.
        EXPECT_TRUE(eventually([&] { return messageTexts(*store) == QStringList{QStringLiteral("cancelled")}; }))
            << messageTexts(*store).join('|').toStdString();
        EXPECT_TRUE(eventually([&] {
            return store->transactionState() == (inBlock ? TransactionState::Active : TransactionState::Idle);
        }));
        runAll(QStringLiteral("SELECT (SELECT count(*) FROM %1), (SELECT count(*) FROM %2)")
                   .arg(table("t"), table("mine")));
        ASSERT_EQ(store->results().size(), 1);
        EXPECT_EQ(store->results().front().rows.front()[0].value, DBValue::integer(0));
        EXPECT_EQ(store->results().front().rows.front()[1].value, DBValue::integer(inBlock ? 1 : 0));
        if (inBlock)
            runAll(QStringLiteral("ROLLBACK"));
    }
    await(locker->close());
}

TEST_F(SQLEditorRunTest, AnErrorInsideATransactionFailsItAndAnErrorWhileIdleLeavesItIdle)
{
    makeStore();
    runAll(QStringLiteral("SELECT 1/0"));
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_EQ(store->errorHighlight()->tokenRange, std::nullopt);
    runAll(QStringLiteral("BEGIN; SELECT 1/0"));
    EXPECT_EQ(store->transactionState(), TransactionState::Failed);
    runAll(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
}

TEST_F(SQLEditorRunTest, AStatementThatEndsTheBlockEndsItAlsoWhenItFails)
{
    run(observer, QStringLiteral("CREATE TABLE %1 (id int UNIQUE DEFERRABLE INITIALLY DEFERRED)").arg(table("d")));
    // Unique per process: a prepared transaction's name is the whole cluster's.
    const QString gid = QStringLiteral("'pelidor run %1'").arg(std::random_device()());
    struct Case {
        QString script;
        TransactionState after;
    };
    const Case cases[] = {
        // The test server may refuse prepared transactions: either way the block is over.
        {QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1); PREPARE TRANSACTION %2").arg(table("t"), gid),
         TransactionState::Idle},
        // The deferred check fails at COMMIT, which rolls back.
        {QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1), (1); COMMIT").arg(table("d")), TransactionState::Idle},
        // Not parsed, so never run: the transaction is aborted and still open.
        {QStringLiteral("BEGIN; PREPARE TRANSACTION unquoted"), TransactionState::Failed},
        {QStringLiteral("BEGIN; COMMIT now"), TransactionState::Failed},
    };
    makeStore(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        runAll(c.script);
        EXPECT_EQ(store->transactionState(), c.after) << messageTexts(*store).join('|').toStdString();
        if (c.after == TransactionState::Failed)
            runAll(QStringLiteral("ROLLBACK"));
        // The store and the server agree: a capped query outside a block is cancelled, inside
        // one read through a cursor, and either fails if they disagree.
        runAll(QStringLiteral("SELECT generate_series(1, 1000000000) AS g"));
        EXPECT_EQ(messageTexts(*store).size(), 1) << messageTexts(*store).join('|').toStdString();
        EXPECT_TRUE(messageTexts(*store).value(0).startsWith(QStringLiteral("5+ rows")))
            << messageTexts(*store).join('|').toStdString();
        EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    }
    // Where the server took the PREPARE TRANSACTION, the row waits on the prepared transaction.
    if (scalar(observer, QStringLiteral("SELECT count(*) FROM pg_prepared_xacts WHERE gid = %1").arg(gid)).intValue()
        > 0)
        run(observer, QStringLiteral("ROLLBACK PREPARED %1").arg(gid));
    EXPECT_EQ(rowCount("t"), 0);
    EXPECT_EQ(rowCount("d"), 0);
}

TEST_F(SQLEditorRunTest, CancellingAStatementInsideATransactionFailsTheTransactionAtOnce)
{
    makeStore();
    runAll(QStringLiteral("BEGIN; SELECT pg_backend_pid()"));
    ASSERT_EQ(store->transactionState(), TransactionState::Active);
    const qint64 pid = store->results()[0].rows[0][0].value.intValue();
    store->setText(QStringLiteral("SELECT pg_sleep(60)"));
    store->runAll();
    ASSERT_TRUE(eventually(
        [&] {
            return scalar(observer, QStringLiteral("SELECT wait_event FROM pg_stat_activity WHERE pid = $1"),
                          {DBValue::integer(pid)})
                   == DBValue::string(QStringLiteral("PgSleep"));
        },
        60'000));
    store->cancel();
    EXPECT_EQ(store->transactionState(), TransactionState::Failed);

    // The server agrees: the transaction is aborted until it is rolled back.
    waitIdle();
    runAll(QStringLiteral("SELECT 1"));
    EXPECT_TRUE(messageTexts(*store).value(0).contains(QStringLiteral("current transaction is aborted")))
        << messageTexts(*store).join('|').toStdString();
    EXPECT_EQ(store->transactionState(), TransactionState::Failed);
    runAll(QStringLiteral("ROLLBACK; SELECT 2"));
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_EQ(messageTexts(*store).size(), 2);
}

TEST_F(SQLEditorRunTest, CancelGivesOneLineAndTheNextRunUsesTheSameSession)
{
    makeStore();
    runAll(QStringLiteral("SELECT pg_backend_pid()"));
    const qint64 pid = store->results()[0].rows[0][0].value.intValue();
    store->setText(QStringLiteral("SELECT pg_sleep(60)"));
    store->runAll();
    ASSERT_TRUE(eventually(
        [&] {
            return scalar(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1"),
                          {DBValue::integer(pid)})
                   == DBValue::string(QStringLiteral("active"));
        },
        60'000));
    // A second request while it runs does nothing at all.
    store->runCurrent();
    EXPECT_TRUE(store->messages().isEmpty());

    store->cancel();
    EXPECT_FALSE(store->isRunning());
    // Not confirmed until the server's answer: the statement's cancellation.
    EXPECT_EQ(messageTexts(*store),
              QStringList{QStringLiteral("cancel not confirmed \u2014 whether the statement ran is not known")});
    EXPECT_TRUE(eventually([&] { return messageTexts(*store) == QStringList{QStringLiteral("cancelled")}; }));
    // The server ends the statement; the run reports nothing of it.
    ASSERT_TRUE(eventually(
        [&] {
            return scalar(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1"),
                          {DBValue::integer(pid)})
                   == DBValue::string(QStringLiteral("idle"));
        },
        60'000));
    spin(100ms);
    EXPECT_EQ(messageTexts(*store), QStringList{QStringLiteral("cancelled")});
    EXPECT_FALSE(store->errorHighlight().has_value());
    EXPECT_EQ(history.size(), 1);

    runAll(QStringLiteral("SELECT pg_backend_pid()"));
    EXPECT_EQ(messageTexts(*store).size(), 1);
    EXPECT_EQ(store->results()[0].rows[0][0].value.intValue(), pid);
}

TEST_F(SQLEditorRunTest, TimeOutNetworkLossAndTheSessionLimit)
{
    // The client-side time-out.
    ConnectionTuning tuning = quietTuning();
    tuning.queryTimeout = ShortTimeLimit;
    const auto timed = connectUser(pg, tuning);
    makeStore(500, timed);
    runAll(QStringLiteral("SELECT pg_sleep(30)"));
    EXPECT_EQ(messageTexts(*store), QStringList{TimedOutText});
    EXPECT_EQ(store->errorHighlight()->tokenRange, std::nullopt);
    store->teardown();
    EXPECT_TRUE(eventually([&] { return timed->leasedSessionCount() == 0; }, 30'000));
    await(timed->close());

    // The backend goes away between statements: its loss is noticed and the session dropped
    // without a statement to fail, and the next run leases anew.
    makeStore();
    runAll(QStringLiteral("SELECT 1"));
    const qint64 pid = sessionPID();
    run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    ASSERT_TRUE(eventually([&] { return Access::session(*store) == nullptr; }));
    runAll(QStringLiteral("SELECT 3"));
    EXPECT_EQ(messageTexts(*store).size(), 1);
    EXPECT_TRUE(store->messages()[0].text().startsWith(QStringLiteral("1 row")));
    EXPECT_NE(sessionPID(), pid);
    store->teardown();

    // Every session of the connection in use.
    ConnectionTuning single = quietTuning();
    single.maxSessions = 1;
    const auto limited = connectUser(pg, single);
    const auto taken = await(limited->leaseSession());
    makeStore(500, limited);
    const qsizetype entries = history.size();
    runAll(QStringLiteral("SELECT 1"));
    EXPECT_EQ(messageTexts(*store),
              QStringList{QStringLiteral("network error: reached the maximum of 1 concurrent SQL sessions for this "
                                         "connection")});
    EXPECT_EQ(store->messages()[0].statementRange, std::nullopt);
    EXPECT_EQ(history.size(), entries);
    store->teardown();
    store.reset();
    await(limited->releaseSession(taken));
    await(limited->close());
}

TEST_F(SQLEditorRunTest, ALostSessionEndsTheOpenTransaction)
{
    // The backend is terminated while the tab's transaction is open: noticed at once.
    makeStore();
    runAll(QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1, 'lost')").arg(table("t")));
    ASSERT_EQ(store->transactionState(), TransactionState::Active);
    const qint64 pid = sessionPID();
    run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    ASSERT_TRUE(eventually([&] { return store->transactionState() == TransactionState::Idle; }));
    EXPECT_EQ(messageTexts(*store).back(), LostNotice);
    EXPECT_TRUE(store->transactionLost());
    EXPECT_TRUE(store->lostTransactionRolledBack());
    EXPECT_EQ(Access::session(*store), nullptr);
    // The next statement would be committed on its own on a new session: it is refused once,
    // with the reason, and runs when run again.
    const QString kept = QStringLiteral("INSERT INTO %1 VALUES (2, 'kept')").arg(table("t"));
    runAll(kept);
    EXPECT_EQ(messageTexts(*store), QStringList{LostRefusal});
    EXPECT_FALSE(store->transactionLost());
    EXPECT_EQ(Access::session(*store), nullptr);
    runAll(kept);
    EXPECT_TRUE(messageTexts(*store).value(0).startsWith(QStringLiteral("INSERT 0 1")))
        << messageTexts(*store).join('|').toStdString();
    EXPECT_NE(sessionPID(), pid);
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_EQ(scalar(observer, QStringLiteral("SELECT string_agg(note, ',') FROM %1").arg(table("t"))),
              DBValue::string(QStringLiteral("kept")));

    // A frozen backend: the statement times out and the driver closes the session, which goes
    // like one lost to a network error; the backend still holds the block until it sees it gone.
    ConnectionTuning tuning = quietTuning();
    tuning.queryTimeout = ShortTimeLimit;
    const auto timed = connectUser(pg, tuning);
    makeStore(500, timed);
    runAll(QStringLiteral("BEGIN; SELECT 1"));
    const qint64 frozen = sessionPID();
    ASSERT_EQ(::kill(pid_t(frozen), SIGSTOP), 0);
    const auto thaw = qScopeGuard([frozen] { ::kill(pid_t(frozen), SIGCONT); });
    runAll(QStringLiteral("SELECT 2"));
    // The loss may be reported before the statement's end is read: the two lines in either order.
    QStringList lines = messageTexts(*store);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{TimedOutText, ClosedNotice}));
    EXPECT_EQ(scalar(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1"),
                     {DBValue::integer(frozen)}),
              DBValue::string(QStringLiteral("idle in transaction")));
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_EQ(Access::session(*store), nullptr);
    EXPECT_FALSE(store->lostTransactionRolledBack());
    runAll(QStringLiteral("SELECT 4"));
    EXPECT_EQ(messageTexts(*store),
              QStringList{QStringLiteral("not run: this tab's transaction was lost when the connection was closed (the "
                                         "server rolls it back once it sees the connection gone); run again to run "
                                         "outside a transaction")});
    // A run that begins a transaction of its own is not refused.
    runAll(QStringLiteral("BEGIN; SELECT 3"));
    EXPECT_EQ(messageTexts(*store).size(), 2);
    EXPECT_TRUE(messageTexts(*store).value(1).startsWith(QStringLiteral("1 row")))
        << messageTexts(*store).join('|').toStdString();
    EXPECT_EQ(store->transactionState(), TransactionState::Active);
    EXPECT_NE(sessionPID(), frozen);
    store->teardown();
    EXPECT_TRUE(eventually([&] { return timed->leasedSessionCount() == 0; }, 30'000));
    await(timed->close());
}

TEST_F(SQLEditorRunTest, ATransactionLostWhileAQuestionIsOpenRefusesTheRunOnceWhenTheAnswerComes)
{
    // A question stands between the command and the run, and the server ends the tab's backend
    // while it is open: going ahead commits nothing on its own on a new session. The run is
    // refused once with the reason, as when the loss comes first (before any further question),
    // and runs when run again.
    const struct {
        const char *name;
        bool production;
        bool stagedEdits;
        QStringList asked;
    } cases[] = {
        {"the production question", true, false, {"production 1"}},
        {"the discard question", false, true, {"discard 1"}},
        {"the discard question on production", true, true, {"discard 1"}},
    };
    const QString insert = QStringLiteral("INSERT INTO %1 VALUES (2, 'after')").arg(table("t"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run(observer, QStringLiteral("DELETE FROM %1").arg(table("t")));
        makeStore();
        QStringList asked;
        bool holding = false;
        std::function<void()> held;
        const auto question = [&](QString name) {
            return [&, name](qint64 count, QObject *, std::function<void()> proceed) {
                asked.append(name + QLatin1Char(' ') + QString::number(count));
                if (holding)
                    held = std::move(proceed);
                else
                    proceed();
            };
        };
        store->setConfirmDiscardResults(question(QStringLiteral("discard")));
        if (c.production)
            store->setConfirmMutatingRun(question(QStringLiteral("production")));
        runAll(QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1, 'inside'); SELECT id, note FROM %1").arg(table("t")));
        ASSERT_EQ(store->transactionState(), TransactionState::Active);
        if (c.stagedEdits) {
            StagedEditSet edits;
            edits.stageDelete(PrimaryKeyValue{{DBValue::integer(1)}});
            Access::stageEdits(*store, store->results().constLast().id, edits);
        }

        asked.clear();
        holding = true;
        store->setText(insert);
        store->runAll();
        ASSERT_TRUE(held);
        run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(sessionPID()));
        ASSERT_TRUE(eventually([&] { return store->transactionLost(); }));
        std::exchange(held, {})(); // the user goes ahead
        waitIdle();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(messageTexts(*store), QStringList{LostRefusal});
        EXPECT_FALSE(store->transactionLost());
        EXPECT_FALSE(store->hasResultEdits());
        EXPECT_EQ(Access::session(*store), nullptr);
        EXPECT_EQ(rowCount("t"), 0);

        holding = false;
        runAll(insert);
        EXPECT_TRUE(messageTexts(*store).value(0).startsWith(QStringLiteral("INSERT 0 1")))
            << messageTexts(*store).join('|').toStdString();
        EXPECT_EQ(rowCount("t"), 1);
    }
}

TEST_F(SQLEditorRunTest, ARunChosenInATransactionRunsInItOrNotAtAllWhateverOtherRunsDidMeanwhile)
{
    // The production question stands between Run and the run of an INSERT. While it is open the
    // transaction the run was chosen in may end, and other runs (another window over the tab)
    // come and go. The answer runs the INSERT in that transaction, or refuses it with how the
    // transaction ended, never on its own. A run chosen outside a transaction runs outside one,
    // or is refused when one was begun meanwhile.
    const QString refusedBecause = QStringLiteral("not run: this tab's transaction %1; run again to run %2");
    const QString outside = QStringLiteral("outside a transaction");
    const QString select = QStringLiteral("SELECT 42");
    const auto runNow = [&](const QString &sql) {
        store->setText(sql);
        store->runAll();
        waitIdle();
    };
    const struct {
        const char *name;
        bool inTransaction; // a BEGIN and an INSERT of row 1 before Run
        std::function<void()> meanwhile;
        QString line; // the refusal; empty when the INSERT runs
        qint64 rowsSeen;
        TransactionState after;
    } cases[] = {
        {"the server ends the backend, and another run takes the one refusal and runs after it", true,
         [&] {
             run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(sessionPID()));
             ASSERT_TRUE(eventually([&] { return store->transactionLost(); }));
             runNow(select);
             EXPECT_EQ(messageTexts(*store), QStringList{LostRefusal});
             runNow(select);
             EXPECT_TRUE(messageTexts(*store).value(0).startsWith(QStringLiteral("1 row")));
         },
         LostRefusal, 0, TransactionState::Idle},
        {"rolled back from the toolbar", true,
         [&] {
             const qsizetype lines = store->messages().size();
             store->rollback();
             ASSERT_TRUE(eventually([&] { return store->messages().size() > lines; }));
         },
         refusedBecause.arg(QStringLiteral("was rolled back"), outside), 0, TransactionState::Idle},
        {"committed by another run", true, [&] { runNow(QStringLiteral("COMMIT")); },
         refusedBecause.arg(QStringLiteral("was committed"), outside), 1, TransactionState::Idle},
        {"committed by another run that opens the next one", true, [&] { runNow(QStringLiteral("COMMIT AND CHAIN")); },
         refusedBecause.arg(QStringLiteral("was committed"), QStringLiteral("in the transaction open now")), 1,
         TransactionState::Active},
        {"given back on a disconnect, and begun again by another run", true,
         [&] {
             store->endSession();
             runNow(QStringLiteral("BEGIN"));
         },
         refusedBecause.arg(QStringLiteral("was lost when the connection was disconnected (the server rolls it back "
                                           "once it sees the connection gone)"),
                            QStringLiteral("in the transaction open now")),
         0, TransactionState::Active},
        {"still open after another run in it", true, [&] { runNow(select); }, {}, 0, TransactionState::Active},
        // The server keeps the block open after a savepoint's rollback, however it is spelled.
        {"still open after savepoints rolled back",
         true,
         [&] {
             runNow(QStringLiteral("SAVEPOINT a; ROLLBACK WORK TO SAVEPOINT a; /* c */ rollback\ntransaction to a; "
                                   "RELEASE a"));
         },
         {},
         0,
         TransactionState::Active},
        // A failed block is rolled back by its COMMIT.
        {"failed, then committed by another run", true,
         [&] {
             runNow(QStringLiteral("SELECT 1/0"));
             runNow(QStringLiteral("COMMIT"));
         },
         refusedBecause.arg(QStringLiteral("was rolled back"), outside), 0, TransactionState::Idle},
        // A COMMIT that fails at a deferred check rolls the block back.
        {"committed by another run, failing at a deferred check", true,
         [&] {
             runNow(QStringLiteral("CREATE TEMP TABLE d (id int UNIQUE DEFERRABLE INITIALLY DEFERRED); "
                                   "INSERT INTO d VALUES (1), (1)"));
             runNow(QStringLiteral("COMMIT"));
         },
         refusedBecause.arg(QStringLiteral("was rolled back"), outside), 0, TransactionState::Idle},
        {"failed, then committed from the toolbar", true,
         [&] {
             runNow(QStringLiteral("SELECT 1/0"));
             const qsizetype lines = store->messages().size();
             store->commit();
             ASSERT_TRUE(eventually([&] { return store->messages().size() > lines; }));
         },
         refusedBecause.arg(QStringLiteral("was rolled back"), outside), 0, TransactionState::Idle},
        {"none open when chosen, one begun by another run", false, [&] { runNow(QStringLiteral("BEGIN")); },
         QStringLiteral("not run: a transaction was begun in this tab meanwhile; run again to run in the transaction "
                        "open now"),
         0, TransactionState::Active},
        {"none open when chosen, one begun and lost meanwhile",
         false,
         [&] {
             runNow(QStringLiteral("BEGIN"));
             run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(sessionPID()));
             ASSERT_TRUE(eventually([&] { return store->transactionLost(); }));
         },
         {},
         1,
         TransactionState::Idle},
        {"none open when chosen, the session lost meanwhile",
         false,
         [&] {
             run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(sessionPID()));
             ASSERT_TRUE(eventually([&] { return Access::session(*store) == nullptr; }));
         },
         {},
         1,
         TransactionState::Idle},
    };
    const QString insert = QStringLiteral("INSERT INTO %1 VALUES (2, 'chosen')").arg(table("t"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run(observer, QStringLiteral("DELETE FROM %1").arg(table("t")));
        makeStore();
        runNow(c.inTransaction ? QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1, 'inside')").arg(table("t")) : select);
        const std::function<void()> answer = runHeldByItsQuestion(insert);
        c.meanwhile();
        waitIdle();
        answer();
        waitIdle();
        if (c.line.isEmpty())
            EXPECT_TRUE(messageTexts(*store).value(0).startsWith(QStringLiteral("INSERT 0 1")))
                << messageTexts(*store).join('|').toStdString();
        else
            EXPECT_EQ(messageTexts(*store), QStringList{c.line});
        EXPECT_FALSE(store->transactionLost());
        EXPECT_EQ(store->transactionState(), c.after);
        EXPECT_EQ(rowCount("t"), c.rowsSeen);
        if (c.after == TransactionState::Active) {
            // Committed now, the INSERT was in the transaction, or nowhere.
            runNow(QStringLiteral("COMMIT"));
            EXPECT_EQ(rowCount("t"), c.rowsSeen + (c.line.isEmpty() ? 2 : 0));
        }
    }
}

TEST_F(SQLEditorRunTest, EveryWayABlockEndsIsToldAsTheServerEndedIt)
{
    // A transaction block, healthy or failed, is ended in each way a tab or the server can end
    // it, while a run chosen in it waits on the production question (another window). The
    // ending's own line, the waiting run's refusal and the tab's state say what the server did:
    // its command tag or error, its session's state, what the table holds afterwards.
    run(observer, QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY)").arg(table("par")));
    run(observer, QStringLiteral("CREATE TABLE %1 (p int REFERENCES %2 DEFERRABLE INITIALLY DEFERRED)")
                      .arg(table("chi"), table("par")));
    // The test services refuse prepared transactions; a server that takes them prepares one.
    const bool preparing = scalar(observer, QStringLiteral("SHOW max_prepared_transactions")).displayString() != "0";
    const QString gid = QStringLiteral("'pelidor ends %1'").arg(std::random_device()());
    const QString insert = QStringLiteral("INSERT INTO %1 VALUES (1, 'tab')").arg(table("t"));
    const QString deferredCheck = insert + QStringLiteral("; INSERT INTO %1 VALUES (99)").arg(table("chi"));
    // Write skew with the observer: each reads what the other writes, the observer commits first.
    const QString serializable = QStringLiteral("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT count(*) FROM %1 WHERE "
                                                "note = 'observer'; ")
                                     .arg(table("t"))
                                 + insert;
    const auto observerCommitsFirst = [&] {
        for (const QString &sql :
             {QStringLiteral("BEGIN ISOLATION LEVEL SERIALIZABLE"),
              QStringLiteral("SELECT count(*) FROM %1 WHERE note = 'tab'").arg(table("t")),
              QStringLiteral("INSERT INTO %1 VALUES (2, 'observer')").arg(table("t")), QStringLiteral("COMMIT")})
            run(observer, sql);
    };
    const auto runNow = [&](const QString &sql) {
        store->setText(sql);
        store->runAll();
        waitIdle();
    };
    qint64 pid = 0; // the tab's session
    // What the tab and the server show after the end, in a healthy and in a failed block.
    struct Outcome {
        QString line; // the ending's own line, its time as N
        QString ending;
        qint64 tabRows;
    };
    const QString ok = QStringLiteral("OK \u2014 N ms");
    const QString rolled = QStringLiteral("was rolled back");
    const Outcome commits{ok, QStringLiteral("was committed"), 1};
    const Outcome rollsBack{ok, rolled, 0};
    const auto rolledBackInstead = [&](const char *meant) {
        return Outcome{QStringLiteral("ROLLBACK \u2014 N ms: the failed transaction was rolled back, not %1").arg(meant),
                       rolled, 0};
    };
    const Outcome failedCommit = rolledBackInstead("committed");
    const auto failsRollingBack = [&](const char *error) {
        return Outcome{QStringLiteral("SQL error: %1 \u2014 the transaction was rolled back").arg(error), rolled, 0};
    };
    const Outcome keyError = failsRollingBack(
        "insert or update on table \"chi\" violates foreign key constraint \"chi_p_fkey\"");
    const Outcome serializationError = failsRollingBack(
        "could not serialize access due to read/write dependencies among transactions");
    const Outcome lost{LostNotice, QStringLiteral("was rolled back by the server when the connection was lost"), 0};
    const auto typed = [&](const QString &sql) { return std::function<void()>([&, sql] { runNow(sql); }); };
    const auto commit = [&] { store->commit(); };
    const auto idle = TransactionState::Idle;
    const auto chained = TransactionState::Active;
    const struct {
        const char *name;
        QString block; // after BEGIN, unless it begins a block of its own
        std::function<void()> end;
        Outcome healthy, failed;
        TransactionState after = TransactionState::Idle;
        bool sessionGone = false;
    } cases[] = {
        {"the toolbar's Commit", insert, commit, commits, failedCommit},
        {"the toolbar's Rollback", insert, [&] { store->rollback(); }, rollsBack, rollsBack},
        {"COMMIT", insert, typed("COMMIT"), commits, failedCommit},
        {"end", insert, typed("end"), commits, failedCommit},
        {"ROLLBACK", insert, typed("ROLLBACK"), rollsBack, rollsBack},
        {"ABORT", insert, typed("ABORT"), rollsBack, rollsBack},
        {"COMMIT AND CHAIN", insert, typed("COMMIT AND CHAIN"), commits, failedCommit, chained},
        {"END AND CHAIN", insert, typed("END AND CHAIN"), commits, failedCommit, chained},
        {"ROLLBACK AND CHAIN", insert, typed("ROLLBACK AND CHAIN"), rollsBack, rollsBack, chained},
        {"ABORT AND CHAIN", insert, typed("ABORT AND CHAIN"), rollsBack, rollsBack, chained},
        {"PREPARE TRANSACTION", insert, typed("PREPARE TRANSACTION " + gid),
         preparing ? Outcome{ok, QStringLiteral("was prepared for two-phase commit"), 0}
                   : failsRollingBack("prepared transactions are disabled"),
         rolledBackInstead("prepared")},
        {"a deferred check at the toolbar's Commit", deferredCheck, commit, keyError, failedCommit},
        {"a deferred check at COMMIT", deferredCheck, typed("COMMIT"), keyError, failedCommit},
        {"a serialization failure at the toolbar's Commit", serializable,
         [&] {
             observerCommitsFirst();
             store->commit();
         },
         serializationError, failedCommit},
        {"a serialization failure at COMMIT", serializable,
         [&] {
             observerCommitsFirst();
             runNow(QStringLiteral("COMMIT"));
         },
         serializationError, failedCommit},
        {"a killed backend", insert,
         [&] {
             run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
             ASSERT_TRUE(eventually([&] { return store->transactionLost(); }));
         },
         lost, lost, idle, true},
    };
    makeStore(); // one tab throughout: its session goes only with the killed backend
    for (const auto &c : cases) {
        for (const bool failing : {false, true}) {
            const Outcome &expected = failing ? c.failed : c.healthy;
            SCOPED_TRACE(std::string(c.name) + (failing ? " of a failed block" : " of a healthy block"));
            run(observer, QStringLiteral("DELETE FROM %1").arg(table("t")));
            const QString block = c.block.startsWith(QStringLiteral("BEGIN")) ? c.block : "BEGIN; " + c.block;
            runNow(block);
            pid = sessionPID();
            if (failing)
                runNow(QStringLiteral("SELECT 1/0"));
            ASSERT_EQ(store->transactionState(), failing ? TransactionState::Failed : TransactionState::Active)
                << messageTexts(*store).join('|').toStdString();
            // Another window's run, chosen in the block, waits on its question.
            const std::function<void()> answer = runHeldByItsQuestion(
                QStringLiteral("INSERT INTO %1 VALUES (3, 'after')").arg(table("t")));
            const LoggedLines logged(*store);
            const QStringList &lines = logged.lines;

            // After the toolbar's Commit, the waiting run goes on before the server has answered it.
            c.end();
            answer();
            waitIdle();
            const QString refusal = c.after == TransactionState::Active
                                        ? QStringLiteral("not run: this tab's transaction %1; run again to run in the "
                                                         "transaction open now")
                                        : QStringLiteral("not run: this tab's transaction %1; run again to run "
                                                         "outside a transaction");
            ASSERT_TRUE(eventually([&] { return lines.size() >= 2; })) << lines.join('|').toStdString();
            EXPECT_EQ(lines, (QStringList{expected.line, refusal.arg(expected.ending)}));
            EXPECT_EQ(store->transactionState(), c.after);
            EXPECT_FALSE(store->transactionLost()); // told by the refusal
            // The server agrees: the session's block, and what the tab's block wrote.
            const auto activity = [&] {
                return rowsOf(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1"),
                              {DBValue::integer(pid)});
            };
            if (c.sessionGone) // the ended backend may still be leaving
                EXPECT_TRUE(eventually([&] { return activity().isEmpty(); }));
            else
                EXPECT_EQ(activity().value(0).value(0).displayString(), c.after == TransactionState::Active
                                                                            ? QStringLiteral("idle in transaction")
                                                                            : QStringLiteral("idle"));
            EXPECT_EQ(scalar(observer, QStringLiteral("SELECT count(*) FROM %1 WHERE note = 'tab'").arg(table("t"))),
                      DBValue::integer(expected.tabRows));
            if (c.after == TransactionState::Active)
                runNow(QStringLiteral("ROLLBACK"));
            if (preparing
                && scalar(observer, QStringLiteral("SELECT count(*) FROM pg_prepared_xacts WHERE gid = %1").arg(gid))
                           .intValue()
                       > 0)
                run(observer, QStringLiteral("ROLLBACK PREPARED %1").arg(gid));
        }
    }
}

TEST_F(SQLEditorRunTest, ARunUnderWayStopsWhenItsTransactionIsEndedFromTheToolbar)
{
    // A Run All inside a transaction waits on its first statement (a key the observer holds)
    // while the other window commits or rolls back. The statements after it were meant for that
    // transaction: they do not run on their own after its end.
    const qint64 key = backendPID(observer);
    const struct {
        const char *name;
        void (SQLEditorStore::*end)();
        QString ending;
        qint64 rowsSeen;
        QString block = {};
    } cases[] = {
        {"rolled back", &SQLEditorStore::rollback, QStringLiteral("was rolled back"), 0},
        {"committed", &SQLEditorStore::commit, QStringLiteral("was committed"), 1},
        // The server rolls back a COMMIT that fails: the run is told so once it has answered.
        {"committed, failing at a deferred check", &SQLEditorStore::commit, QStringLiteral("was rolled back"), 0,
         QStringLiteral("; CREATE TEMP TABLE d (id int UNIQUE DEFERRABLE INITIALLY DEFERRED); INSERT INTO d VALUES "
                        "(1), (1)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run(observer, QStringLiteral("DELETE FROM %1").arg(table("t")));
        makeStore();
        runAll(QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1, 'inside')").arg(table("t")) + c.block);
        run(observer, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key));
        store->setText(QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1); INSERT INTO %2 VALUES (2, 'after')")
                           .arg(key)
                           .arg(table("t")));
        store->runAll();
        ASSERT_TRUE(eventually([&] { return waitsForKey(key); }));
        (store.get()->*c.end)();
        run(observer, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(key));
        waitIdle();
        // After the first statement's line, and the commit's or rollback's own.
        const QStringList lines = messageTexts(*store);
        EXPECT_EQ(lines.value(lines.size() - 1),
                  QStringLiteral("not run: this tab's transaction %1; run again to run outside a transaction")
                      .arg(c.ending));
        EXPECT_EQ(store->transactionState(), TransactionState::Idle);
        EXPECT_EQ(rowCount("t"), c.rowsSeen);
    }
}

TEST_F(SQLEditorRunTest, AToolbarEndThatReachesTheServerAfterATypedEndLeavesTheTellingToIt)
{
    // A typed COMMIT waits at a deferred trigger (on a key the observer holds) when the toolbar's
    // Commit or Rollback is pressed: that reaches the server after the COMMIT has ended the block.
    // The block ended as the COMMIT's answer says, also for a run another window chose in it; the
    // toolbar's line says it found nothing to end (or ended the block the COMMIT chained).
    const qint64 key = backendPID(observer);
    commitWaitsForKey(key);
    const QString ok = QStringLiteral("OK \u2014 N ms");
    const struct {
        const char *name;
        QString typed;
        const char *note; // of the block's row: "fails" fails the COMMIT
        void (SQLEditorStore::*end)();
        QStringList lines; // the COMMIT's, then the toolbar's
        QString ending;
        qint64 rows;
    } cases[] = {
        {"Commit after a COMMIT that fails",
         QStringLiteral("COMMIT"),
         "fails",
         &SQLEditorStore::commit,
         {QStringLiteral("SQL error: refused at commit \u2014 the transaction was rolled back"),
          QStringLiteral("the Commit reached the server after the transaction had ended: nothing was committed")},
         QStringLiteral("was rolled back"),
         0},
        {"Rollback after a COMMIT",
         QStringLiteral("commit"),
         "kept",
         &SQLEditorStore::rollback,
         {ok,
          QStringLiteral("the Rollback reached the server after the transaction had ended: nothing was rolled back")},
         QStringLiteral("was committed"),
         1},
        // The Rollback ends the block the COMMIT opened.
        {"Rollback after a COMMIT AND CHAIN",
         QStringLiteral("COMMIT AND CHAIN"),
         "kept",
         &SQLEditorStore::rollback,
         {ok, ok},
         QStringLiteral("was committed"),
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run(observer, QStringLiteral("DELETE FROM %1").arg(table("t")));
        makeStore();
        runAll(QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1, '%2')").arg(table("t"), c.note));
        const std::function<void()> answer = runHeldByItsQuestion(
            QStringLiteral("INSERT INTO %1 VALUES (3, 'after')").arg(table("t")));
        const LoggedLines logged(*store);
        const QStringList &lines = logged.lines;
        run(observer, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key));
        store->setText(c.typed);
        store->runAll();
        ASSERT_TRUE(eventually([&] { return waitsForKey(key); }));
        (store.get()->*c.end)();
        run(observer, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(key));
        waitIdle();
        ASSERT_TRUE(eventually([&] { return lines.size() >= 2; })) << lines.join('|').toStdString();
        answer();
        waitIdle();
        ASSERT_TRUE(eventually([&] { return lines.size() >= 3; })) << lines.join('|').toStdString();
        EXPECT_EQ(lines, c.lines
                             + QStringList{QStringLiteral("not run: this tab's transaction %1; run again to run "
                                                          "outside a transaction")
                                               .arg(c.ending)});
        EXPECT_EQ(store->transactionState(), TransactionState::Idle);
        EXPECT_EQ(rowCount("t"), c.rows);
    }
}

TEST_F(SQLEditorRunTest, ACommitWhoseAnswerNeverCameIsNotToldAsARollback)
{
    // The session goes while a COMMIT waits at a deferred trigger: its backend ended (the server
    // rolls back; the tab cannot know that: an answer lost on its way back looks the same), or the
    // connection disconnected, which cancels the COMMIT first and says so once the server has
    // answered. Neither the COMMIT's line nor the refusal of a run another window chose in the
    // block says it was rolled back, and nothing is refused later for a transaction the user
    // ended. The toolbar's Commit holds the disconnect back until it is answered. A COMMIT the client-side
    // time-out ends is not known either: its cancel may come too late (a commit waiting for a
    // synchronous standby is committed when cancelled).
    const qint64 key = backendPID(observer);
    commitWaitsForKey(key);
    ConnectionTuning tuning = quietTuning();
    tuning.queryTimeout = ShortTimeLimit;
    const auto timed = connectUser(pg, tuning);
    const auto closeTimed = qScopeGuard([&] {
        if (store)
            store->teardown();
        EXPECT_TRUE(eventually([&] { return timed->leasedSessionCount() == 0; }, 30'000));
        await(timed->close());
    });
    const QString notKnown = QStringLiteral(" \u2014 whether the transaction was committed is not known");
    const QString killed = QStringLiteral("network error: terminating connection due to administrator command");
    const QString unanswered = QStringLiteral("ended without a known outcome (it may have been committed)");
    const QString notConfirmed = QStringLiteral("cancel not confirmed \u2014 whether the statement ran is not known");
    qint64 pid = 0;
    const auto typed = [&] {
        store->setText(QStringLiteral("COMMIT"));
        store->runAll();
    };
    const auto kill = [&] { run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)); };
    std::optional<LoggedLines> logged;
    const auto lines = [&] { return logged->lines; };
    // The key is held until then: the server does not answer the COMMIT before its line is in.
    const auto told = [&] { EXPECT_TRUE(eventually([&] { return !lines().isEmpty(); })); };
    const auto disconnect = [&] { store->endSession(); };
    // The disconnect cancels the COMMIT first: the session goes once the server has answered.
    const auto disconnectTold = [&] {
        const std::optional<SharedOutcome<void>> ended = store->endSession();
        EXPECT_TRUE(ended && eventually([&] { return ended->isSettled(); }));
        told();
    };
    // Typed at once after a Cancel that came after its statement had ended: the block the
    // Cancel took for failed until the server's answer is healthy, and the COMMIT commits.
    const auto typedAfterALateCancel = [&] {
        cancelOnceEndedInTheBlock();
        logged->lines.clear();
        typed();
    };
    const struct {
        const char *name;
        std::function<void()> commit, lose;
        QString line;
        QString ending;
        qint64 rows;
        std::shared_ptr<DatabaseConnection> parent = {};
        QString settled = {}; // what the line says once the server answered the cancel
    } cases[] = {
        {"typed, its backend ended", typed, kill, killed + notKnown, unanswered, 0},
        {"the toolbar's, its backend ended", [&] { store->commit(); }, kill, killed + notKnown, unanswered, 0},
        {"typed, disconnected", typed, disconnectTold, notConfirmed, unanswered, 0, {}, QStringLiteral("cancelled")},
        {"typed at once after a late cancel, disconnected",
         typedAfterALateCancel,
         disconnectTold,
         notConfirmed,
         unanswered,
         0,
         {},
         QStringLiteral("cancelled")},
        {"the toolbar's, disconnected", [&] { store->commit(); }, disconnect, QStringLiteral("OK \u2014 N ms"),
         QStringLiteral("was committed"), 1},
        {"typed, timed out", typed, told, TimedOutText + notKnown, unanswered, 0, timed},
        {"the toolbar's, timed out", [&] { store->commit(); }, told, TimedOutText + notKnown, unanswered, 0, timed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run(observer, QStringLiteral("DELETE FROM %1").arg(table("t")));
        makeStore(SQLEditorStore::defaultResultRowCap, c.parent);
        runAll(QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1, 'kept')").arg(table("t")));
        pid = sessionPID();
        const std::function<void()> answer = runHeldByItsQuestion(
            QStringLiteral("INSERT INTO %1 VALUES (3, 'after')").arg(table("t")));
        logged.emplace(*store);
        run(observer, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key));
        c.commit();
        ASSERT_TRUE(eventually([&] { return waitsForKey(key); }));
        c.lose();
        run(observer, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(key));
        waitIdle();
        ASSERT_TRUE(eventually([&] { return !lines().isEmpty(); }));
        EXPECT_EQ(lines(), QStringList{c.line});
        if (!c.settled.isEmpty())
            EXPECT_TRUE(eventually([&] { return store->messages().constLast().text() == c.settled; }))
                << store->messages().constLast().text().toStdString();
        EXPECT_FALSE(store->transactionLost());
        EXPECT_EQ(store->transactionState(), TransactionState::Idle);
        answer();
        waitIdle();
        ASSERT_TRUE(eventually([&] { return lines().size() >= 2; }));
        EXPECT_EQ(lines().value(1), QStringLiteral("not run: this tab's transaction %1; run again to run outside a "
                                                   "transaction")
                                        .arg(c.ending));
        EXPECT_TRUE(eventually([&] { return rowCount("t") == c.rows; }));
    }
}

TEST_F(SQLEditorRunTest, ARunAgreedToWhileAnotherIsUnderWayIsRefusedWithHow)
{
    // The production question is open over one window while the other window's run waits on a
    // key the observer holds: the answer does not run the INSERT, and says so.
    const qint64 key = backendPID(observer);
    makeStore();
    std::function<void()> held;
    store->setConfirmMutatingRun([&](qint64, QObject *, std::function<void()> proceed) { held = std::move(proceed); });
    runAll(QStringLiteral("SELECT 1"));
    store->setText(QStringLiteral("INSERT INTO %1 VALUES (1, 'agreed')").arg(table("t")));
    store->runAll();
    ASSERT_TRUE(held);
    run(observer, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key));
    store->setText(QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)").arg(key));
    store->runAll();
    ASSERT_TRUE(store->isRunning());
    held();
    run(observer, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(key));
    waitIdle();
    EXPECT_TRUE(messageTexts(*store).contains(
        QStringLiteral("not run: this tab was busy with other work; run again once it is over")))
        << messageTexts(*store).join('|').toStdString();
    EXPECT_EQ(rowCount("t"), 0);
}

TEST_F(SQLEditorRunTest, WhatRunsIsWhatTheCommandChoseWhateverTheCaretAndTheTextDoWhileAQuestionIsOpen)
{
    // The caret stands in the second statement when Run Statement is chosen, and staged result
    // edits bring the discard question. While it is open, another window over the tab moves the
    // caret into the first statement and may edit the text. The answer runs the second statement
    // (it fails, and its error is marked), found where it now stands; edited itself, it is in the
    // text no more and its line and mark point nowhere.
    const QString chosen = QStringLiteral("SELECT nope AS a");
    const QString text = QStringLiteral("SELECT 'first' AS b;\n") + chosen;
    struct Place {
        UTF16Range statement;
        UTF16Range token;
    };
    const struct {
        const char *name;
        QString textMeanwhile;
        std::optional<Place> place;
    } cases[] = {
        {"the caret moved", text, Place{{21, 37}, {28, 32}}},
        {"text put before it", QStringLiteral("SELECT 0;\n") + text, Place{{31, 47}, {38, 42}}},
        {"the text before it taken away", chosen, Place{{0, 16}, {7, 11}}},
        {"the statement itself edited", QString(text).replace(QStringLiteral("nope"), QStringLiteral("nop")),
         std::nullopt},
    };
    makeStore();
    std::function<void()> held;
    store->setConfirmDiscardResults(
        [&](qint64, QObject *, std::function<void()> proceed) { held = std::move(proceed); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        runAll(QStringLiteral("SELECT 1 AS id"));
        StagedEditSet edits;
        edits.stageDelete(PrimaryKeyValue{{DBValue::integer(1)}});
        Access::stageEdits(*store, store->results()[0].id, edits);
        store->setText(text);
        store->setSelectedRange({text.size() - 2, text.size() - 2});
        store->runCurrent();
        ASSERT_TRUE(held);
        store->setSelectedRange({3, 3});
        if (c.textMeanwhile != text)
            store->syncText(c.textMeanwhile);
        std::exchange(held, {})();
        waitIdle();
        ASSERT_EQ(store->messages().size(), 1);
        EXPECT_EQ(store->messages()[0].text(), QStringLiteral("SQL error: column \"nope\" does not exist"));
        EXPECT_EQ(history.constLast().sql, chosen);
        EXPECT_EQ(store->messages()[0].statementRange, c.place ? std::optional(c.place->statement) : std::nullopt);
        const std::optional<SQLErrorHighlight> &highlight = store->errorHighlight();
        ASSERT_EQ(highlight.has_value(), c.place.has_value());
        if (c.place) {
            EXPECT_EQ(highlight->statementRange, c.place->statement);
            EXPECT_EQ(highlight->tokenRange, c.place->token);
        }
    }
}

TEST_F(SQLEditorRunTest, EditsStagedWhileAQuestionIsOpenAreAskedAboutBeforeTheRunDropsThem)
{
    // Another window over the tab stages a result edit while this window's question is open:
    // the answer does not drop it unasked. The discard question comes (again), naming every edit.
    const struct {
        const char *name;
        bool stagedBefore;
        QStringList asked;
    } cases[] = {
        {"during the production question", false, {"production 1", "discard 1", "production 1"}},
        {"during the discard question", true, {"discard 1", "discard 2", "production 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        QStringList asked;
        std::function<void()> held;
        const auto question = [&](QString name) {
            return [&, name](qint64 count, QObject *, std::function<void()> proceed) {
                asked.append(name + QLatin1Char(' ') + QString::number(count));
                held = std::move(proceed);
            };
        };
        runAll(QStringLiteral("SELECT 1 AS id"));
        const qint64 resultID = store->results().constFirst().id;
        StagedEditSet edits;
        edits.stageDelete(PrimaryKeyValue{{DBValue::integer(1)}});
        if (c.stagedBefore)
            Access::stageEdits(*store, resultID, edits);
        store->setConfirmDiscardResults(question(QStringLiteral("discard")));
        store->setConfirmMutatingRun(question(QStringLiteral("production")));
        store->setText(QStringLiteral("CREATE TABLE %1 (id int)").arg(table("staged")));
        store->runAll();
        ASSERT_TRUE(held);
        StagedEditSet meanwhile = c.stagedBefore ? edits : StagedEditSet();
        meanwhile.stageDelete(PrimaryKeyValue{{DBValue::integer(2)}});
        Access::stageEdits(*store, resultID, meanwhile);
        while (held && !store->isRunning())
            std::exchange(held, {})();
        waitIdle();
        EXPECT_EQ(asked, c.asked);
        EXPECT_FALSE(store->hasResultEdits());
        EXPECT_TRUE(messageTexts(*store).value(0).startsWith(QStringLiteral("OK")))
            << messageTexts(*store).join('|').toStdString();
        run(observer, QStringLiteral("DROP TABLE %1").arg(table("staged")));
    }
}

TEST_F(SQLEditorRunTest, TheServerDecidesTheTransactionState)
{
    makeStore();
    // Chained ends open the next block at once.
    const struct {
        QString script;
        TransactionState after;
        qint64 rows; // in the table, seen from outside
    } cases[] = {
        {QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1, 'a'); COMMIT AND CHAIN").arg(table("t")),
         TransactionState::Active, 1},
        {QStringLiteral("INSERT INTO %1 VALUES (2, 'b'); ROLLBACK AND CHAIN").arg(table("t")), TransactionState::Active,
         1},
        {QStringLiteral("INSERT INTO %1 VALUES (3, 'c'); SELECT 1/0").arg(table("t")), TransactionState::Failed, 1},
        {QStringLiteral("ROLLBACK AND CHAIN"), TransactionState::Active, 1},
        {QStringLiteral("COMMIT"), TransactionState::Idle, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        runAll(c.script);
        EXPECT_EQ(store->transactionState(), c.after) << messageTexts(*store).join('|').toStdString();
        EXPECT_EQ(rowCount("t"), c.rows);
    }

    // A cancel that comes after its statement has ended on the server leaves the block usable.
    runAll(QStringLiteral("BEGIN"));
    cancelOnceEndedInTheBlock();
    ASSERT_TRUE(eventually([&] { return store->transactionState() == TransactionState::Active; }));
    waitIdle();
    runAll(QStringLiteral("SELECT 2"));
    EXPECT_TRUE(messageTexts(*store).value(0).startsWith(QStringLiteral("1 row")))
        << messageTexts(*store).join('|').toStdString();
    EXPECT_EQ(store->transactionState(), TransactionState::Active);
    runAll(QStringLiteral("ROLLBACK"));
}

TEST_F(SQLEditorRunTest, ConfirmationsComeFirstAndARefusalSendsNothing)
{
    makeStore();
    std::optional<qint64> asked;
    bool agree = false;
    store->setConfirmMutatingRun([&](qint64 count, QObject *, std::function<void()> proceed) {
        asked = count;
        if (agree)
            proceed();
    });
    const QString script = QStringLiteral("SELECT 1; INSERT INTO %1 VALUES (1, 'a'); SHOW search_path").arg(table("t"));
    runAll(script);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(store->messages().isEmpty());
    EXPECT_EQ(Access::session(*store), nullptr); // not even a lease
    EXPECT_EQ(rowCount("t"), 0);

    asked.reset();
    runAll(QStringLiteral("SELECT 1; SHOW search_path"));
    EXPECT_EQ(asked, std::nullopt);
    EXPECT_EQ(store->messages().size(), 2);

    // Staged result edits are confirmed first, then the statements that change data.
    StagedEditSet edits;
    edits.stageDelete(PrimaryKeyValue{{DBValue::integer(1)}});
    Access::stageEdits(*store, store->results()[0].id, edits);
    QStringList order;
    store->setConfirmDiscardResults([&](qint64 count, QObject *, std::function<void()> proceed) {
        order.append(QStringLiteral("discard %1").arg(count));
        if (agree)
            proceed();
    });
    store->setConfirmMutatingRun([&](qint64 count, QObject *, std::function<void()> proceed) {
        order.append(QStringLiteral("mutating %1").arg(count));
        proceed();
    });
    runAll(script);
    EXPECT_EQ(order, QStringList{"discard 1"});
    EXPECT_TRUE(store->hasResultEdits());
    agree = true;
    runAll(script);
    EXPECT_EQ(order, (QStringList{"discard 1", "discard 1", "mutating 1"}));
    EXPECT_FALSE(store->hasResultEdits());
    EXPECT_EQ(rowCount("t"), 1);
}

TEST_F(SQLEditorRunTest, LoadMoreAppendsPagesUntilTheEnd)
{
    fill("t", 12);
    makeStore(5);
    const QString query = QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table("t"));
    runAll(query);
    const qint64 id = store->results()[0].id;
    const qsizetype entries = history.size();
    const auto ids = [&] {
        QList<qint64> values;
        for (const SQLResultSet::Row &row : store->results()[0].rows)
            values.append(row[0].value.intValue());
        return values;
    };

    const qint64 pid = sessionPID();
    // (A fast fetch may be over before loadMore() returns: the flag is not asserted here.)
    store->loadMore();
    waitIdle();
    EXPECT_EQ(ids(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(store->results()[0].hasMore);
    // The page was read in a read-only transaction, rolled back after it (the page is taken at
    // its last row, so the rollback may still be on its way).
    const auto lastStatement = [&] {
        return scalar(observer, QStringLiteral("SELECT query FROM pg_stat_activity WHERE pid = $1"),
                      {DBValue::integer(pid)});
    };
    const DBValue rolledBack = DBValue::string(QStringLiteral("ROLLBACK"));
    waitUntil([&] { return lastStatement() == rolledBack; }, 10s);
    EXPECT_EQ(lastStatement(), rolledBack);
    store->loadMore();
    waitIdle();
    EXPECT_EQ(ids().size(), 12);
    EXPECT_FALSE(store->results()[0].hasMore);
    EXPECT_EQ(store->results()[0].id, id);
    EXPECT_EQ(store->messages().size(), 1); // a fetch writes no line
    EXPECT_EQ(history.size(), entries);     // and no history

    // Exactly a page left: no more after it.
    fill("t", 0);
    run(observer, QStringLiteral("DELETE FROM %1 WHERE id > 10").arg(table("t")));
    runAll(query);
    store->loadMore();
    waitIdle();
    EXPECT_EQ(ids().size(), 10);
    EXPECT_FALSE(store->results()[0].hasMore);

    // Nothing to do: no more rows, a statement that cannot be wrapped, no selection.
    const qint64 generation = store->resultsGeneration();
    store->loadMore();
    runAll(QStringLiteral("SHOW ALL"));
    ASSERT_TRUE(store->results()[0].hasMore);
    store->loadMore();
    EXPECT_FALSE(store->isLoadingMore());
    EXPECT_GT(store->resultsGeneration(), generation);
}

TEST_F(SQLEditorRunTest, AFailedLoadMoreKeepsTheRowsAndANewRunDropsAFetchUnderWay)
{
    fill("t", 12);
    makeStore(5);
    runAll(QStringLiteral("SELECT id FROM %1").arg(table("t")));
    run(observer, QStringLiteral("DROP TABLE %1").arg(table("t")));
    store->loadMore();
    waitIdle();
    EXPECT_EQ(store->results()[0].rows.size(), 5);
    EXPECT_TRUE(store->results()[0].hasMore);
    ASSERT_EQ(store->messages().size(), 2);
    EXPECT_TRUE(store->messages()[1].isError());
    EXPECT_EQ(store->messages()[1].statementRange, std::nullopt);

    // A slow page, overtaken by a new run. Its statement changes nothing (a STABLE function that
    // sleeps), so more of it may be loaded.
    run(observer, QStringLiteral("CREATE FUNCTION %1.nap(float8) RETURNS float8 STABLE LANGUAGE sql AS "
                                 "'SELECT pg_sleep($1); SELECT $1'")
                      .arg(quotedSchema()));
    const QString slow = QStringLiteral("SELECT g, %1.nap(0.2) FROM generate_series(1, 12) g").arg(quotedSchema());
    runAll(slow);
    store->loadMore();
    ASSERT_TRUE(store->isLoadingMore());
    store->setText(QStringLiteral("SELECT 7"));
    store->runAll();
    EXPECT_FALSE(store->isLoadingMore());
    waitIdle();
    spin(1500ms);
    ASSERT_EQ(store->results().size(), 1);
    EXPECT_EQ(store->results()[0].rows.size(), 1);
    EXPECT_EQ(messageTexts(*store).size(), 1);

    // Cancel while only loading more: no line.
    runAll(slow);
    store->loadMore();
    store->cancel();
    EXPECT_FALSE(store->isLoadingMore());
    spin(1500ms);
    EXPECT_EQ(messageTexts(*store).size(), 1);
    EXPECT_EQ(store->results()[0].rows.size(), 5);
}

TEST_F(SQLEditorRunTest, FullCellValues)
{
    run(observer, QStringLiteral("INSERT INTO %1 VALUES (1, repeat('x', 5000))").arg(table("t")));
    makeStore();
    runAll(
        QStringLiteral("SELECT id, note FROM %1;\nWITH d AS (DELETE FROM %1 WHERE false RETURNING id) SELECT * FROM d")
            .arg(table("t")));
    ASSERT_EQ(store->results().size(), 2);
    const SQLResultSet first = store->results()[0];
    // A result of one table's columns with its key is editable once the run is over.
    ASSERT_TRUE(first.editability.has_value());
    EXPECT_TRUE(first.editability->isEditable());
    EXPECT_EQ(first.rows[0][1].displayText().size(), 1024);
    EXPECT_EQ(await(store->fetchFullCellValue(first.id, 0, 1)), DBValue::string(QString(5000, 'x')));

    const auto message = [&](qint64 resultID, qint64 row, qint64 column) {
        return errorOf(store->fetchFullCellValue(resultID, row, column)).errorDescription();
    };
    const QString unavailable = QStringLiteral("SQL error: full value unavailable for this statement");
    const QString gone = QStringLiteral("SQL error: row no longer exists");
    EXPECT_EQ(message(99, 0, 0), unavailable);
    EXPECT_EQ(message(store->results()[1].id, 0, 0), unavailable);
    EXPECT_EQ(message(first.id, 1, 0), gone);
    EXPECT_EQ(message(first.id, 0, 2), gone);
    EXPECT_EQ(store->messages().size(), 2);
}

// The reads behind a result's editing (the table's description, the trace of the statement's
// reads) run on the tab's own session, inside its transaction block: tables of the session's own
// named like the catalog and its types neither hide the result's table nor fail the block.
TEST_F(SQLEditorRunTest, InsideATransactionTablesNamedLikeTheCatalogNeitherHideAResultsTableNorFailTheBlock)
{
    fill("t", 2);
    makeStore();
    QStringList statements{QStringLiteral("BEGIN")};
    statements += catalogShadowsSQL({QStringLiteral("oid"), QStringLiteral("int2"), QStringLiteral("int4"),
                                     QStringLiteral("int8"), QStringLiteral("float8"), QStringLiteral("text")});
    statements.append(QStringLiteral("SELECT id, note FROM %1 ORDER BY id").arg(table("t")));
    runAll(statements.join(QStringLiteral(";\n")));
    ASSERT_EQ(store->results().size(), 1) << messageTexts(*store).join('|').toStdString();
    const std::optional<ResultEditability> &editability = store->results()[0].editability;
    ASSERT_TRUE(editability.has_value());
    EXPECT_TRUE(editability->isEditable()) << editability->readOnlyDescription().value_or(QString()).toStdString();
    EXPECT_EQ(store->transactionState(), TransactionState::Active);
    runAll(QStringLiteral("INSERT INTO %1 VALUES (3, 'three')").arg(table("t")));
    EXPECT_EQ(store->transactionState(), TransactionState::Active) << messageTexts(*store).join('|').toStdString();
    runAll(QStringLiteral("COMMIT"));
    EXPECT_EQ(rowCount("t"), 3);
}

// A result's export runs its statement on the tab's own session, so it sees what the tab's open
// transaction wrote; a set that is gone, or whose statement cannot be wrapped, has none. (The
// tab holds its first row only: held whole, its rows would be exported with nothing run.)
TEST_F(SQLEditorRunTest, AResultsExportRunsOnTheTabsSessionInsideItsTransaction)
{
    makeStore(1);
    runAll(QStringLiteral("BEGIN; INSERT INTO %1 VALUES (1, 'uncommitted'), (2, 'uncommitted'); SELECT note FROM %1")
               .arg(table("t")));
    ASSERT_TRUE(store->selectedResultID());
    const qint64 id = *store->selectedResultID();
    EXPECT_EQ(await(store->makeResultExport(id + 100)), nullptr);
    std::unique_ptr<ExportStore> exported = await(store->makeResultExport(id));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->target(),
              ExportStore::Target::query(store->selectedResult()->sourceSQL, ExportSource::Rerun::ReadOnly));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("notes.csv"));
    exported->start(file);
    ASSERT_TRUE(waitUntil([&] { return !exported->isRunning(); }));
    EXPECT_EQ(exported->phase(), ExportStore::Phase::finished(2));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("uncommitted"));
    EXPECT_EQ(rowCount("t"), 0) << "the export saw the tab's transaction, which is still open";

    runAll(QStringLiteral("ROLLBACK; SHOW search_path"));
    ASSERT_TRUE(store->selectedResult());
    EXPECT_FALSE(store->selectedResult()->isWrappable);
    EXPECT_EQ(await(store->makeResultExport(*store->selectedResultID())), nullptr);
}

// What an export does with a result's statement follows what the store knows of it; a result
// never judged is judged first, and the verdict kept for the other reads again, unless the tab
// holds it whole: then its rows are exported, whatever the statement does, and nothing is sent.
TEST_F(SQLEditorRunTest, AResultsExportRunsItsStatementAgainAsTheStoreKnowsItJudgingItFirstWhenItWasNot)
{
    makeStore();
    runAll(QStringLiteral("SELECT 1"));
    const ProductionQuestion asked =
        ProductionConfirmation::exportRerunQuestion(1, ProductionConfirmation::RerunReason::FirstRows);
    const struct {
        const char *sql;
        bool hasMore;
        ExportStore::Target target;
        std::optional<bool> hasNoEffects;
    } cases[] = {
        {"SELECT g FROM generate_series(1, 3) g", true,
         ExportStore::Target::query(QStringLiteral("SELECT g FROM generate_series(1, 3) g"),
                                    ExportSource::Rerun::ReadOnly),
         true},
        {"SELECT g > 0 FROM generate_series(1, 3) g", false,
         ExportStore::Target::heldResult(QStringLiteral("SELECT g > 0 FROM generate_series(1, 3) g"),
                                         {QStringLiteral("v")}, {{DBValue::boolean(true)}}),
         std::nullopt},
        {"SELECT random() < 2", false,
         ExportStore::Target::heldResult(QStringLiteral("SELECT random() < 2"), {QStringLiteral("v")},
                                         {{DBValue::boolean(true)}}),
         std::nullopt},
        {"SELECT random() < 2", true,
         ExportStore::Target::query(QStringLiteral("SELECT random() < 2"), ExportSource::Rerun::GuardingBlock, asked),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        SQLResultSet set;
        set.columns = {QueryColumn{QStringLiteral("v"), QStringLiteral("boolean")}};
        set.rows = {{GridCell{DBValue::boolean(true), false}}};
        set.hasMore = c.hasMore;
        set.sourceSQL = QString::fromUtf8(c.sql);
        set.isWrappable = true;
        const qint64 id = Access::addResultSet(*store, set);
        EXPECT_EQ(store->resultKnowledge(id), (SQLEditorStore::ResultKnowledge{std::nullopt, !c.hasMore}));
        const std::unique_ptr<ExportStore> exported = await(store->makeResultExport(id));
        ASSERT_NE(exported, nullptr);
        EXPECT_EQ(exported->target(), c.target);
        EXPECT_EQ(store->resultKnowledge(id)->hasNoEffects, c.hasNoEffects);
    }
}

// Held whole, a result is written in the very forms a run of its statement again writes, in each
// format: types, NULLs, numbers, booleans, JSON and arrays.
TEST_F(SQLEditorRunTest, AResultHeldWholeIsExportedInTheFormsARunAgainWrites)
{
    const QString sql = QStringLiteral(
        "SELECT * FROM (VALUES (1, 9007199254740993::bigint, 1.50::numeric, 0.1::float8, 1.5::real, true, "
        "'it''s \"q\"' || chr(10) || 'x', '{\"a\": [1, 2.50], \"b\": null}'::json, '{\"c\": {\"d\": true}}'::jsonb, "
        "ARRAY[1, NULL]::int[], ARRAY['x y', '\"q\"']::text[], '2024-02-03 04:05:06.5+00'::timestamptz, "
        "'2024-02-03'::date, '1 day 02:00'::interval, '\\x00ff'::bytea, "
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid, 'NaN'::float8), "
        "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)) "
        "AS v (i, big, num, f8, f4, b, t, j, jb, ia, ta, ts, d, iv, by, u, nan)");
    QMap<ExportFormatKind, QByteArray> written[2];
    QTemporaryDir folder;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "run again");
        // One row shown of two: the statement runs again; both held: nothing runs.
        makeStore(held ? SQLEditorStore::defaultResultRowCap : 1);
        runAll(sql);
        ASSERT_TRUE(store->selectedResult()) << messageTexts(*store).join('|').toStdString();
        for (const ExportFormatKind kind : allExportFormatKinds) {
            std::unique_ptr<ExportStore> exported = await(store->makeResultExport(*store->selectedResultID()));
            ASSERT_NE(exported, nullptr);
            EXPECT_EQ(exported->target().heldRows().has_value(), held);
            ExportOptions options;
            options.kind = kind;
            exported->setOptions(options);
            const QString file = folder.filePath(QStringLiteral("%1-%2").arg(int(held)).arg(int(kind)));
            exported->start(file);
            ASSERT_TRUE(waitUntil([&] { return !exported->isRunning(); }));
            EXPECT_EQ(exported->phase(), ExportStore::Phase::finished(2)) << exported->phase().message().toStdString();
            QFile read(file);
            ASSERT_TRUE(read.open(QIODevice::ReadOnly));
            written[held][kind] = read.readAll();
        }
    }
    for (const ExportFormatKind kind : allExportFormatKinds)
        EXPECT_EQ(written[true][kind].toStdString(), written[false][kind].toStdString()) << int(kind);
}

} // namespace

TEST_F(SQLEditorRunTest, AResultsExportThatFailsInsideTheTransactionLeavesItHealthy)
{
    // Run again for the export, the statement divides by a count that another session's
    // committed DELETE has made zero: it fails under the re-read's savepoint, and the tab's
    // transaction goes on with what it wrote. (The tab holds the first of its rows only: it runs
    // again.)
    makeStore(1);
    run(observer, QStringLiteral("INSERT INTO %1 VALUES (1, 'committed')").arg(table("t")));
    runAll(QStringLiteral("BEGIN; INSERT INTO %1 VALUES (2, 'mine'); SELECT 10 / (SELECT count(*) FROM %1 WHERE id "
                          "= 1) FROM generate_series(1, 2)")
               .arg(table("t")));
    std::unique_ptr<ExportStore> exported = await(store->makeResultExport(*store->selectedResultID()));
    ASSERT_NE(exported, nullptr);
    ASSERT_EQ(exported->target().rerun(), ExportSource::Rerun::ReadOnly);
    run(observer, QStringLiteral("DELETE FROM %1 WHERE id = 1").arg(table("t")));
    QTemporaryDir folder;
    exported->start(folder.filePath(QStringLiteral("counts.csv")));
    ASSERT_TRUE(waitUntil([&] { return !exported->isRunning(); }));
    ASSERT_EQ(exported->phase().kind(), ExportStore::Phase::Kind::Failed);
    EXPECT_TRUE(exported->phase().message().contains(QLatin1String("division by zero")))
        << exported->phase().message().toStdString();
    runAll(QStringLiteral("SELECT note FROM %1; COMMIT").arg(table("t")));
    EXPECT_EQ(messageTexts(*store).size(), 2);
    EXPECT_FALSE(store->messages().first().isError()) << messageTexts(*store).join('|').toStdString();
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_EQ(rowCount("t"), 1) << "the block's own row was committed";
}
