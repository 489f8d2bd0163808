// Cancel from the SQL tab's toolbar, against the plain cluster directly and through the test sshd
// (stopped to stall the tunnel): before a statement is sent, while it runs, as its end comes and
// just after it, in and out of a transaction block. The Messages pane says "cancelled" only for
// what the cancel stopped, and the server holds what the pane says.

#include "SQLTabTestSupport.h"

#include "core/postgres/PostgresDriver.h"
#include "core/util/Promise.h"
#include "support/LibpqConnection.h"
#include "support/SSHServerSessions.h"
#include "support/TemporaryDataHome.h"
#include "support/TemporaryHome.h"
#include "support/TestServices.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <chrono>
#include <optional>
#include <thread>

namespace pelidor::test {
namespace {

using Access = SQLEditorStoreTestAccess;

const QString Cancelled = QStringLiteral("cancelled");
const QString NotConfirmed = QStringLiteral("cancel not confirmed \u2014 whether the statement ran is not known");
const QString NothingToCancel = QStringLiteral("nothing to cancel: the statement had already ended");
const QString BeforeNext = QStringLiteral(
    "cancelled before the next statement: the statement before it had already ended");
const QString Closed = QStringLiteral(
    "the connection was closed: the server rolls the open transaction back once it sees the connection gone");
const QString ClosedTip = QStringLiteral(
    "The connection was closed, and the server rolls the transaction back once it sees the connection gone; the next "
    "run is refused once");
const QString Inserted = QStringLiteral("INSERT 0 1 \u2014 N ms");
const QString Ok = QStringLiteral("OK \u2014 N ms");

// What the cancel of a statement that ended with `tag` before the cancel reached it says.
QString notCancelled(const char *tag)
{
    return QStringLiteral("not cancelled: the statement had ended (%1) before the cancel reached it").arg(tag);
}

// Holds a run at its `at`-th pause point until the gate is settled: the run pauses before each
// statement is sent and after each one's end (told in the log), before the reads after it; so
// before the k-th statement at 2k - 1, and just after its end at 2k.
struct Hold {
    int at = 0;
    int passed = 0;
    bool reached = false;
    Promise<void> gate;
};

QCoro::Task<> holdAt(std::shared_ptr<Hold> hold)
{
    if (++hold->passed != hold->at)
        co_return;
    hold->reached = true;
    co_await hold->gate;
}

// The log's lines with their times read as "N ms".
QStringList linesOf(const SQLEditorStore &store)
{
    static const QRegularExpression time(QStringLiteral("\u2014 \\d+ ms"));
    QStringList lines = messageTexts(store);
    for (QString &line : lines)
        line.replace(time, QStringLiteral("\u2014 N ms"));
    return lines;
}

// The tab runs on the plain cluster directly (`connection`), or through the test sshd
// (`viaTunnel`); the test's own checks go straight to the server.
class SQLTabCancelTest : public SQLTabTest
{
protected:
    void SetUp() override
    {
        const auto service = sshService();
        PELIDOR_REQUIRE_SERVICE(service.has_value(), "the test sshd and ssh-agent");
        ssh = *service;
        SQLTabTest::SetUp();
        if (!serverReady())
            return;
        tunnelled = connectThroughTunnel();
        await(connection->execute(sqlIn(QStringLiteral("CREATE TABLE %T(wlog) (x text)"))));
        // Called with `waits`, it waits for the test's lock, except in a read-only transaction
        // (where the tab judges a query): folded while the query is planned when its arguments
        // are constants, else called for each row.
        await(connection->execute(sqlIn(QStringLiteral(
            "CREATE FUNCTION %T(locked)(x int, waits bool) RETURNS int IMMUTABLE LANGUAGE plpgsql AS $$BEGIN IF "
            "waits AND current_setting('transaction_read_only') = 'off' THEN PERFORM pg_advisory_xact_lock(4711); "
            "END IF; RETURN x; END$$"))));
        observer = connectAs(configFor(pg, pg.plainPort, TLSMode::Disable), pg.password);
        holder = connectLibpq(pg);
    }

    void TearDown() override
    {
        if (observer)
            await(observer->close());
        SQLTabTest::TearDown();
        if (tunnelled)
            await(tunnelled->close());
    }

    // A connection through an SSH tunnel of its own.
    std::shared_ptr<DatabaseConnection> connectThroughTunnel()
    {
        ConnectionConfig config = configFor(pg, pg.plainPort, TLSMode::Disable);
        config.ssh = SSHConfig{ssh.host, ssh.port, ssh.user, SSHAuthMode::password()};
        return await(PostgresDriver().connect(config, ConnectionSecrets{pg.password, ssh.password, std::nullopt},
                                              quietTuning()));
    }

