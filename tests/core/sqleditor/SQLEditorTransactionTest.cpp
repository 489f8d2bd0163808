// The store's transactions on its leased session: the automatic rollback and its warning, the
// Commit and Rollback actions, the release of the session when the tab closes (after a commit
// already sent), and the session dropped after a network error. Statements go to the test
// PostgreSQL; a second connection looks at the result (pg_stat_activity, rows). The timer cases
// that send nothing run without a server.

#include "SQLEditorServerTest.h"

#include "core/models/DBError.h"
#include "core/util/CancellationError.h"

using namespace pelidor;
using namespace pelidor::test;
using namespace std::chrono_literals;

namespace {

using Access = SQLEditorStoreTestAccess;
using Clock = std::chrono::steady_clock;

const QString Warning = QStringLiteral("open transaction will auto-rollback soon \u2014 Commit or Rollback");
const QString Notice = QStringLiteral("transaction auto-rolled-back after timeout");
const QString TransactionClosedNotice = QStringLiteral(
    "the connection was closed: the server rolls the open transaction back once it sees the connection gone");

// Records when each line reached the log.
struct MessageTimes {
    explicit MessageTimes(SQLEditorStore &store)
    {
        QObject::connect(&store, &SQLEditorStore::messageAppended, &store, [this, &store] {
            lines.append({store.messages().back().text(), Clock::now()});
        });
    }

    std::optional<Clock::time_point> timeOf(const QString &text) const
    {
        for (const auto &[lineText, time] : lines) {
            if (lineText == text)
                return time;
        }
        return std::nullopt;
    }

    QList<std::pair<QString, Clock::time_point>> lines;
};

// The automatic-rollback timer when no session is leased: it logs both lines and sends nothing.
TEST(SQLEditorTimerTest, SecondBeginMovesTheWarningAndTheRollback)
{
    auto store = makeStore({.transactionTimeout = 2000ms}); // lead: half of it, 1 s
    MessageTimes times(*store);
    Access::applyTransactionEffect(*store, TransactionEffect::Begin);
    EXPECT_EQ(store->transactionState(), TransactionState::Active);
    spin(200ms);
    const auto secondBegin = Clock::now();
    Access::applyTransactionEffect(*store, TransactionEffect::Begin);

    ASSERT_TRUE(waitUntil([&] { return times.timeOf(Notice).has_value(); }));
    EXPECT_GE(*times.timeOf(Warning) - secondBegin, 1000ms);
    EXPECT_GE(*times.timeOf(Notice) - secondBegin, 2000ms);
    spin(100ms);
    // The first timer was replaced; without a session nothing is sent and the state stays.
    EXPECT_EQ(messageTexts(*store), (QStringList{Warning, Notice}));
    EXPECT_EQ(store->transactionState(), TransactionState::Active);
}

TEST(SQLEditorTimerTest, EndingTheTransactionOrATimeOutOfZeroMeansNoTimer)
{
    const struct {
        std::chrono::milliseconds timeout;
        TransactionEffect end;
        TransactionState state;
    } cases[] = {
        {200ms, TransactionEffect::Commit, TransactionState::Idle},
        {200ms, TransactionEffect::Rollback, TransactionState::Idle},
        {0ms, TransactionEffect::None, TransactionState::Active},
    };
    for (const auto &c : cases) {
        auto store = makeStore({.transactionTimeout = c.timeout});
        Access::applyTransactionEffect(*store, TransactionEffect::Begin);
        Access::applyTransactionEffect(*store, c.end);
        spin(500ms);
        EXPECT_EQ(store->transactionState(), c.state);
        EXPECT_TRUE(store->messages().isEmpty()) << messageTexts(*store).join('|').toStdString();
    }
}

TEST(SQLEditorTimerTest, CommitAndRollbackWithoutASessionDoNothing)
{
    auto store = makeStore();
    store->commit();
    Access::applyTransactionEffect(*store, TransactionEffect::Begin);
    store->commit();
    store->rollback();
    spin();
    EXPECT_EQ(store->transactionState(), TransactionState::Active);
    EXPECT_TRUE(store->messages().isEmpty());
}

const char *const TransactionFixtureStatements[] = {
    "CREATE TABLE %1.t (id int)",
    // A commit that takes half a second: a deferred trigger pauses at COMMIT.
    "CREATE TABLE %1.slow (id int)",
    "CREATE FUNCTION %1.pause() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(0.5); "
    "RETURN NULL; END $$",
    "CREATE CONSTRAINT TRIGGER pause_at_commit AFTER INSERT ON %1.slow DEFERRABLE INITIALLY DEFERRED "
    "FOR EACH ROW EXECUTE FUNCTION %1.pause()",
    // A commit that fails: a deferred foreign key.
    "CREATE TABLE %1.parent (id int PRIMARY KEY)",
    "CREATE TABLE %1.child (parent int REFERENCES %1.parent DEFERRABLE INITIALLY DEFERRED)",
};

class SQLEditorTransactionTest : public SQLEditorServerTest
{
protected:
    SQLEditorTransactionTest() : SQLEditorServerTest(QStringLiteral("sql editor \u00e9 ")) {}

