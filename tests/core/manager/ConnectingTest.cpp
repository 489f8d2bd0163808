/*
 * Drives a connection manager through connecting, disconnecting, losing a connection and
 * reconnecting, and checks the states it shows, the connection it hands out and how many attempts
 * reach the driver. Tests with a real server often use a CountingDriver, whose counts reveal an
 * extra attempt; the last two use a ScriptedDriver, where the test decides how and when an attempt
 * ends. A record must be saved before it is connected, as the manager looks it up by id. Calling
 * connect does not wait for the outcome, so tests poll with eventually, while await waits for a
 * task to finish.
 */
#include "ManagerTestSupport.h"

#include "support/LoopbackSockets.h"
#include "support/PrivatePostgresCluster.h"
#include "support/TemporaryDataHome.h"
#include "support/TemporaryHome.h"

#include <gmock/gmock.h>

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace pelidor::test {
namespace {

// Leaves host, port and user unset: the scripted tests reach no server, and the test with its own
// cluster fills them in. Each call makes a new id, so records do not replace one another.
ConnectionConfig plainRecord()
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("scripted");
    config.database = QStringLiteral("app");
    return config;
}

using ConnectingTest = ManagerTest;

TEST_F(ConnectingTest, OneConnectAtATimeAndItsStates)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto driver = std::make_shared<CountingDriver>();
    const auto manager = makeManager(driver);
    const ConnectionConfig config = savePostgresRecord(*manager, pg);
    EXPECT_EQ(manager->state(config.id), State::disconnected());

    manager->connect(config.id);
    // The state changes inside the call to connect, so it can be checked without waiting.
    EXPECT_EQ(manager->state(config.id), State::connecting());
    // Comes while the first attempt is still running and must not start another, which the count
    // of 1 below confirms.
    manager->connect(config.id);
    ASSERT_TRUE(eventually([&] { return manager->state(config.id) == State::connected(); }));
    const auto live = manager->liveConnection(config.id);
    ASSERT_NE(live, nullptr);
    // Asks the server itself, since the state alone would not show that the session works and
    // belongs to the configured user.
    EXPECT_EQ(scalar(live, QStringLiteral("SELECT current_user")), DBValue::string(pg.user));

    manager->connect(config.id);
    // With a live connection in place, ensureConnected hands back that same object instead of
    // opening a new one.
    EXPECT_EQ(await(manager->ensureConnected(config.id)), live);
    EXPECT_EQ(driver->started, 1);

    await(manager->disconnect(config.id));
    EXPECT_EQ(manager->state(config.id), State::disconnected());
    EXPECT_EQ(manager->liveConnection(config.id), nullptr);
    // The test still holds the connection after the manager has let go of it. Using it must end in
    // a network error, which shows that disconnect closed it.
    EXPECT_EQ(errorOf(live->execute(QStringLiteral("SELECT 1"))).stage(), DBError::Stage::Network);
}

