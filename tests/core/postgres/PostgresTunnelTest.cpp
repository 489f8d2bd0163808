// PostgreSQL connections through the SSH tunnel, against the test sshd and the plain cluster.

#include "PostgresTestSupport.h"

#include "support/LoopbackSockets.h"
#include "support/SSHServerSessions.h"
#include "support/TemporaryDataHome.h"
#include "support/TemporaryHome.h"
#include "support/ThreadCpuTime.h"

#include <libpq-fe.h>

#include <QElapsedTimer>

#include <atomic>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// A saved connection to the plain cluster through the test sshd with its password. Every test
// runs with a HOME and a data directory of its own (client configuration, known hosts).
struct TunnelFixture {
    PostgresService pg;
    SSHService ssh;
    TemporaryHome home;
    TemporaryDataHome data;

    ConnectionConfig config(SSHAuthMode mode = SSHAuthMode::password()) const
    {
        ConnectionConfig config = configFor(pg, pg.plainPort, TLSMode::Disable);
        config.ssh = SSHConfig{ssh.host, ssh.port, ssh.user, std::move(mode)};
        return config;
    }
    ConnectionSecrets secrets(std::optional<QString> dbPassword = std::nullopt) const
    {
        return ConnectionSecrets{dbPassword.value_or(pg.password), ssh.password, std::nullopt};
    }
    std::shared_ptr<DatabaseConnection> connect() const
    {
        return await(PostgresDriver().connect(config(), secrets(), quietTuning()));
    }
};

bool accepts(const DatabaseConnection::ToolEndpoint &endpoint, const PostgresService &pg)
{
    const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 sslmode=disable")
                                .arg(endpoint.host)
                                .arg(endpoint.port)
                                .arg(pg.database, pg.user, pg.password)
                                .toUtf8();
    PGconn *raw = PQconnectdb(info.constData());
    const bool ok = PQstatus(raw) == CONNECTION_OK;
    PQfinish(raw);
    return ok;
}

// The tunnel's thread, as the kernel names it (15 characters).
const QString TunnelThread = QStringLiteral("pelidor-ssh-tun");

} // namespace

TEST(PostgresTunnelTest, RunsQueriesAndCancelsThroughTheTunnel)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelFixture f{pg, ssh, {}, {}};
    const auto connection = f.connect();
    EXPECT_EQ(await(connection->sshAuthDescription()), QString("password"));
    const auto endpoint = connection->externalToolEndpoint();
    EXPECT_EQ(endpoint.host, "127.0.0.1");
    EXPECT_NE(endpoint.port, pg.plainPort);
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM generate_series(1, 10000)"), DBValue::integer(10000));
    // Enough bytes to fill the channel's window and the local socket's buffers many times over.
    const Rows many = rowsOf(connection, "SELECT g, repeat(md5(g::text), 4) FROM generate_series(1, 200000) g");
    ASSERT_EQ(many.size(), 200000);
    EXPECT_EQ(many.back().front(), DBValue::integer(200000));

    // The server sees the session coming from the SSH server, not from the configured host.
    EXPECT_EQ(scalar(connection, "SELECT inet_client_addr()::text"), DBValue::string("127.0.0.1/32"));

    // An external program on the local end is a second, independent channel; so is a leased
    // session, which runs while the primary one is busy with a transaction of its own.
    EXPECT_TRUE(accepts(endpoint, pg));
    const auto leased = await(connection->leaseSession());
    EXPECT_EQ(leased->externalToolEndpoint(), endpoint);
    await(connection->execute("BEGIN"));
    await(connection->execute("CREATE TEMP TABLE only_here (x int)"));
    EXPECT_EQ(scalar(leased, "SELECT count(*) FROM pg_class WHERE relname = 'only_here'"), DBValue::integer(0));
    await(connection->execute("ROLLBACK"));
    await(connection->releaseSession(leased));

    // The cancel session goes through the tunnel as well.
    const qint64 pid = backendPID(connection);
    auto sleeping = connection->execute("SELECT pg_sleep(30)");
    const auto observer = connectAs(configFor(pg, pg.plainPort, TLSMode::Disable), pg.password);
    ASSERT_TRUE(eventually([&] {
        return scalar(observer, "SELECT state FROM pg_stat_activity WHERE pid = $1", {DBValue::integer(pid)})
               == DBValue::string("active");
    }));
    await(connection->cancelRunningQuery());
    const DBError error = errorOf(std::move(sleeping));
    EXPECT_EQ(error.sqlState(), QStringLiteral("57014"));
    EXPECT_EQ(scalar(connection, "SELECT 2"), DBValue::integer(2));

    std::atomic<int> lost = 0;
    connection->setOnConnectionLost([&] { ++lost; });
    await(connection->close());
    EXPECT_FALSE(accepts(endpoint, pg)) << "the tunnel's port still accepts";
    EXPECT_EQ(ownConnectionsTo(ssh.port), 0);
    QTest::qWait(100);
    EXPECT_EQ(lost.load(), 0);
    await(observer->close());
}