    // On the plain cluster, which the tunnel reaches too.
    std::shared_ptr<DatabaseConnection> connectToServer() override
    {
        return connectAs(configFor(pg, pg.plainPort, TLSMode::Disable), pg.password);
    }

    ConnectionProvider tabProvider() override
    {
        return [this](QString) { return handOver(viaTunnel ? tunnelled : connection); };
    }

    qint64 rowsOnServer() const
    {
        return scalar(observer, sqlIn(QStringLiteral("SELECT count(*) FROM %T(wlog)"))).intValue();
    }

    // The backend waiting for the test's advisory lock `lock`; none while none waits. Each test
    // takes locks of its own: they may run side by side on one server.
    std::optional<qint64> waitingBackend(qint64 lock = 4711) const
    {
        const DBValue pid = scalar(observer,
                                   QStringLiteral("SELECT max(pid) FROM pg_locks WHERE locktype = 'advisory' AND NOT "
                                                  "granted AND objid = $1"),
                                   {DBValue::integer(lock)});
        return pid.isNull() ? std::nullopt : std::optional(pid.intValue());
    }

    // The backend's state in pg_stat_activity; empty once it is gone.
    QString backendState(qint64 pid) const
    {
        const DBValue state = scalar(observer, QStringLiteral("SELECT max(state) FROM pg_stat_activity WHERE pid = $1"),
                                     {DBValue::integer(pid)});
        return state.isNull() ? QString() : state.text();
    }

    // When the backend's latest statement started.
    DBValue queryStart(qint64 pid) const
    {
        return scalar(observer, QStringLiteral("SELECT max(query_start)::text FROM pg_stat_activity WHERE pid = $1"),
                      {DBValue::integer(pid)});
    }

    // Sends no event of its own: what the tab has yet to read stays unread.
    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The test's advisory locks are held on a plain libpq session, which runs no event loop: a
    // lock let go there, and what the server does then, is seen by the tab only once the test
    // runs the event loop again. The statement's first value, if any.
    QString onHolder(const QString &sql)
    {
        const LibpqResult result(PQexec(holder.get(), sql.toUtf8().constData()));
        return PQntuples(result.get()) > 0 ? QString::fromUtf8(PQgetvalue(result.get(), 0, 0)) : QString();
    }

