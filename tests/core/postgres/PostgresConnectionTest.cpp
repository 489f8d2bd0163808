// Opening, losing, keeping alive and closing PostgreSQL connections against the test clusters.

#include "PostgresTestSupport.h"

#include "support/TemporaryDataHome.h"
#include "support/TemporaryHome.h"

#include <atomic>

using namespace pelidor;
using namespace pelidor::test;

TEST(PostgresConnectionTest, TLSModesAgainstBothClusters)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    struct Case {
        const char *label;
        int port;
        TLSMode mode;
        bool connects;
        bool encrypted;
    };
    const Case cases[] = {
        {"plain cluster, disable", pg.plainPort, TLSMode::Disable, true, false},
        {"plain cluster, prefer", pg.plainPort, TLSMode::Prefer, true, false},
        {"plain cluster, require", pg.plainPort, TLSMode::Require, false, false},
        {"TLS cluster, disable", pg.tlsPort, TLSMode::Disable, true, false},
        // Its certificate is self-signed and names another host: accepted all the same.
        {"TLS cluster, prefer", pg.tlsPort, TLSMode::Prefer, true, true},
        {"TLS cluster, require", pg.tlsPort, TLSMode::Require, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const PostgresDriver driver;
        auto task = driver.connect(configFor(pg, c.port, c.mode), ConnectionSecrets{.dbPassword = pg.password},
                                   quietTuning());
        if (!c.connects) {
            const DBError error = errorOf(std::move(task));
            EXPECT_EQ(error.stage(), DBError::Stage::Network);
            EXPECT_TRUE(error.message().contains(QLatin1String("SSL"))) << error.message().toStdString();
            continue;
        }
        const auto connection = await(std::move(task));
        EXPECT_EQ(scalar(connection, QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")),
                  DBValue::boolean(c.encrypted));
        // The session was prepared: standard-conforming strings whatever the server's default.
        EXPECT_EQ(scalar(connection, QStringLiteral("SHOW standard_conforming_strings")),
                  DBValue::string(QStringLiteral("on")));
        EXPECT_EQ(connection->externalToolEndpoint(), (DatabaseConnection::ToolEndpoint{pg.host, c.port}));
        await(connection->close());
    }
}

TEST(PostgresConnectionTest, FailedConnectsNameTheirStage)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const QString wrongPassword = QStringLiteral("not-the-password-Zq81");

    // Wrong password, through TLS first and (prefer) plain after it.
    for (const TLSMode mode : {TLSMode::Require, TLSMode::Prefer}) {
        const DBError error = errorOf(PostgresDriver().connect(configFor(pg, pg.tlsPort, mode),
                                                               ConnectionSecrets{.dbPassword = wrongPassword},
                                                               quietTuning()));
        EXPECT_EQ(error.stage(), DBError::Stage::Authentication);
        EXPECT_EQ(error.sqlState(), QStringLiteral("28P01"));
        EXPECT_EQ(error.message(), QStringLiteral("password authentication failed for user \"%1\"").arg(pg.user));
        EXPECT_FALSE(error.position().has_value());
    }

    // A database that does not exist is a network error with the server's text.
    ConnectionConfig missingDatabase = configFor(pg, pg.plainPort, TLSMode::Disable);
    missingDatabase.database = QStringLiteral("no_such_database");
    const DBError noDatabase = errorOf(
        PostgresDriver().connect(missingDatabase, ConnectionSecrets{.dbPassword = pg.password}, quietTuning()));
    EXPECT_EQ(noDatabase.stage(), DBError::Stage::Network);
    EXPECT_TRUE(noDatabase.message().contains(QLatin1String("database \"no_such_database\" does not exist")))
        << noDatabase.message().toStdString();
    EXPECT_FALSE(noDatabase.sqlState().has_value());

    // Nothing listens on port 1.
    const DBError refused = errorOf(PostgresDriver().connect(configFor(pg, 1, TLSMode::Prefer),
                                                             ConnectionSecrets{.dbPassword = wrongPassword},
                                                             quietTuning()));
    EXPECT_EQ(refused.stage(), DBError::Stage::Network);
    EXPECT_TRUE(refused.message().contains(QLatin1String("Connection refused"))) << refused.message().toStdString();

    // A database name is only a name: connection keywords in it are not read.
    ConnectionConfig smuggling = configFor(pg, pg.plainPort, TLSMode::Disable);
    smuggling.database = QStringLiteral("dbname=%1 host=/tmp sslmode=disable").arg(pg.database);
    const DBError smuggled = errorOf(
        PostgresDriver().connect(smuggling, ConnectionSecrets{.dbPassword = pg.password}, quietTuning()));
    EXPECT_EQ(smuggled.stage(), DBError::Stage::Network);
    EXPECT_TRUE(smuggled.message().contains(QLatin1String("does not exist"))) << smuggled.message().toStdString();

    for (const DBError *error : {&noDatabase, &refused, &smuggled})
        EXPECT_FALSE(error->message().contains(wrongPassword) || error->message().contains(pg.password));
}

TEST(PostgresConnectionTest, SSHSettingsAreNotBypassed)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const TemporaryHome home;
    const TemporaryDataHome data;
    ConnectionConfig config = configFor(pg, pg.plainPort, TLSMode::Disable);
    config.ssh = SSHConfig{};
    const DBError error = errorOf(
        PostgresDriver().connect(config, ConnectionSecrets{.dbPassword = pg.password}, quietTuning()));
    EXPECT_EQ(error.stage(), DBError::Stage::Tunnel);
}