TEST_F(ConnectingTest, AWrongPasswordFailsWithTheDriversDescriptionUntilTriedAgain)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto driver = std::make_shared<CountingDriver>();
    const auto manager = makeManager(driver);
    const QString wrong = QStringLiteral("not-the-password");
    const ConnectionConfig config = savePostgresRecord(*manager, pg, wrong);
    const ConnectionSecrets wrongSecrets{.dbPassword = wrong};
    // The same attempt made directly through a driver supplies the expected text, so the test does
    // not depend on the server's wording.
    const QString expected = errorOf(PostgresDriver().connect(config, wrongSecrets, quietTuning())).errorDescription();

    manager->connect(config.id);
    ASSERT_TRUE(eventually([&] { return manager->state(config.id).kind() == State::Kind::Failed; }));
    EXPECT_EQ(manager->state(config.id), State::failed(expected));
    EXPECT_EQ(manager->liveConnection(config.id), nullptr);

    manager->connect(config.id);
    // Failed is not a final state: connect starts again from it.
    EXPECT_EQ(manager->state(config.id), State::connecting());
    // The state was seen as connecting just before, so this Failed belongs to the second attempt
    // and is not left over from the first.
    ASSERT_TRUE(eventually([&] { return manager->state(config.id).kind() == State::Kind::Failed; }));

    // A use through the provider tries once more and is told the attempt's own error.
    const DBError error = errorOf(manager->ensureConnected(config.id, QString()));
    EXPECT_EQ(error.stage(), DBError::Stage::Authentication);
    EXPECT_EQ(error.errorDescription(), expected);
    // Two attempts from connect and one from ensureConnected. The direct attempt at the top used a
    // driver of its own and is not counted here.
    EXPECT_EQ(driver->started, 3);

    // Saving a failed connection disconnects it; nothing reconnects it.
    await(manager->save(config, SecretValues{.dbPassword = pg.password}));
    EXPECT_EQ(manager->state(config.id), State::disconnected());
    // The saved password is now the right one, so a reconnect could have succeeded; the unchanged
    // count shows that none was started.
    EXPECT_EQ(driver->started, 3);
}

TEST_F(ConnectingTest, ATerminatedBackendIsReplacedByOneReconnect)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto driver = std::make_shared<CountingDriver>();
    const auto manager = makeManager(driver);
    const ConnectionConfig config = savePostgresRecord(*manager, pg);
    manager->connect(config.id);
    ASSERT_TRUE(eventually([&] { return manager->state(config.id) == State::connected(); }));
    const auto first = manager->liveConnection(config.id);
    // Recording starts only after the connection is up, so the list holds nothing but what the
    // loss brings about.
    const auto states = recordStates(*manager, config.id);

    terminateBackend(pg, first);
    // Waiting for the connected state would not do, because it still reads connected until the
    // loss is noticed. A live connection other than the first one proves the replacement.
    ASSERT_TRUE(eventually([&] {
        const auto live = manager->liveConnection(config.id);
        return live && live != first;
    }));
    // The exact list shows that neither failed nor disconnected appears between the loss and the
    // new connection.
    EXPECT_EQ(*states, (QList<State>{State::reconnecting(), State::connected()}));
    EXPECT_EQ(driver->started, 2);
    EXPECT_EQ(scalar(manager->liveConnection(config.id), QStringLiteral("SELECT 1")), DBValue::integer(1));
    await(manager->disconnect(config.id));
}

TEST_F(ConnectingTest, AReconnectToAServerThatIsGoneEndsFailedAndIsNotRetried)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto driver = std::make_shared<CountingDriver>();
    const auto manager = makeManager(driver);
    const ConnectionConfig config = savePostgresRecord(*manager, pg);
    manager->connect(config.id);
    ASSERT_TRUE(eventually([&] { return manager->state(config.id) == State::connected(); }));

    // From now on the saved record leads where nothing listens. The record is changed in the
    // store and published without a save, which would disconnect.
    ConnectionConfig gone = config;
    gone.port = refusedLoopbackPort();
    await(m_store->upsert(gone));
    // Makes the manager take up the changed record; otherwise the reconnect would still lead to
    // the running server and succeed.
    await(manager->loadConnections());

    terminateBackend(pg, manager->liveConnection(config.id));
    ASSERT_TRUE(eventually([&] { return manager->state(config.id).kind() == State::Kind::Failed; }));
    // The prefix is 15 characters long. The rest of the message depends on the system and is left
    // unchecked.
    EXPECT_EQ(manager->state(config.id).failureMessage().left(15), QStringLiteral("network error: "));
    EXPECT_EQ(manager->liveConnection(config.id), nullptr);
    // Gives an unwanted retry time to show itself, as the checks below could otherwise pass before
    // it began.
    QTest::qWait(300);
    EXPECT_EQ(manager->state(config.id).kind(), State::Kind::Failed);
    // One attempt for connect and one for the reconnect.
    EXPECT_EQ(driver->started, 2);
}