    void SetUp() override
    {
        SQLEditorServerTest::SetUp();
        if (!serverReady())
            return;
        runInSchema(observer, TransactionFixtureStatements);
    }

    // What the server reports of a backend: its state and last statement; none once it is gone.
    std::optional<std::pair<QString, QString>> activity(qint64 pid) const
    {
        const Rows rows = rowsOf(observer, QStringLiteral("SELECT state, query FROM pg_stat_activity WHERE pid = $1"),
                                 {DBValue::integer(pid)});
        if (rows.isEmpty())
            return std::nullopt;
        return std::pair(rows.front().at(0).displayString(), rows.front().at(1).displayString());
    }

    void makeStore(std::chrono::milliseconds timeout = SQLEditorStore::defaultTransactionTimeout)
    {
        store = test::makeStore({
            .provider = providerOf(connection),
            .transactionTimeout = timeout,
        });
        times.emplace(*store);
    }

    // Leases the store's session and opens a transaction on it, as a run of "BEGIN" would.
    std::shared_ptr<DatabaseConnection> begin()
    {
        std::shared_ptr<DatabaseConnection> session = await(Access::ensureSession(*store));
        run(session, QStringLiteral("BEGIN"));
        Access::applyTransactionEffect(*store, TransactionEffect::Begin);
        return session;
    }

    std::optional<MessageTimes> times;
};

TEST_F(SQLEditorTransactionTest, OpenTransactionIsRolledBackAtTheDeadlineAfterAWarning)
{
    makeStore(1600ms); // lead: half of it, 800 ms
    const auto start = Clock::now();
    const auto session = begin();
    const qint64 pid = backendPID(session);
    run(session, QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table("t")));
    EXPECT_EQ(activity(pid)->first, QStringLiteral("idle in transaction"));

    ASSERT_TRUE(eventually([&] { return store->messages().size() == 3; }));
    EXPECT_GE(*times->timeOf(Warning) - start, 800ms);
    EXPECT_GE(*times->timeOf(Notice) - start, 1600ms);
    const QStringList texts = messageTexts(*store);
    EXPECT_EQ(texts.mid(0, 2), (QStringList{Warning, Notice}));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("OK \u2014 "))) << texts[2].toStdString();
    for (const SQLStatementOutcome &line : store->messages())
        EXPECT_EQ(line.statementRange, std::nullopt);
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_EQ(activity(pid), std::pair(QStringLiteral("idle"), QStringLiteral("ROLLBACK")));
    EXPECT_EQ(rowCount("t"), 0);
}

TEST_F(SQLEditorTransactionTest, CommitAndRollbackEndTheTransactionOnTheServer)
{
    const struct {
        void (SQLEditorStore::*action)();
        qint64 rowsAfter;
    } cases[] = {{&SQLEditorStore::commit, 1}, {&SQLEditorStore::rollback, 0}};
    for (const auto &c : cases) {
        makeStore(200ms);
        const auto session = begin();
        run(session, QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table("t")));
        ((*store).*c.action)();
        EXPECT_EQ(store->transactionState(), TransactionState::Idle); // at once
        ASSERT_TRUE(eventually([&] { return !store->messages().isEmpty(); }));
        EXPECT_TRUE(messageTexts(*store).front().startsWith(QStringLiteral("OK \u2014 ")));
        EXPECT_EQ(rowCount("t"), c.rowsAfter);

        // The timer went with the transaction; while idle, both actions send nothing.
        const qint64 pid = backendPID(session);
        ((*store).*c.action)();
        store->commit();
        spin(400ms);
        EXPECT_EQ(store->messages().size(), 1);
        EXPECT_EQ(activity(pid)->second, QStringLiteral("SELECT pg_backend_pid()"));

        store->teardown();
        ASSERT_TRUE(eventually([&] { return connection->leasedSessionCount() == 0; }));
        run(observer, QStringLiteral("TRUNCATE %1").arg(table("t")));
    }
}