    // Waits, bounded, for `sql` to answer `value` on the holder's session without running the event
    // loop.
    bool untilOnHolder(const QString &sql, const QString &value)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (onHolder(sql) != value) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    SSHService ssh;
    TemporaryHome home;
    TemporaryDataHome data;
    std::shared_ptr<DatabaseConnection> tunnelled;
    std::shared_ptr<DatabaseConnection> observer;
    LibpqConnection holder;
    bool viaTunnel = false;
};

// When Cancel is pressed, for the statement `statement` of the run.
enum class Moment {
    BeforeItIsSent,
    WhileItRuns,            // waiting for the test's lock; with a stalled tunnel, ended on the server meanwhile
    AsItsEndComes,          // ended on the server, its end on its way to the tab (not read yet)
    AsTheEndOfItsRowsComes, // as AsItsEndComes, its first rows read
    AfterItsEnd,            // its end told, the reads after it not yet done
};

// Moments × in and out of a block × direct and through a stalled tunnel: what the Messages pane
// says once the cancel's outcome is known, what the server holds then (the tab's backend, the rows
// committed), and the rows committed in the end, once a block still open was ended from the
// toolbar (or the stalled tunnel went on).
TEST_F(SQLTabCancelTest, SaysWhatTheCancelStoppedAndTheServerHoldsWhatItSaid)
{
    ASSERT_TRUE(serverReady());
    // The write, and the query, wait for an advisory lock while the test holds it.
    const QString write = sqlIn(
        QStringLiteral("INSERT INTO %T(wlog) SELECT 'x' FROM (SELECT pg_advisory_xact_lock(4711)) s"));
    const QString query = QStringLiteral("SELECT pg_advisory_xact_lock(4711)");
    // A query that may change data (it calls a volatile function), so the tab reads its rows to
    // their end past the row cap; its last row waits for the lock: those before it reach the tab
    // first.
    const QString rowsThenLock = QStringLiteral(
        "SELECT CASE WHEN g = 600 THEN pg_advisory_xact_lock(4711)::text ELSE repeat('x', 100) END FROM "
        "generate_series(1, 600) g");
    // Queries that change nothing, read through a cursor in a block: waiting for the lock as the
    // server plans them, before their first row, and at their last (the FETCH's rows come once it
    // has ended).
    const QString whilePlanned = sqlIn(
        QStringLiteral("SELECT x FROM (VALUES (1), (2)) v(x) WHERE x = %T(locked)(1, true)"));
    const QString beforeRows = sqlIn(QStringLiteral("SELECT %T(locked)(g, true) FROM generate_series(1, 3) g"));
    const QString rowsThenLocked = sqlIn(
        QStringLiteral("SELECT repeat('x', 100), %T(locked)(g, g = 400) FROM generate_series(1, 400) g"));
    // Waits for the lock whenever it is called, as the server plans a query that folds it.
    await(connection->execute(sqlIn(QStringLiteral(
        "CREATE FUNCTION %T(judgedlocked)(x int) RETURNS int IMMUTABLE LANGUAGE plpgsql AS $$BEGIN PERFORM "
        "pg_advisory_xact_lock(4711); RETURN x; END$$"))));
    const QString idle = QStringLiteral("idle");
    const QString inBlock = QStringLiteral("idle in transaction");
    const QString aborted = QStringLiteral("idle in transaction (aborted)");
    const struct {
        const char *name;
        bool begun; // BEGIN ran first, in a run of its own
        QString text;
        Moment moment;
        QStringList said;
        QString backend; // its state once all is said; empty: gone
        qint64 committed;
        qint64 inTheEnd;
        int statement = 1;
        bool stalled = false;
        bool runAgainAtOnce = false;
    } cases[] = {
        {"before it is sent", false, write, Moment::BeforeItIsSent, {Cancelled}, idle, 0, 0},
        {"before it is sent, in a block", true, write, Moment::BeforeItIsSent, {Cancelled}, inBlock, 0, 0},
        {"while it runs", false, write, Moment::WhileItRuns, {Cancelled}, idle, 0, 0},
        // A query, judged before it runs, stopped the same way.
        {"a query while it runs", false, query, Moment::WhileItRuns, {Cancelled}, idle, 0, 0},
        {"while it runs, in a block",
         true,
         write,
         Moment::WhileItRuns,
         {Cancelled},
         QStringLiteral("idle in transaction (aborted)"),
         0,
         0},
        // The write had ended: its row stays, and is committed with the block.
        {"just after its end", false, write, Moment::AfterItsEnd, {Inserted, NothingToCancel}, idle, 1, 1},
        {"just after its end, in a block", true, write, Moment::AfterItsEnd, {Inserted, NothingToCancel}, inBlock, 0, 1},
        // The run stops before its next statement: the second write and the block's COMMIT are not
        // sent.
        {"between two writes", false, write + "; " + write, Moment::AfterItsEnd, {Inserted, BeforeNext}, idle, 1, 1},
        {"between the write and the COMMIT of a block run whole",
         false,
         "BEGIN; " + write + "; COMMIT",
         Moment::AfterItsEnd,
         {Ok, Inserted, BeforeNext},
         inBlock,
         0,
         1,
         2},
        {"before the COMMIT of a block run whole",
         false,
         "BEGIN; " + write + "; COMMIT",
         Moment::BeforeItIsSent,
         {Ok, Inserted, BeforeNext},
         inBlock,
         0,
         1,
         3},
        // The write ended as Cancel was pressed: the cancel reached nothing, and said so.
        {"as its end comes", false, write, Moment::AsItsEndComes, {notCancelled("INSERT 0 1")}, idle, 1, 1},
        {"as the end of a query's rows comes, in a block",
         true,
         rowsThenLock,
         Moment::AsTheEndOfItsRowsComes,
         {notCancelled("SELECT 600")},
         inBlock,
         0,
         0},
        // A query read through a cursor is cancelled whichever of the cursor's statements the
        // server runs (its rows come once the FETCH has ended), and is told of as the query it is.
        {"a query read through a cursor while it is planned",
         true,
         whilePlanned,
         Moment::WhileItRuns,
         {Cancelled},
         aborted,
         0,
         0},
        // Stopped while it is judged, under a savepoint of its own: the block goes on unharmed.
        {"a query read through a cursor while it is judged",
         true,
         sqlIn(QStringLiteral("SELECT x FROM (VALUES (1), (2)) v(x) WHERE x = %T(judgedlocked)(1)")),
         Moment::WhileItRuns,
         {Cancelled},
         inBlock,
         0,
         0},
        {"a query read through a cursor before its first row",
         true,
         beforeRows,
         Moment::WhileItRuns,
         {Cancelled},
         aborted,
         0,
         0},
        {"as the end of a query read through a cursor comes",
         true,
         rowsThenLocked,
         Moment::AsItsEndComes,
         {notCancelled("SELECT 400")},
         inBlock,
         0,
         0},
        // EXPLAIN ANALYZE runs as written, and the second statement of a script (here read through
        // a cursor) as the first: each is cancelled on the server whatever of it runs there.
        {"EXPLAIN ANALYZE while it runs, in a block",
         true,
         "EXPLAIN ANALYZE " + beforeRows,
         Moment::WhileItRuns,
         {Cancelled},
         aborted,
         0,
         0},
        {"the second statement of a script, in a block",
         true,
         QStringLiteral("SELECT 1; ") + whilePlanned,
         Moment::WhileItRuns,
         {QStringLiteral("1 row \u2014 N ms"), Cancelled},
         aborted,
         0,
         0,
         2},
        // The write ended before Cancel was pressed; its answer and the cancel never got through,
        // and the program closed the session after the cancel's grace.
        {"the tunnel stalled", false, write, Moment::WhileItRuns, {NotConfirmed}, idle, 1, 1, 1, true},
        // The first run is cancelled on the server; the second one's write ends before its Cancel.
        {"run again at once after a cancel, the tunnel stalled",
         false,
         write,
         Moment::WhileItRuns,
         {NotConfirmed},
         idle,
         1,
         1,
         1,
         true,
         true},
        // The server still holds the block while the tunnel is stalled, the write's row in it: the
        // pane says the program closed the connection, not that the server rolled the block back,
        // nor that the cancel stopped the write.
        {"the tunnel stalled, in a block",
         true,
         write,
         Moment::WhileItRuns,
         {NotConfirmed, Closed},
         inBlock,
         0,
         0,
         1,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (viaTunnel != c.stalled) {
            store->endSession(); // the next run leases its session the other way
            viaTunnel = c.stalled;
        }
        await(observer->execute(sqlIn(QStringLiteral("TRUNCATE %T(wlog)"))));
        if (c.begun)
            runAll(QStringLiteral("BEGIN"));
        const qint64 backend = backendPID(await(Access::ensureSession(*store)));
        const auto hold = std::make_shared<Hold>();
        hold->at = c.moment == Moment::BeforeItIsSent ? 2 * c.statement - 1
                   : c.moment == Moment::AfterItsEnd  ? 2 * c.statement
                                                      : 0;
        Access::holdAtPausePoints(*store, [hold] { return holdAt(hold); });
        bool locked = c.moment != Moment::BeforeItIsSent && c.moment != Moment::AfterItsEnd;
        if (locked)
            onHolder(QStringLiteral("SELECT pg_advisory_lock(4711)"));
        store->setText(c.text);
        store->runAll();
        std::optional<StoppedServerSide> stopped;
        switch (c.moment) {
        case Moment::BeforeItIsSent:
        case Moment::AfterItsEnd:
            ASSERT_TRUE(waitUntil([&] { return hold->reached; }));
            break;
        case Moment::WhileItRuns: {
            ASSERT_TRUE(waitUntil([&] { return waitingBackend() == backend; }));
            if (c.runAgainAtOnce) {
                click(toolbar()->cancelButton());
                store->runAll();
                ASSERT_TRUE(store->isRunning());
                // The next run's write waits in its turn, once the one cancelled is over on the server.
                const DBValue first = queryStart(backend);
                ASSERT_TRUE(waitUntil([&] { return waitingBackend() == backend && queryStart(backend) != first; }));
            }
            if (c.stalled) {
                stopped.emplace(ssh.port);
                ASSERT_GT(stopped->count(), 0);
                onHolder(QStringLiteral("SELECT pg_advisory_unlock(4711)"));
                locked = false;
                ASSERT_TRUE(waitUntil([&] { return backendState(backend) == (c.begun ? inBlock : idle); }));
            }
            break;
        }
        case Moment::AsItsEndComes:
        case Moment::AsTheEndOfItsRowsComes:
            ASSERT_TRUE(waitUntil([&] {
                return waitingBackend() == backend && (c.moment == Moment::AsItsEndComes || Access::answering(*store));
            }));
            // From here until the Cancel the tab reads nothing: the statement ends unseen.
            onHolder(QStringLiteral("SELECT pg_advisory_unlock(4711)"));
            locked = false;
            ASSERT_TRUE(untilOnHolder(QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = %1").arg(backend),
                                      c.begun ? inBlock : idle));
            break;
        }
        ASSERT_TRUE(store->isRunning());
        click(toolbar()->cancelButton());
        EXPECT_FALSE(store->isRunning());
        hold->gate.resolve();
        if (c.stalled) {
            EXPECT_EQ(messageTexts(*store), QStringList{NotConfirmed}) << "said at once";
            // Told once the program has given up on the session, after the cancel's grace.
            ASSERT_TRUE(waitUntil([&] { return tunnelled->leasedSessionCount() == 0; }));
        }
        EXPECT_TRUE(waitUntil([&] { return linesOf(*store) == c.said; })) << linesOf(*store).join('|').toStdString();
        // What the server holds then (a stalled tunnel still stalled).
        EXPECT_TRUE(waitUntil([&] { return backendState(backend) == c.backend; }))
            << backendState(backend).toStdString();
        EXPECT_EQ(rowsOnServer(), c.committed);
        if (c.stalled && c.begun) {
            EXPECT_TRUE(store->transactionLost());
            EXPECT_EQ(toolbar()->transactionLabel()->toolTip(), ClosedTip);
        }
        if (locked)
            onHolder(QStringLiteral("SELECT pg_advisory_unlock(4711)"));
        stopped.reset();
        if (c.stalled) {
            ASSERT_TRUE(waitUntil([&] { return backendState(backend).isEmpty(); }));
        } else if (store->transactionState() != TransactionState::Idle) {
            // A block still open is ended as the user would end it: committed, or rolled back when
            // it failed (Commit is not offered then).
            click(store->transactionState() == TransactionState::Active ? toolbar()->commitButton()
                                                                        : toolbar()->rollbackButton());
            ASSERT_TRUE(waitUntil([&] { return backendState(backend) == idle; }));
        }
        EXPECT_EQ(rowsOnServer(), c.inTheEnd);
    }
}

// A disconnect that ends the tab's session while its statement is on its way, directly and through
// the tunnel, in and out of a block: the statement is cancelled on the server first, and the session
// goes only once the tab has said how the statement ended. Cancelled, its row never lands; ended
// unseen just before, it ran, and its row stays unless the block it ran in goes with the session.
// A run caught before a statement is sent stops there, and sends nothing on the session that goes.
TEST_F(SQLTabCancelTest, EndingTheSessionCancelsItsStatementFirst)
{
    ASSERT_TRUE(serverReady());
    const QString write = sqlIn(
        QStringLiteral("INSERT INTO %T(wlog) SELECT 'x' FROM (SELECT pg_advisory_xact_lock(4717)) s"));
    const QString disconnected = QStringLiteral(
        "the connection was disconnected: the server rolls the open transaction back once it sees the connection "
        "gone");
    await(connection->execute(sqlIn(QStringLiteral(
        "CREATE FUNCTION %T(stubborn)() RETURNS int LANGUAGE plpgsql AS $$BEGIN LOOP BEGIN PERFORM "
        "pg_advisory_xact_lock(4717); RETURN 1; EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END$$"))));
    // A row written as such waits for the lock once its block commits.
    await(connection->execute(sqlIn(QStringLiteral(
        "CREATE FUNCTION %T(atcommit)() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF NEW.x = 'waits at commit' THEN "
        "PERFORM pg_advisory_xact_lock(4717); END IF; RETURN NULL; END$$"))));
    await(connection->execute(sqlIn(QStringLiteral(
        "CREATE CONSTRAINT TRIGGER atcommit AFTER INSERT ON %T(wlog) DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
        "EXECUTE FUNCTION %T(atcommit)()"))));
    const QString stubborn = sqlIn(QStringLiteral("INSERT INTO %T(wlog) SELECT 'x' FROM (SELECT %T(stubborn)()) s"));
    const struct {
        const char *name;
        bool begun;
        Moment moment; // of the run's first statement, or its second where there are two
        QStringList said;
        qint64 rows; // once the session is gone
        int statements = 1;
        bool ignoresCancel = false;
        bool commits = false; // the block's write ran first, and the run is its COMMIT
    } cases[] = {
        {"while it runs", false, Moment::WhileItRuns, {Cancelled}, 0},
        {"while it runs, in a block", true, Moment::WhileItRuns, {Cancelled, disconnected}, 0},
        {"as its end comes", false, Moment::AsItsEndComes, {notCancelled("INSERT 0 1")}, 1},
        {"as its end comes, in a block", true, Moment::AsItsEndComes, {notCancelled("INSERT 0 1"), disconnected}, 0},
        // The run is stopped where it stands: nothing more of it is sent.
        {"before it is sent", false, Moment::BeforeItIsSent, {Cancelled}, 0},
        {"between two statements", false, Moment::AfterItsEnd, {Inserted, BeforeNext}, 1, 2},
        {"between two statements, in a block", true, Moment::AfterItsEnd, {Inserted, BeforeNext, disconnected}, 0, 2},
        // It catches the cancel and waits on: the session goes after the cancel's grace, and the
        // tab says whether it ran is not known. It runs on, and its row lands once the lock is let go.
        {"a statement that ignores the cancel", false, Moment::WhileItRuns, {NotConfirmed}, 1, 1, true},
        // The block's COMMIT waits in a deferred trigger: cancelled there, it rolls the block back.
        {"the COMMIT of a block", true, Moment::WhileItRuns, {Cancelled}, 0, 1, false, true},
    };
    for (const bool throughTheTunnel : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (throughTheTunnel ? " through the tunnel" : ""));
            store->endSession();
            viaTunnel = throughTheTunnel;
            await(observer->execute(sqlIn(QStringLiteral("TRUNCATE %T(wlog)"))));
            if (c.begun)
                runAll(QStringLiteral("BEGIN"));
            const qint64 backend = backendPID(await(Access::ensureSession(*store)));
            const bool held = c.moment == Moment::BeforeItIsSent || c.moment == Moment::AfterItsEnd;
            const auto hold = std::make_shared<Hold>();
            hold->at = c.moment == Moment::BeforeItIsSent ? 1 : c.moment == Moment::AfterItsEnd ? 2 : 0;
            Access::holdAtPausePoints(*store, [hold] { return holdAt(hold); });
            if (c.commits)
                runAll(sqlIn(QStringLiteral("INSERT INTO %T(wlog) VALUES ('waits at commit')")));
            if (!held)
                onHolder(QStringLiteral("SELECT pg_advisory_lock(4717)"));
            store->setText(c.commits           ? QStringLiteral("COMMIT")
                           : c.ignoresCancel   ? stubborn
                           : c.statements == 2 ? write + "; " + write
                                               : write);
            store->runAll();
            if (held)
                ASSERT_TRUE(waitUntil([&] { return hold->reached; }));
            else
                ASSERT_TRUE(waitUntil([&] { return waitingBackend(4717) == backend; }));
            if (c.moment == Moment::AsItsEndComes) {
                // From here until the session ends the tab reads nothing: the statement ends unseen.
                onHolder(QStringLiteral("SELECT pg_advisory_unlock(4717)"));
                ASSERT_TRUE(
                    untilOnHolder(QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = %1").arg(backend),
                                  c.begun ? QStringLiteral("idle in transaction") : QStringLiteral("idle")));
            }
            const std::optional<SharedOutcome<void>> ended = store->endSession();
            ASSERT_TRUE(held || ended.has_value()) << "the disconnect waits for the statement";
            EXPECT_FALSE(store->isRunning());
            hold->gate.resolve();
            ASSERT_TRUE(waitUntil([&] { return !ended || ended->isSettled(); }));
            EXPECT_TRUE(waitUntil([&] { return linesOf(*store) == c.said; }))
                << linesOf(*store).join('|').toStdString();
            EXPECT_EQ(store->transactionState(), TransactionState::Idle);
            onHolder(QStringLiteral("SELECT pg_advisory_unlock_all()"));
            EXPECT_TRUE(waitUntil([&] { return backendState(backend).isEmpty(); }));
            EXPECT_EQ(rowsOnServer(), c.rows);
        }
    }

