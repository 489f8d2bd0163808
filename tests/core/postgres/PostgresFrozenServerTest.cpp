// Servers that stop answering, connections that cannot be made, and callers that give up: no
// wait may last for ever. A frozen peer is a real server process stopped with SIGSTOP.

#include "PostgresTestSupport.h"

#include "core/driver/StatementLeftError.h"
#include "core/util/CancellationError.h"
#include "support/SSHServerSessions.h"
#include "support/SilentListener.h"
#include "support/TemporaryDataHome.h"
#include "support/TemporaryHome.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <mutex>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Stops a process until the end of the scope.
struct Frozen {
    explicit Frozen(qint64 pid) : pid(pid) { EXPECT_EQ(::kill(pid_t(pid), SIGSTOP), 0); }
    ~Frozen() { ::kill(pid_t(pid), SIGCONT); }
    qint64 pid;
};

// Stops the SSH server's processes for this process's connections until the end of the scope.
struct FrozenSSH {
    explicit FrozenSSH(int port) : port(port) { EXPECT_GT(signalServerSideOf(port, SIGSTOP), 0); }
    ~FrozenSSH() { signalServerSideOf(port, SIGCONT); }
    int port;
};

const QString TimedOut = QStringLiteral("statement timed out after 5 s (client-side limit)");

// The time-out also bounds connecting: long enough for a connect on a loaded machine.
ConnectionTuning limited(std::optional<double> keepAlive = std::nullopt)
{
    return ConnectionTuning{.keepAliveInterval = keepAlive, .queryTimeout = 5.0, .maxSessions = 2};
}

std::atomic<int> pingWarnings{0};
QtMessageHandler previousHandler = nullptr;

void countPingWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "pelidor.postgres") == 0
        && message.startsWith(QLatin1String("keep-alive ping failed: ")))
        ++pingWarnings;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TEST(PostgresFrozenServerTest, AFrozenBackendEndsEveryWaitWithTheTimeOut)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // Frozen while a statement runs, while a stream is read, and before the next statement: the
    // cancel request cannot help, so the session is ended and the caller hears the time-out. And
    // with no time-out, a read again in a block stopped while its savepoint is on its way: the
    // stop waits for the guard's statements, which nothing else bounds, no longer than a cancel's
    // grace.
    enum class When { DuringExecute, DuringStream, BeforeTheNextStatement, StoppedWhileTheGuardOpens };
    for (const When when :
         {When::DuringExecute, When::DuringStream, When::BeforeTheNextStatement, When::StoppedWhileTheGuardOpens}) {
        SCOPED_TRACE(int(when));
        const auto connection = connectUser(pg, when == When::StoppedWhileTheGuardOpens
                                                    ? ConnectionTuning{.maxSessions = 2}
                                                    : limited());
        std::atomic<int> lost = 0;
        connection->setOnConnectionLost([&] { ++lost; });
        const qint64 pid = backendPID(connection);
        DBError error(DBError::Stage::Persistence, QString());
        switch (when) {
        case When::DuringExecute: {
            auto running = connection->execute(QStringLiteral("SELECT pg_sleep(0.5), 1"));
            QTest::qWait(200);
            const Frozen frozen(pid);
            error = errorOf(std::move(running));
            break;
        }
        case When::DuringStream: {
            // Rows come one by one until the backend stops.
            auto reading = [&]() -> QCoro::Task<int> {
                QueryStream stream = co_await connection->query(
                    QStringLiteral("SELECT g, repeat('x', 20000), pg_sleep(0.05) FROM generate_series(1, 1000) g"));
                int rows = 0;
                const Frozen frozen(pid);
                while (co_await stream.rows.next())
                    ++rows;
                co_return rows;
            };
            error = errorOf(reading());
            break;
        }
        case When::BeforeTheNextStatement: {
            const Frozen frozen(pid);
            error = errorOf(connection->query(QStringLiteral("SELECT 1")));
            break;
        }
        case When::StoppedWhileTheGuardOpens: {
            await(connection->execute(QStringLiteral("BEGIN")));
            const Frozen frozen(pid);
            std::stop_source stop;
            QTimer::singleShot(200, [&] { stop.request_stop(); });
            EXPECT_THROW(await(connection->queryReadOnly(QStringLiteral("SELECT 1"), {}, stop.get_token())),
                         StatementLeftError);
            break;
        }
        }
        if (when != When::StoppedWhileTheGuardOpens) {
            EXPECT_EQ(error.stage(), DBError::Stage::Sql);
            EXPECT_EQ(error.message(), TimedOut);
        }
        // The session was given up: the owner hears of the loss, later statements fail at once.
        EXPECT_TRUE(eventually([&] { return lost.load() == 1; }));
        EXPECT_EQ(errorOf(connection->execute(QStringLiteral("SELECT 1"))).stage(), DBError::Stage::Network);
        await(connection->close());
    }
}

TEST(PostgresFrozenServerTest, AFrozenSSHServerEndsTheWaitWithTheTimeOut)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TemporaryHome home;
    const TemporaryDataHome data;
    ConnectionConfig config = configFor(pg, pg.plainPort, TLSMode::Disable);
    config.ssh = SSHConfig{ssh.host, ssh.port, ssh.user, SSHAuthMode::password()};
    // The time-out also bounds the connect, here an SSH login that a busy machine slows down
    // several times over: a longer one than the direct sessions above need.
    ConnectionTuning tuning = limited();
    tuning.queryTimeout = 10.0;
    const auto connection = await(
        PostgresDriver().connect(config, ConnectionSecrets{pg.password, ssh.password, std::nullopt}, tuning));
    std::atomic<int> lost = 0;
    connection->setOnConnectionLost([&] { ++lost; });
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 1")), DBValue::integer(1));
    {
        // The cancel request goes through the same frozen tunnel and cannot get through either.
        const FrozenSSH frozen(ssh.port);
        const DBError error = errorOf(connection->execute(QStringLiteral("SELECT 1")));
        EXPECT_EQ(error.message(), QStringLiteral("statement timed out after 10 s (client-side limit)"));
        EXPECT_TRUE(eventually([&] { return lost.load() == 1; }));
    }
    await(connection->close());
}