TEST_F(SQLEditorTransactionTest, RefusedCommitIsAnErrorLineAndTheStateStaysIdle)
{
    makeStore();
    const auto session = begin();
    run(session, QStringLiteral("INSERT INTO %1 VALUES (999)").arg(table("child")));
    store->commit();
    ASSERT_TRUE(eventually([&] { return !store->messages().isEmpty(); }));
    const SQLStatementOutcome &line = store->messages().front();
    EXPECT_TRUE(line.isError());
    EXPECT_TRUE(line.text().startsWith(QStringLiteral("SQL error: insert or update on table \"child\"")))
        << line.text().toStdString();
    EXPECT_EQ(line.milliseconds, 0);
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_EQ(rowCount("child"), 0);
}

TEST_F(SQLEditorTransactionTest, ClosingTheTabWhileACommitIsOnItsWayReleasesTheSessionAfterIt)
{
    makeStore();
    std::shared_ptr<DatabaseConnection> session = await(Access::ensureSession(*store));
    const qint64 pid = backendPID(session);
    // The server notices a closed client within 20 ms, also in the middle of a statement: a
    // session closed during the COMMIT would lose the transaction.
    run(session, QStringLiteral("SET client_connection_check_interval = '20ms'"));
    run(session, QStringLiteral("BEGIN"));
    Access::applyTransactionEffect(*store, TransactionEffect::Begin);
    run(session, QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table("slow")));
    session.reset();

    store->commit();
    store->teardown();
    spin(200ms);
    EXPECT_EQ(connection->leasedSessionCount(), 1); // the COMMIT is still running

    ASSERT_TRUE(eventually([&] { return connection->leasedSessionCount() == 0; }));
    EXPECT_TRUE(messageTexts(*store).value(0).startsWith(QStringLiteral("OK \u2014 ")));
    EXPECT_EQ(rowCount("slow"), 1);
    EXPECT_TRUE(eventually([&] { return !activity(pid); }));
}

TEST_F(SQLEditorTransactionTest, ClosingTheTabWithAnOpenTransactionLetsTheServerRollItBack)
{
    makeStore(300ms);
    const auto session = begin();
    const qint64 pid = backendPID(session);
    run(session, QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table("t")));

    // On a loaded machine the time-out's warning may come before the teardown; nothing may come
    // after it.
    const auto messagesAtTeardown = store->messages().size();
    store->teardown();
    ASSERT_TRUE(eventually([&] { return !activity(pid); }));
    EXPECT_EQ(rowCount("t"), 0);
    spin(500ms); // past the time-out: the timer was cancelled
    EXPECT_EQ(store->messages().size(), messagesAtTeardown);
}

TEST_F(SQLEditorTransactionTest, NetworkErrorDropsTheSessionAndTheNextUseLeasesAnother)
{
    makeStore();
    const auto session = begin();
    const qint64 pid = backendPID(session);

    EXPECT_FALSE(Access::dropSessionIfLost(*store, std::make_exception_ptr(DBError(DBError::Stage::Sql, "x"))));
    EXPECT_EQ(Access::session(*store), session);

    // The transaction goes with the session, which the store closes: the server rolls it back
    // once it sees the session gone.
    EXPECT_TRUE(Access::dropSessionIfLost(*store, std::make_exception_ptr(DBError(DBError::Stage::Network, "x"))));
    EXPECT_EQ(Access::session(*store), nullptr);
    EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    EXPECT_EQ(messageTexts(*store), QStringList{TransactionClosedNotice});
    ASSERT_TRUE(eventually([&] { return !activity(pid); }));

    // Without a session Commit does nothing; the next use leases a new one.
    store->commit();
    EXPECT_EQ(store->messages().size(), 1);
    const auto next = await(Access::ensureSession(*store));
    EXPECT_NE(backendPID(next), pid);
    EXPECT_EQ(connection->leasedSessionCount(), 1);
}

TEST_F(SQLEditorTransactionTest, LeaseArrivingAfterTheTabClosedIsGivenBack)
{
    makeStore();
    auto lease = Access::ensureSession(*store);
    store->teardown();
    EXPECT_THROW(await(std::move(lease)), CancellationError);
    EXPECT_TRUE(eventually([&] { return connection->leasedSessionCount() == 0; }));
    EXPECT_EQ(Access::session(*store), nullptr);
}

} // namespace