    // Through a stalled tunnel neither the cancel nor the statement's end gets through: the
    // session goes after the cancel's grace, and the tab says whether the statement ran is not
    // known (it ran meanwhile: its row landed), never that it failed.
    SCOPED_TRACE("the tunnel stalled");
    store->endSession();
    viaTunnel = true;
    await(observer->execute(sqlIn(QStringLiteral("TRUNCATE %T(wlog)"))));
    const qint64 backend = backendPID(await(Access::ensureSession(*store)));
    onHolder(QStringLiteral("SELECT pg_advisory_lock(4717)"));
    store->setText(write);
    store->runAll();
    ASSERT_TRUE(waitUntil([&] { return waitingBackend(4717) == backend; }));
    {
        const StoppedServerSide stopped(ssh.port);
        ASSERT_GT(stopped.count(), 0);
        onHolder(QStringLiteral("SELECT pg_advisory_unlock(4717)"));
        ASSERT_TRUE(waitUntil([&] { return backendState(backend) == QStringLiteral("idle"); }));
        const std::optional<SharedOutcome<void>> ended = store->endSession();
        ASSERT_TRUE(ended.has_value());
        ASSERT_TRUE(waitUntil([&] { return ended->isSettled(); }));
        EXPECT_EQ(linesOf(*store), QStringList{NotConfirmed});
        EXPECT_EQ(rowsOnServer(), 1);
    }
    EXPECT_TRUE(waitUntil([&] { return backendState(backend).isEmpty(); }));
}

// Other work on the tab's session (another window's export of a result, running its statement
// again) runs there when the tab's Cancel comes: ahead of what the Cancel stops (the run's
// statement, the reads after its end: the transaction's state, the editability of a result's rows;
// a Load More), or right after the run's statement, whose end is on its way to the tab. The Cancel
// stops the tab's own and leaves that work to its end.
TEST_F(SQLTabCancelTest, LeavesOtherWorkOnTheSessionAlone)
{
    ASSERT_TRUE(serverReady());
    const QString write = sqlIn(QStringLiteral("INSERT INTO %T(wlog) VALUES ('x')"));
    const QString query = sqlIn(QStringLiteral("SELECT x FROM %T(wlog)"));
    const std::shared_ptr<DatabaseConnection> session = await(Access::ensureSession(*store));
    const qint64 backend = backendPID(session);
    // Where the other work is put on the session.
    enum class Where { BeforeTheStatement, AfterItsEnd, BehindItsRows, AheadOfALoadMore };
    const struct {
        const char *name;
        QString text;
        Where where;
        QStringList said;
        qint64 rows;
        bool seeded = false; // a row is there before the run
    } cases[] = {
        {"ahead of the write", write, Where::BeforeTheStatement, {Cancelled}, 0},
        {"ahead of the reads after the write", write, Where::AfterItsEnd, {Inserted, NothingToCancel}, 1},
        {"ahead of the reads of a query's result",
         query,
         Where::AfterItsEnd,
         {QStringLiteral("1 row \u2014 N ms"), NothingToCancel},
         1,
         true},
        // Its last row waits for the test's lock, which is let go unseen by the tab.
        {"behind a query's rows, as its end comes",
         QStringLiteral("SELECT CASE WHEN g = 600 THEN pg_advisory_xact_lock(4715)::text ELSE repeat('x', 100) END "
                        "FROM generate_series(1, 600) g"),
         Where::BehindItsRows,
         {notCancelled("SELECT 600")},
         0},
        {"ahead of a Load More",
         QStringLiteral("SELECT g FROM generate_series(1, 600) g"),
         Where::AheadOfALoadMore,
         {QStringLiteral("500+ rows \u2014 N ms")},
         0},
    };
    const QString otherWaits = QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT "
                                              "granted AND objid = 4714 AND pid = %1")
                                   .arg(backend);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        await(observer->execute(sqlIn(QStringLiteral("TRUNCATE %T(wlog)"))));
        if (c.seeded)
            await(observer->execute(write));
        onHolder(QStringLiteral("SELECT pg_advisory_lock(4714), pg_advisory_lock(4715)"));
        const auto hold = std::make_shared<Hold>();
        hold->at = c.where == Where::BeforeTheStatement ? 1 : c.where == Where::AfterItsEnd ? 2 : 0;
        Access::holdAtPausePoints(*store, [hold] { return holdAt(hold); });
        store->setText(c.text);
        store->runAll();
        switch (c.where) {
        case Where::BeforeTheStatement:
        case Where::AfterItsEnd:
            ASSERT_TRUE(waitUntil([&] { return hold->reached; }));
            break;
        case Where::BehindItsRows:
            ASSERT_TRUE(waitUntil([&] { return waitingBackend(4715) == backend && Access::answering(*store); }));
            break;
        case Where::AheadOfALoadMore:
            ASSERT_TRUE(waitUntil([&] { return !store->isRunning(); }));
            break;
        }
        // Queued on the session behind whatever runs there; it waits for the test's lock.
        QCoro::Task<qint64> other = session->execute(QStringLiteral("SELECT 1 FROM pg_advisory_xact_lock(4714)"));
        // What the Cancel stops is put on the session behind it, or the statement ends.
        switch (c.where) {
        case Where::BeforeTheStatement:
        case Where::AfterItsEnd:
            ASSERT_TRUE(waitUntil([&] { return waitingBackend(4714) == backend; }));
            hold->gate.resolve();
            break;
        case Where::BehindItsRows:
            // From here until the Cancel the tab reads nothing: the statement ends unseen.
            onHolder(QStringLiteral("SELECT pg_advisory_unlock(4715)"));
            ASSERT_TRUE(untilOnHolder(otherWaits, QStringLiteral("1")));
            break;
        case Where::AheadOfALoadMore:
            ASSERT_TRUE(waitUntil([&] { return waitingBackend(4714) == backend; }));
            store->loadMore();
            ASSERT_TRUE(store->isLoadingMore());
            break;
        }
        // The toolbar's Cancel shows while a run runs; a Load More is stopped by the store's own.
        if (store->isRunning())
            click(toolbar()->cancelButton());
        else
            store->cancel();
        // Time for a cancel request to reach the server, were one sent: the other work would fail.
        spin(300ms);
        onHolder(QStringLiteral("SELECT pg_advisory_unlock_all()"));
        qint64 otherRows = 0;
        EXPECT_NO_THROW(otherRows = await(std::move(other))) << "cancelled";
        EXPECT_EQ(otherRows, 1) << "ran to its end";
        EXPECT_TRUE(waitUntil([&] { return backendState(backend) == QStringLiteral("idle"); }));
        EXPECT_EQ(linesOf(*store), c.said);
        EXPECT_EQ(rowsOnServer(), c.rows);
    }
}