// The server restarts: the one reconnect runs while it shuts down and fails. Once the server
// is back, the next use of the connection connects again. The test restarts a cluster of its
// own, which other tests do not share.
TEST_F(ConnectingTest, AUseAfterAReconnectFailedDuringARestartConnectsAgain)
{
    PELIDOR_REQUIRE_SERVICE(PrivatePostgresCluster::available(), "the PostgreSQL server programs");
    PrivatePostgresCluster cluster;
    ASSERT_TRUE(cluster.isRunning()) << cluster.error().toStdString();
    const auto driver = std::make_shared<CountingDriver>();
    const auto manager = makeManager(driver);
    ConnectionConfig config = plainRecord();
    config.host = cluster.host();
    config.port = cluster.port();
    config.user = cluster.user();
    config.database = cluster.database();
    config.tlsMode = TLSMode::Disable;
    await(manager->save(config, SecretValues{.dbPassword = cluster.password()}));
    const ConnectionProvider provider = Access::provider(*manager, config.id);
    // No connect call comes first: using the provider opens the connection. The backend's process
    // id is kept to end this session later and to tell the new one from it.
    const qint64 firstBackend = backendPID(await(provider(QString())));

    // A smart stop keeps the server's sessions and refuses new ones as shutting down, so the
    // reconnect meets a server that is shutting down however fast this machine is.
    const auto admin = connectAs(config, cluster.password());
    // The call has to return while the stop is still pending: a smart stop waits for the sessions
    // to end, and two are open at this point.
    ASSERT_TRUE(cluster.stop(PrivatePostgresCluster::StopMode::Smart, false)) << cluster.error().toStdString();
    // Tries a session of its own. If it opens, it is closed again and the answer is no; a
    // different error also counts as no, so polling goes on until the server gives the expected
    // reason.
    const auto refusesAsShuttingDown = [&] {
        try {
            await(connectAs(config, cluster.password())->close());
            return false;
        } catch (const DBError &error) {
            return error.message().contains(QStringLiteral("shutting down"));
        }
    };
    // This has to come before the backend is terminated. If the server still accepted sessions,
    // the reconnect could succeed and the state would never become failed.
    ASSERT_TRUE(eventually(refusesAsShuttingDown));
    rowsOf(admin, QStringLiteral("SELECT pg_terminate_backend($1::int)"), {DBValue::integer(firstBackend)});
    ASSERT_TRUE(eventually([&] { return manager->state(config.id).kind() == State::Kind::Failed; }));
    EXPECT_THAT(manager->state(config.id).failureMessage().toStdString(), ::testing::HasSubstr("shutting down"));
    // The first connection and the one reconnect, which failed.
    EXPECT_EQ(driver->started, 2);

    // The server stops once its last session has gone, and starts again.
    await(admin->close());
    // A fast stop ends any remaining session instead of waiting for it, so the server is down
    // before it is started again.
    ASSERT_TRUE(cluster.stop(PrivatePostgresCluster::StopMode::Fast)) << cluster.error().toStdString();
    ASSERT_TRUE(cluster.start()) << cluster.error().toStdString();

    // Again without a connect call: using the provider is enough to get from failed back to
    // connected.
    const auto reconnected = await(provider(QString()));
    EXPECT_EQ(manager->state(config.id), State::connected());
    // A different process id means a new session on the restarted server, not the old object
    // handed out again.
    EXPECT_NE(backendPID(reconnected), firstBackend);
    EXPECT_EQ(driver->started, 3);
    await(manager->disconnect(config.id));
}

// How often the text names a stage as a DBError's description does ("network error: ").
int stageNamings(const QString &text)
{
    int namings = 0;
    // Each stage is counted separately and the counts are added, so "network error: network error:
    // refused" gives 2. A stage missing from this list would go unnoticed.
    for (const DBError::Stage stage :
         {DBError::Stage::Tunnel, DBError::Stage::Authentication, DBError::Stage::Network, DBError::Stage::Sql,
          DBError::Stage::Introspection, DBError::Stage::ExternalTool, DBError::Stage::Persistence})
        namings += int(text.count(DBError::rawValue(stage) + QStringLiteral(" error: ")));
    return namings;
}

