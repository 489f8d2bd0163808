// A write cancelled from the SQL tab's toolbar over an SSH tunnel, against the test sshd and the
// plain cluster: the Messages pane says "cancelled" only once the server confirmed the statement
// ended without its effects, and otherwise that whether it ran is not known.

#include "SQLTabTestSupport.h"

#include "core/postgres/PostgresDriver.h"
#include "support/SSHServerSessions.h"
#include "support/TemporaryDataHome.h"
#include "support/TemporaryHome.h"
#include "support/TestServices.h"

#include <QToolButton>

#include <optional>

namespace pelidor::test {
namespace {

const QString NotConfirmed = QStringLiteral("cancel not confirmed \u2014 whether the statement ran is not known");

// The tab's sessions go through the test sshd to the plain cluster; the test's own checks go
// straight to the server.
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
        await(connection->execute(sqlIn(QStringLiteral("CREATE TABLE %T(wlog) (x text)"))));
        observer = connectAs(configFor(pg, pg.plainPort, TLSMode::Disable), pg.password);
    }

    void TearDown() override
    {
        if (observer)
            await(observer->close());
        SQLTabTest::TearDown();
    }

    std::shared_ptr<DatabaseConnection> connectToServer() override
    {
        ConnectionConfig config = configFor(pg, pg.plainPort, TLSMode::Disable);
        config.ssh = SSHConfig{ssh.host, ssh.port, ssh.user, SSHAuthMode::password()};
        return await(PostgresDriver().connect(config, ConnectionSecrets{pg.password, ssh.password, std::nullopt},
                                              quietTuning()));
    }

    qint64 rowsOnServer() const
    {
        return scalar(observer, sqlIn(QStringLiteral("SELECT count(*) FROM %T(wlog)"))).intValue();
    }

    // The tab's backend while its statement waits for the test's advisory lock; none otherwise.
    std::optional<qint64> waitingBackend() const
    {
        const DBValue pid = scalar(observer, QStringLiteral("SELECT max(pid) FROM pg_locks WHERE locktype = "
                                                            "'advisory' AND NOT granted AND objid = 4711"));
        return pid.isNull() ? std::nullopt : std::optional(pid.intValue());
    }

    DBValue backendState(qint64 pid) const
    {
        return scalar(observer, QStringLiteral("SELECT max(state) FROM pg_stat_activity WHERE pid = $1"),
                      {DBValue::integer(pid)});
    }

    // When the backend's latest statement started.
    DBValue queryStart(qint64 pid) const
    {
        return scalar(observer, QStringLiteral("SELECT max(query_start)::text FROM pg_stat_activity WHERE pid = $1"),
                      {DBValue::integer(pid)});
    }

    SSHService ssh;
    TemporaryHome home;
    TemporaryDataHome data;
    std::shared_ptr<DatabaseConnection> observer;
};

// In and out of a block × a tunnel that carries the cancel, or one stalled once the write ended on
// the server × the write run once, or cancelled and run again at once (the cancelled run still
// ending its statement as the next one's goes out): what the Messages pane says at once and in
// the end, and what the server holds.
TEST_F(SQLTabCancelTest, SaysCancelledOnlyWhenTheServerConfirmedTheWriteLeftNothing)
{
    ASSERT_TRUE(serverReady());
    const struct {
        const char *name;
        bool inBlock;
        bool stalled;
        QStringList said;
        qint64 held;
        bool runAgainAtOnce = false;
    } cases[] = {
        {"the cancel reaches the server", false, false, {QStringLiteral("cancelled")}, 0},
        {"the cancel reaches the server, in a block", true, false, {QStringLiteral("cancelled")}, 0},
        // The write ended before Cancel was pressed; its answer and the cancel never got through.
        {"the tunnel stalled", false, true, {NotConfirmed}, 1},
        // The first run is cancelled on the server; the second one's write ends before its Cancel.
        {"run again at once after a cancel, the tunnel stalled", false, true, {NotConfirmed}, 1, true},
        {"the tunnel stalled, in a block",
         true,
         true,
         {QStringLiteral("cancelled"),
          QStringLiteral("the connection was closed: the server rolls the open transaction back once it sees the "
                         "connection gone")},
         0},
    };
    // The write waits for an advisory lock the test holds, until the test lets it go.
    const QString write = sqlIn(
        QStringLiteral("INSERT INTO %T(wlog) SELECT 'x' FROM (SELECT pg_advisory_xact_lock(4711)) s"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        await(observer->execute(sqlIn(QStringLiteral("TRUNCATE %T(wlog)"))));
        scalar(observer, QStringLiteral("SELECT pg_advisory_lock(4711)"));
        if (c.inBlock)
            runAll(QStringLiteral("BEGIN"));
        store->setText(write);
        store->runAll();
        std::optional<qint64> backend;
        ASSERT_TRUE(waitUntil([&] { return (backend = waitingBackend()).has_value(); }));
        if (c.runAgainAtOnce) {
            QTest::mouseClick(toolbar()->cancelButton(), Qt::LeftButton);
            store->runAll();
            ASSERT_TRUE(store->isRunning());
            // The next run's write waits in its turn, once the one cancelled is over on the server.
            const DBValue first = queryStart(*backend);
            ASSERT_TRUE(
                waitUntil([&] { return (backend = waitingBackend()).has_value() && queryStart(*backend) != first; }));
        }
        {
            std::optional<StoppedServerSide> stopped;
            if (c.stalled) {
                stopped.emplace(ssh.port);
                ASSERT_GT(stopped->count(), 0);
                scalar(observer, QStringLiteral("SELECT pg_advisory_unlock(4711)"));
                const DBValue ended = DBValue::string(c.inBlock ? QStringLiteral("idle in transaction")
                                                                : QStringLiteral("idle"));
                ASSERT_TRUE(waitUntil([&] { return backendState(*backend) == ended; }));
            }
            ASSERT_TRUE(store->isRunning());
            QTest::mouseClick(toolbar()->cancelButton(), Qt::LeftButton);
            EXPECT_EQ(messageTexts(*store), QStringList{NotConfirmed}) << "said at once";
            // Told once the statement's end is known: the server's answer, or the session given up.
            ASSERT_TRUE(waitUntil(
                [&] { return c.stalled ? connection->leasedSessionCount() == 0 : messageTexts(*store) == c.said; }));
        }
        if (!c.stalled)
            scalar(observer, QStringLiteral("SELECT pg_advisory_unlock(4711)"));
        // The session the tab gave up is over on the server too, its block rolled back.
        ASSERT_TRUE(
            waitUntil([&] { return c.stalled ? backendState(*backend).isNull() : !backendState(*backend).isNull(); }));
        EXPECT_EQ(messageTexts(*store), c.said);
        if (c.inBlock && !c.stalled)
            runAll(QStringLiteral("ROLLBACK"));
        EXPECT_EQ(rowsOnServer(), c.held);
    }
}

} // namespace
} // namespace pelidor::test