// A block open through the tunnel goes with its session without a Cancel. The server's end of the
// backend comes through the tunnel as the server's; otherwise the tab says what the program did,
// while the server still holds the block: its tunnel dropped (the SSH connection ended on this
// side while the SSH server was stalled), or the user disconnected while the tunnel stalled.
TEST_F(SQLTabCancelTest, SaysWhoEndedATransactionsSessionThroughTheTunnel)
{
    ASSERT_TRUE(serverReady());
    enum class End { ServerEndsTheBackend, TunnelDrops, Disconnect };
    const QString inBlock = QStringLiteral("idle in transaction");
    const struct {
        const char *name;
        End end;
        QString said;
        QString tip;     // empty: the transaction is not held as lost
        QString backend; // its state once said; empty: gone
    } cases[] = {
        {"the server ends the backend",
         End::ServerEndsTheBackend,
         QStringLiteral("the open transaction was rolled back by the server when the connection was lost"),
         QStringLiteral("The server rolled the transaction back when the connection was lost; the next run is refused "
                        "once"),
         {}},
        {"the tunnel drops", End::TunnelDrops, Closed, ClosedTip, inBlock},
        {"Disconnect while the tunnel stalls",
         End::Disconnect,
         QStringLiteral("the connection was disconnected: the server rolls the open transaction back once it sees the "
                        "connection gone"),
         {},
         inBlock},
    };
    viaTunnel = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->endSession();
        await(tunnelled->close());
        tunnelled = connectThroughTunnel();
        await(observer->execute(sqlIn(QStringLiteral("TRUNCATE %T(wlog)"))));
        runAll(QStringLiteral("BEGIN"));
        runAll(sqlIn(QStringLiteral("INSERT INTO %T(wlog) VALUES ('x')")));
        const qint64 backend = backendPID(await(Access::ensureSession(*store)));
        std::optional<StoppedServerSide> stopped;
        switch (c.end) {
        case End::ServerEndsTheBackend:
            scalar(observer, QStringLiteral("SELECT pg_terminate_backend($1::int)"), {DBValue::integer(backend)});
            break;
        case End::TunnelDrops:
            stopped.emplace(ssh.port);
            ASSERT_GT(stopped->count(), 0);
            ASSERT_GT(shutDownOwnConnectionsTo(ssh.port), 0);
            break;
        case End::Disconnect:
            stopped.emplace(ssh.port);
            ASSERT_GT(stopped->count(), 0);
            store->endSession(); // as a disconnect the user agreed to ends it
            break;
        }
        EXPECT_TRUE(waitUntil([&] {
            return linesOf(*store) == QStringList{Inserted, c.said};
        })) << linesOf(*store).join('|').toStdString();
        EXPECT_EQ(store->transactionLost(), !c.tip.isEmpty());
        EXPECT_EQ(toolbar()->transactionLabel()->toolTip(), c.tip);
        // What the server holds then (the SSH server still stalled).
        EXPECT_TRUE(waitUntil([&] { return backendState(backend) == c.backend; }))
            << backendState(backend).toStdString();
        stopped.reset();
        EXPECT_TRUE(waitUntil([&] { return backendState(backend).isEmpty(); }));
        EXPECT_EQ(rowsOnServer(), 0);
    }
}

} // namespace
} // namespace pelidor::test