// A failed connect names its stage once, in the state's text and in what a use of the
// connection is told: an error told inside another (the agent's inside the tunnel's) comes
// without its stage, and the provider hands on the attempt's own error.
TEST_F(ConnectingTest, AFailureNamesItsStageOnce)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TemporaryHome home;
    const TemporaryDataHome data;
    // Where no agent listens: a tunnel logging in through the agent finds no identity.
    const QTemporaryDir noAgent;
    const QByteArray agentSocket = qgetenv("SSH_AUTH_SOCK");
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(noAgent.filePath(QStringLiteral("agent.sock"))));
    // A failed ASSERT returns from the test early, so a guard puts the variable back. The
    // environment belongs to the whole process, and later tests would otherwise look for their
    // agent in a directory that has been removed.
    const auto restoreAgent = qScopeGuard([&] { qputenv("SSH_AUTH_SOCK", agentSocket); });

    const ConnectionConfig reachable = configFor(pg, pg.tlsPort, TLSMode::Require);
    ConnectionConfig refused = reachable;
    refused.port = refusedLoopbackPort();
    ConnectionConfig throughAgent = reachable;
    throughAgent.ssh = SSHConfig{ssh.host, ssh.port, ssh.user, SSHAuthMode::agent()};
    // The tunnel itself opens here, with the SSH password, and it is the port behind it that
    // refuses. That is why the expected stage is Network and not Tunnel.
    ConnectionConfig tunnelToRefused = refused;
    tunnelToRefused.ssh = SSHConfig{ssh.host, ssh.port, ssh.user, SSHAuthMode::password()};
    struct Case {
        const char *what;
        ConnectionConfig config;
        SecretValues secrets;
        // The stage that the text must begin with, and the only one it may name.
        DBError::Stage stage;
    };
    const QList<Case> cases{
        {"nothing listens", refused, {.dbPassword = pg.password}, DBError::Stage::Network},
        {"wrong password", reachable, {.dbPassword = QStringLiteral("not-the-password")}, DBError::Stage::Authentication},
        {"no agent for the tunnel", throughAgent, {.dbPassword = pg.password}, DBError::Stage::Tunnel},
        {"nothing listens behind the tunnel",
         tunnelToRefused,
         {.dbPassword = pg.password, .sshPassword = ssh.password},
         DBError::Stage::Network},
    };
    const auto manager = makeManager(std::make_shared<PostgresDriver>());
    // Taken by value so that the id can be set. Each case is saved as a record of its own, and no
    // state carries over from the one before.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        c.config.id = QUuid::createUuid();
        await(manager->save(c.config, c.secrets));
        manager->connect(c.config.id);
        ASSERT_TRUE(eventually([&] { return manager->state(c.config.id).kind() == State::Kind::Failed; }));
        const QString stateText = manager->state(c.config.id).failureMessage();
        const QString named = DBError::rawValue(c.stage) + QStringLiteral(" error: ");
        // Together with the count of 1 below, this shows that the stage stands at the front and
        // that no inner error brought another one along.
        EXPECT_TRUE(stateText.startsWith(named)) << stateText.toStdString();
        EXPECT_EQ(stageNamings(stateText), 1) << stateText.toStdString();

        // A use tries again and is told that attempt's failure, as the state tells it.
        const DBError told = errorOf(Access::provider(*manager, c.config.id)(QString()));
        EXPECT_EQ(told.stage(), c.stage);
        // The state is read after the use has failed, so both texts describe the same attempt.
        EXPECT_EQ(told.errorDescription(), manager->state(c.config.id).failureMessage());
        EXPECT_EQ(stageNamings(told.errorDescription()), 1) << told.errorDescription().toStdString();
    }
}