TEST(PostgresConnectionTest, TerminatedBackendIsReportedOnce)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    const auto admin = connectSuperuser(pg);
    std::atomic<int> calls = 0;
    std::atomic<bool> onConnectionThread = true;
    QThread *const testThread = QThread::currentThread();
    connection->setOnConnectionLost([&] {
        if (QThread::currentThread() == testThread)
            onConnectionThread = false;
        ++calls;
    });
    const qint64 pid = backendPID(connection);
    rowsOf(admin, QStringLiteral("SELECT pg_terminate_backend($1::int)"), {DBValue::integer(pid)});
    ASSERT_TRUE(eventually([&] { return calls.load() > 0; }));

    // Statements on the lost connection fail; nothing reports the loss a second time.
    const DBError error = errorOf(connection->execute(QStringLiteral("SELECT 1")));
    EXPECT_EQ(error.stage(), DBError::Stage::Network);
    QTest::qWait(100);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(onConnectionThread.load());
    await(connection->close());
    await(connection->close()); // a second close is harmless
    EXPECT_EQ(calls.load(), 1);
    await(admin->close());
}

TEST(PostgresConnectionTest, LossBeforeACallbackIsReportedToTheFirstOne)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    const auto admin = connectSuperuser(pg);
    const qint64 pid = backendPID(connection);
    rowsOf(admin, QStringLiteral("SELECT pg_terminate_backend($1::int)"), {DBValue::integer(pid)});
    // Let the connection see its channel close before anyone listens.
    ASSERT_TRUE(eventually(
        [&] { return errorOf(connection->execute(QStringLiteral("SELECT 1"))).stage() == DBError::Stage::Network; }));

    std::atomic<int> first = 0;
    std::atomic<int> second = 0;
    connection->setOnConnectionLost([&] { ++first; });
    ASSERT_TRUE(eventually([&] { return first.load() == 1; }));
    connection->setOnConnectionLost([&] { ++second; });
    QTest::qWait(100);
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 0);
    await(connection->close());
    await(admin->close());
}

TEST(PostgresConnectionTest, ClosingNeverReportsALoss)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg, ConnectionTuning{.keepAliveInterval = 0.05, .maxSessions = 1});
    std::atomic<int> calls = 0;
    connection->setOnConnectionLost([&] { ++calls; });

    // A stream left open over close() ends at its next fetch with a network error.
    auto stream = await(connection->query(QStringLiteral("SELECT g FROM generate_series(1, 200000) g")));
    await(connection->close());
    auto drain = [&]() -> QCoro::Task<void> {
        while (co_await stream.rows.next()) {
        }
    };
    const DBError streamError = errorOf(drain());
    EXPECT_EQ(streamError.stage(), DBError::Stage::Network);

    const DBError afterClose = errorOf(connection->execute(QStringLiteral("SELECT 1")));
    EXPECT_EQ(afterClose.stage(), DBError::Stage::Network);
    QTest::qWait(300); // several keep-alive intervals: no ping, no report
    EXPECT_EQ(calls.load(), 0);
}

namespace {

// What the server says the session `pid` is doing.
struct Activity {
    QString state;
    QString query;
    QString waitEvent;
};

Activity activityOf(const std::shared_ptr<DatabaseConnection> &observer, qint64 pid)
{
    const Rows rows = rowsOf(observer,
                             QStringLiteral("SELECT state, query, coalesce(wait_event, '') FROM pg_stat_activity "
                                            "WHERE pid = $1::int"),
                             {DBValue::integer(pid)});
    if (rows.size() != 1)
        return {};
    return {rows[0][0].text(), rows[0][1].text(), rows[0][2].text()};
}

} // namespace

TEST(PostgresConnectionTest, KeepAlivePingsOnlyWhileIdle)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto observer = connectSuperuser(pg);
    const auto connection = connectUser(pg, ConnectionTuning{.keepAliveInterval = 0.1, .maxSessions = 1});
    const qint64 pid = backendPID(connection);

    // Idle: the pings show as the session's last statement.
    ASSERT_TRUE(eventually([&] { return activityOf(observer, pid).query == QLatin1String("SELECT 1"); }));

    // A row stream whose consumer does not read holds the session: the server is left waiting to
    // send (back-pressure), and no ping is queued behind it.
    const QString streaming = QStringLiteral("SELECT g, repeat('x', 100) FROM generate_series(1, 2000000) g");
    auto stream = await(connection->query(streaming));
    ASSERT_TRUE(eventually([&] { return activityOf(observer, pid).waitEvent == QLatin1String("ClientWrite"); }));
    QTest::qWait(500);
    const Activity held = activityOf(observer, pid);
    EXPECT_EQ(held.query, streaming);
    EXPECT_EQ(held.state, QLatin1String("active"));

    // Once the stream is dropped and the rest discarded, the pings resume. The rest is read to
    // its end (about 200 MB), which takes long in an instrumented build on a loaded machine.
    stream.rows.stop();
    ASSERT_TRUE(eventually([&] { return activityOf(observer, pid).query == QLatin1String("SELECT 1"); }, 180'000));
    await(connection->close());

    // Without an interval there is no keep-alive.
    const auto quiet = connectUser(pg, ConnectionTuning{.keepAliveInterval = 0.0, .maxSessions = 1});
    const qint64 quietPID = backendPID(quiet);
    QTest::qWait(300);
    EXPECT_EQ(activityOf(observer, quietPID).query, QLatin1String("SELECT pg_backend_pid()"));
    await(quiet->close());
    await(observer->close());
}