TEST(PostgresFrozenServerTest, AKeepAlivePingWithoutAnAnswerReportsTheLoss)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg, limited(1.0));
    std::atomic<int> lost = 0;
    connection->setOnConnectionLost([&] { ++lost; });
    const Frozen frozen(backendPID(connection));
    pingWarnings = 0;
    previousHandler = qInstallMessageHandler(countPingWarnings);
    // Idle for an interval, then a ping that gets no answer within the next.
    EXPECT_TRUE(eventually([&] { return lost.load() == 1; }, 15'000));
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(pingWarnings.load(), 1);
    await(connection->close());
}

TEST(PostgresFrozenServerTest, ALossWhileAStreamIsPausedIsReportedByTheKeepAlive)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg, limited(0.5));
    const auto admin = connectSuperuser(pg);
    std::atomic<int> lost = 0;
    connection->setOnConnectionLost([&] { ++lost; });
    const qint64 pid = backendPID(connection);
    // Nobody reads: the consumer's buffer fills and the connection stops reading its socket, while
    // the rest of the result and then the server's end wait in the network buffers.
    QueryStream stream = await(connection->query(QStringLiteral("SELECT g FROM generate_series(1, 5000) g")));
    QTest::qWait(500);
    rowsOf(admin, QStringLiteral("SELECT pg_terminate_backend($1::int)"), {DBValue::integer(pid)});
    EXPECT_TRUE(eventually([&] { return lost.load() == 1; }, 5'000));
    // The rows that came before stay readable; then the stream ends with the loss.
    auto drain = [&]() -> QCoro::Task<void> {
        while (co_await stream.rows.next()) {
        }
    };
    EXPECT_EQ(errorOf(drain()).stage(), DBError::Stage::Network);
    await(connection->close());
    await(admin->close());
}

TEST(PostgresFrozenServerTest, ConnectingHasABoundedTime)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TemporaryHome home;
    const TemporaryDataHome data;
    const SilentListener silent;
    ConnectionConfig direct = configFor(pg, silent.port(), TLSMode::Disable);
    direct.host = QStringLiteral("127.0.0.1");
    const DBError network = errorOf(PostgresDriver().connect(direct, ConnectionSecrets{}, limited()));
    EXPECT_EQ(network.stage(), DBError::Stage::Network);
    EXPECT_EQ(network.message(),
              QStringLiteral("could not connect to 127.0.0.1:%1: no answer within 5 s").arg(silent.port()));

    ConnectionConfig tunnelled = configFor(pg, pg.plainPort, TLSMode::Disable);
    tunnelled.ssh = SSHConfig{QStringLiteral("127.0.0.1"), silent.port(), ssh.user, SSHAuthMode::password()};
    const DBError tunnel = errorOf(
        PostgresDriver().connect(tunnelled, ConnectionSecrets{pg.password, ssh.password, std::nullopt}, limited()));
    EXPECT_EQ(tunnel.stage(), DBError::Stage::Tunnel);
    EXPECT_EQ(tunnel.message(),
              QStringLiteral("SSH connection to 127.0.0.1:%1 failed: no answer within 5 s").arg(silent.port()));
    EXPECT_TRUE(eventually([&] { return ownConnectionsTo(silent.port()) == 0; }));
}

TEST(PostgresFrozenServerTest, ConnectingCanBeAbandoned)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TemporaryHome home;
    const TemporaryDataHome data;
    const SilentListener silent;
    const ConnectionSecrets secrets{pg.password, ssh.password, std::nullopt};

    ConnectionConfig direct = configFor(pg, silent.port(), TLSMode::Disable);
    direct.host = QStringLiteral("127.0.0.1");
    // The SSH server is silent: the login waits for its greeting.
    ConnectionConfig silentSSH = configFor(pg, pg.plainPort, TLSMode::Disable);
    silentSSH.ssh = SSHConfig{QStringLiteral("127.0.0.1"), silent.port(), ssh.user, SSHAuthMode::password()};
    // The tunnel is up, the database behind it silent.
    ConnectionConfig silentTarget = direct;
    silentTarget.ssh = SSHConfig{ssh.host, ssh.port, ssh.user, SSHAuthMode::password()};

    for (const ConnectionConfig &config : {direct, silentSSH, silentTarget}) {
        SCOPED_TRACE(config.ssh ? config.ssh->port : 0);
        // Without a time-out of its own the attempt would wait 30 s.
        const auto stop = std::make_shared<std::stop_source>();
        QElapsedTimer clock;
        QTimer::singleShot(1000, [stop, &clock] {
            clock.start();
            stop->request_stop();
        });
        EXPECT_THROW(await(PostgresDriver().connect(config, secrets, quietTuning(), stop->get_token()), 10'000),
                     CancellationError);
        // The stop ended it, well before the attempt's own 30 s (a busy machine may add seconds).
        EXPECT_LT(clock.elapsed(), 5'000);
        EXPECT_TRUE(eventually([&] { return ownConnectionsTo(silent.port()) == 0; }));
        EXPECT_TRUE(eventually([&] { return ownConnectionsTo(ssh.port) == 0; }));
    }
}