TEST_F(ConnectingTest, DisconnectWhileConnectingStaysDisconnected)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto admin = connectSuperuser(pg);
    // A role that no other test uses, so the count of its sessions below covers this test alone.
    const QString role = uniqueName(QStringLiteral("pelidor_manager"));
    await(admin->execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, pg.password)));
    // Asks the server, because a session left behind by an abandoned attempt could not be seen
    // from the manager.
    const auto backendsOfRole = [&] {
        return scalar(admin, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = $1"),
                      {DBValue::string(role)});
    };

    const auto driver = std::make_shared<CountingDriver>();
    const auto manager = makeManager(driver);
    ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require, role);
    await(manager->save(config, SecretValues{.dbPassword = pg.password}));
    const auto states = recordStates(*manager, config.id);

    manager->connect(config.id);
    // Waits until the driver has really begun, so that the disconnect meets a running attempt.
    ASSERT_TRUE(eventually([&] { return driver->started == 1; }));
    await(manager->disconnect(config.id));
    // The list is complete once disconnect has been awaited: connected never shows up in it.
    EXPECT_EQ(*states, (QList<State>{State::connecting(), State::disconnected()}));

    // Whether the driver abandons the attempt or completes it, nothing is published and no
    // session of the role stays open.
    ASSERT_TRUE(eventually([&] { return driver->ended == 1; }));
    // Polled, as the server may still list a session for a moment after the client has closed it.
    EXPECT_TRUE(eventually([&] { return backendsOfRole() == DBValue::integer(0); }));
    EXPECT_EQ(manager->state(config.id), State::disconnected());
    EXPECT_EQ(manager->liveConnection(config.id), nullptr);
    // Still the two states from above, so the end of the attempt published no third one.
    EXPECT_EQ(states->size(), 2);
    await(admin->execute(QStringLiteral("DROP ROLE %1").arg(role)));
    await(admin->close());
}

TEST_F(ConnectingTest, SavingAConnectedConnectionClosesItsConnections)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // Supplies a database besides the record's own, so that the second ensureConnected below opens
    // an auxiliary connection next to the primary one.
    const TestDatabases databases(pg, 1);
    const auto manager = makeManager(std::make_shared<PostgresDriver>());
    ConnectionConfig config = savePostgresRecord(*manager, pg);
    const auto primary = await(manager->ensureConnected(config.id));
    const auto auxiliary = await(manager->ensureConnected(config.id, databases[0]));

    // Nothing else in the record changes and the password stays the same, yet saving still closes
    // the connections.
    config.environmentTag = EnvironmentTag::Production;
    await(manager->save(config, SecretValues{.dbPassword = pg.password}));
    EXPECT_EQ(manager->state(config.id), State::disconnected());
    EXPECT_EQ(manager->liveConnection(config.id), nullptr);
    EXPECT_EQ(Access::auxConnectionCount(*manager), 0);
    // The test's own pointers outlive the manager's, so these errors show that both connections
    // were closed and not merely forgotten.
    for (const auto &closed : {primary, auxiliary})
        EXPECT_EQ(errorOf(closed->execute(QStringLiteral("SELECT 1"))).stage(), DBError::Stage::Network);
}

TEST_F(ConnectingTest, AnAttemptThatEndsAfterADisconnectChangesNothing)
{
    const auto driver = std::make_shared<ScriptedDriver>();
    const auto manager = makeManager(driver);
    const ConnectionConfig config = plainRecord();
    await(manager->save(config, {}));

    manager->connect(config.id);
    driver->attempt(0);
    await(manager->disconnect(config.id));
    ASSERT_EQ(driver->attempts.size(), 1);
    // The disconnect asks the attempt to stop through its token, but a driver may finish all the
    // same, as this one does next.
    EXPECT_TRUE(driver->attempts[0]->token.stop_requested());
    // The success comes too late for anyone to use it. The manager has to close the connection
    // itself, exactly once, or the session would stay open with no owner.
    const auto late = driver->succeed(0);
    EXPECT_TRUE(eventually([&] { return late->closeCalls == 1; }));
    EXPECT_EQ(manager->liveConnection(config.id), nullptr);
    EXPECT_EQ(manager->state(config.id), State::disconnected());

    manager->connect(config.id);
    driver->attempt(1);
    await(manager->disconnect(config.id));
    // The second round ends late with an error, which must not turn disconnected into failed.
    driver->fail(1, DBError(DBError::Stage::Network, QStringLiteral("refused")));
    // Gives a wrong state change time to arrive; checking at once could pass too early.
    QTest::qWait(20);
    EXPECT_EQ(manager->state(config.id), State::disconnected());
}