TEST(PostgresTunnelTest, FailuresLeaveNoTunnelBehind)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelFixture f{pg, ssh, {}, {}};

    // The session cannot be opened: its own error, and the tunnel is gone first.
    const DBError refused = errorOf(PostgresDriver().connect(f.config(), f.secrets("wrong"), quietTuning()));
    EXPECT_EQ(refused.stage(), DBError::Stage::Authentication);
    EXPECT_EQ(ownConnectionsTo(ssh.port), 0);

    // The tunnel cannot be started: its error, unchanged.
    ConnectionConfig noPassword = f.config();
    const DBError tunnel = errorOf(
        PostgresDriver().connect(noPassword, ConnectionSecrets{pg.password, std::nullopt, std::nullopt}, quietTuning()));
    EXPECT_EQ(tunnel.stage(), DBError::Stage::Tunnel);
    EXPECT_EQ(tunnel.message(), QStringLiteral("SSH authentication to %1:%2 failed \u2014 password: "
                                               "no SSH password stored for this connection")
                                    .arg(ssh.host)
                                    .arg(ssh.port));
    EXPECT_EQ(ownConnectionsTo(ssh.port), 0);
}

TEST(PostgresTunnelTest, TheTunnelsEndIsOneLostConnection)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelFixture f{pg, ssh, {}, {}};
    const auto connection = f.connect();
    std::atomic<int> lost = 0;
    connection->setOnConnectionLost([&] { ++lost; });
    EXPECT_EQ(scalar(connection, "SELECT 1"), DBValue::integer(1));

    // Both the tunnel and the session's channel see the end; the owner hears of it once.
    killServerSideOf(ssh.port);
    ASSERT_TRUE(eventually([&] { return lost.load() > 0; }));
    const DBError error = errorOf(connection->execute("SELECT 1"));
    EXPECT_EQ(error.stage(), DBError::Stage::Network);
    QTest::qWait(200);
    EXPECT_EQ(lost.load(), 1);
    await(connection->close());
}

TEST(PostgresTunnelTest, AStalledConsumerCostsTheTunnelNothing)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelFixture f{pg, ssh, {}, {}};
    const auto connection = f.connect();
    std::atomic<int> lost = 0;
    connection->setOnConnectionLost([&] { ++lost; });

    // Nobody reads the rows: every buffer on the way fills, down to the tunnel's channel.
    QueryStream stream = await(connection->query("SELECT g, repeat('x', 200) FROM generate_series(1, 3000000) g"));
    QTest::qWait(1500);
    const double before = threadCpuSeconds(TunnelThread);
    QTest::qWait(2000);
    EXPECT_LT(threadCpuSeconds(TunnelThread) - before, 0.5) << "the stalled tunnel is busy";

    // Reading again moves everything along.
    auto readSome = [&]() -> QCoro::Task<int> {
        int rows = 0;
        while (rows < 50'000 && co_await stream.rows.next())
            ++rows;
        co_return rows;
    };
    EXPECT_EQ(await(readSome()), 50'000);

    // Stalled again, the tunnel still sees its SSH connection end.
    QTest::qWait(1000);
    killServerSideOf(ssh.port);
    EXPECT_TRUE(eventually([&] { return lost.load() == 1; }));
}

TEST(PostgresTunnelTest, DroppingAConnectionWhoseSSHServerIsFrozenReturnsAtOnce)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelFixture f{pg, ssh, {}, {}};
    auto connection = f.connect();
    EXPECT_EQ(scalar(connection, "SELECT 1"), DBValue::integer(1));

    // The SSH server's session stops answering while a program on the tunnel's local end keeps
    // sending: its bytes pile up in front of the frozen server.
    const int program = connectLoopback(int(connection->externalToolEndpoint().port));
    ASSERT_GE(program, 0);
    QTest::qWait(200);
    ASSERT_GT(signalServerSideOf(ssh.port, SIGSTOP), 0);
    const QByteArray chunk(64 * 1024, 'x');
    QElapsedTimer sending;
    sending.start();
    while (sending.elapsed() < 1500) {
        ::send(program, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        QTest::qWait(10);
    }

    QElapsedTimer clock;
    clock.start();
    connection.reset();
    // A destruction that waited for the frozen server would not return before the SIGCONT below.
    EXPECT_LT(clock.elapsed(), 5'000);

    signalServerSideOf(ssh.port, SIGCONT);
    ::close(program);
    EXPECT_TRUE(eventually([&] { return ownConnectionsTo(ssh.port) == 0; }, 30'000));
}