TEST_F(ConnectingTest, OnlyTheLossOfTheLiveConnectionReconnectsAndOnlyOnce)
{
    const auto driver = std::make_shared<ScriptedDriver>();
    const auto manager = makeManager(driver);
    const ConnectionConfig config = plainRecord();
    await(manager->save(config, {}));

    manager->connect(config.id);
    // Attempts are numbered from 0 through the whole test: 0 and 1 are the first two connects, 2
    // is the reconnect after the loss and 3 is the last connect.
    const auto first = driver->succeed(0);
    ASSERT_TRUE(eventually([&] { return manager->state(config.id) == State::connected(); }));
    await(manager->disconnect(config.id));
    EXPECT_EQ(first->closeCalls, 1);
    manager->connect(config.id);
    const auto second = driver->succeed(1);
    ASSERT_TRUE(eventually([&] { return manager->state(config.id) == State::connected(); }));

    // A late report of the closed connection is ignored.
    first->reportLoss();
    QTest::qWait(20);
    EXPECT_EQ(manager->state(config.id), State::connected());
    // The manager goes by which connection reported the loss, not just by the record it belongs
    // to, so the second one stays live.
    EXPECT_EQ(manager->liveConnection(config.id), second);

    second->reportLoss();
    // Attempt 2 has not been answered yet, so the state holds at reconnecting and can be examined.
    ASSERT_TRUE(eventually([&] { return manager->state(config.id) == State::reconnecting(); }));
    // The lost connection is withdrawn before its replacement exists, so no caller is handed a
    // dead one in the meantime.
    EXPECT_EQ(manager->liveConnection(config.id), nullptr);
    EXPECT_TRUE(eventually([&] { return second->closeCalls == 1; }));
    driver->attempt(2);
    // The same connection reports its loss again while the reconnect is running. The count stays
    // at 3, so a repeated report starts nothing new.
    second->reportLoss();
    QTest::qWait(20);
    EXPECT_EQ(driver->attempts.size(), 3);

    driver->fail(2, DBError(DBError::Stage::Network, QStringLiteral("refused")));
    ASSERT_TRUE(eventually([&] { return manager->state(config.id).kind() == State::Kind::Failed; }));
    // A DBError is shown with its stage in front, so the message "refused" becomes "network error:
    // refused".
    EXPECT_EQ(manager->state(config.id), State::failed(QStringLiteral("network error: refused")));

    // Errors of other kinds show their own text.
    manager->connect(config.id);
    driver->fail(3, std::runtime_error("socket trouble"));
    ASSERT_TRUE(eventually([&] { return manager->state(config.id).kind() == State::Kind::Failed; }));
    EXPECT_EQ(manager->state(config.id), State::failed(QStringLiteral("socket trouble")));
    // Attempt 3 came from the explicit connect, so the failed reconnect before it was not retried
    // by itself.
    EXPECT_EQ(driver->attempts.size(), 4);

    const QUuid unknown = QUuid::createUuid();
    manager->connect(unknown);
    // Checked without waiting: for an id that has no record, connect sets the failed state before
    // it returns.
    EXPECT_EQ(manager->state(unknown), State::failed(QStringLiteral("connection no longer exists")));
}

} // namespace
} // namespace pelidor::test
