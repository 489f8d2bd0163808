/*
 * Checks which connection a ConnectionsManager hands out for a database name: the primary for the
 * saved database, or an auxiliary one, kept in least-recently-used order up to a limit. Cases
 * about real sessions run against PostgreSQL with databases made for the test. Cases about timing
 * use a ScriptedDriver, whose connects stay pending until the test completes them by index.
 * Requests go in through ensureConnected or a provider, and the results are compared with the
 * manager's state, its live connection and the auxiliary map and order read through Access.
 */
#include "ManagerTestSupport.h"

#include "core/util/CancellationError.h"

namespace pelidor::test {
namespace {

// Asks the server instead of the manager, so a connection filed under the wrong name shows up.
QString currentDatabase(const std::shared_ptr<DatabaseConnection> &connection)
{
    return scalar(connection, QStringLiteral("SELECT current_database()")).displayString();
}

using DatabaseConnectionsTest = ManagerTest;

TEST_F(DatabaseConnectionsTest, ThePrimaryServesTheSavedDatabaseAndAnEmptyName)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // Declared before the manager, so it is destroyed after it: the databases are dropped once the
    // manager is gone.
    const TestDatabases databases(pg, 1);
    const auto manager = makeManager(std::make_shared<PostgresDriver>());
    ConnectionConfig config = savePostgresRecord(*manager, pg);
    const ConnectionProvider provider = Access::provider(*manager, config.id);

    const auto primary = await(provider(QString()));
    EXPECT_EQ(primary, manager->liveConnection(config.id));
    EXPECT_EQ(manager->state(config.id), State::connected());
    // Naming the saved database explicitly must give the same object as the empty name; the zero
    // count below shows that no auxiliary connection was opened for it.
    EXPECT_EQ(await(provider(pg.database)), primary);
    EXPECT_EQ(Access::auxConnectionCount(*manager), 0);

    // Once the saved database is another one, the old one is reached auxiliarily.
    config.database = databases[0];
    await(manager->save(config, SecretValues{.dbPassword = pg.password}));
    // The name that gave the primary a moment ago now differs from the saved database, so the same
    // provider has to file its connection in the auxiliary map. The provider looks at the record
    // on each request, not at the one it was made with.
    const auto old = await(provider(pg.database));
    EXPECT_EQ(currentDatabase(old), pg.database);
    EXPECT_EQ(Access::auxConnection(*manager, config.id, pg.database), old);
    const auto moved = await(provider(databases[0]));
    EXPECT_EQ(moved, manager->liveConnection(config.id));
    EXPECT_EQ(currentDatabase(moved), databases[0]);
    await(manager->disconnect(config.id));
}

TEST_F(DatabaseConnectionsTest, TheLeastRecentlyUsedAuxiliaryConnectionIsClosed)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const TestDatabases databases(pg, 4);
    const auto manager = makeManager(std::make_shared<PostgresDriver>());
    const ConnectionConfig config = savePostgresRecord(*manager, pg);

    struct Case {
        QList<int> requests;
        int evicted;
        QList<int> order;
    };
    // The expectations put the limit at three. In the first case 0, 1, 2 fill it and 3 pushes out
    // 0, leaving 1, 2, 3. In the second the repeated 0 moves to the back, giving 1, 2, 0, so 3
    // pushes out 1 and leaves 2, 0, 3.
    for (const Case &c : {Case{{0, 1, 2, 3}, 0, {1, 2, 3}}, Case{{0, 1, 2, 0, 3}, 1, {2, 0, 3}}}) {
        // Held weakly: a connection someone holds is in use, and is not closed for the limit.
        QHash<int, std::weak_ptr<DatabaseConnection>> opened;
        for (const int request : c.requests) {
            // This strong reference ends with each pass of the loop, so the connection is free
            // again before the next request may need to evict it.
            const auto connection = await(manager->ensureConnected(config.id, databases[request]));
            // A repeated request must reuse the open connection. The contains check comes first
            // because operator[] on the hash would insert an empty entry.
            if (opened.contains(request))
                EXPECT_EQ(connection, opened[request].lock()) << "database " << request;
            opened[request] = connection;
        }
        QStringList expectedOrder;
        for (const int database : c.order) {
            expectedOrder.push_back(databases[database]);
            // Scoped to the loop body as well: a reference kept longer would stop the connection
            // from expiring after the disconnect below.
            const std::shared_ptr<DatabaseConnection> kept = opened[database].lock();
            ASSERT_TRUE(kept) << "database " << database << " was closed";
            EXPECT_EQ(currentDatabase(kept), databases[database]);
        }
        EXPECT_EQ(Access::auxOrder(*manager, config.id), expectedOrder);
        EXPECT_EQ(Access::auxConnectionCount(*manager), ConnectionsManager::auxConnectionLimit);
        // Polled, not checked at once, because the connection's own thread may still hold it for a
        // moment after the manager lets go.
        EXPECT_TRUE(eventually([&] { return opened[c.evicted].expired(); }));
        // Copied out before clear() empties the hash, so that the expiry can still be observed
        // after the disconnect.
        const std::weak_ptr<DatabaseConnection> last = opened[c.order.back()];
        opened.clear();
        // Closes the auxiliary connections too, so the next case starts from none on the same
        // manager.
        await(manager->disconnect(config.id));
        EXPECT_EQ(Access::auxConnectionCount(*manager), 0);
        EXPECT_TRUE(eventually([&] { return last.expired(); }));
    }
}

// A connection's own thread holds it for moments, at any time (a callback running on it); that
// is no use of it, and the least recently used connection still goes. The driver's references
// stand for those here: it made the connections.
TEST_F(DatabaseConnectionsTest, AConnectionHoldingItselfIsNotInUse)
{
    const auto driver = std::make_shared<ScriptedDriver>();
    const auto manager = makeManager(driver);
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.database = QStringLiteral("app");
    await(manager->save(config, {}));

    QList<std::shared_ptr<ScriptedConnection>> own;
    QStringList names;
    // Runs to the limit inclusive, one database more than fits, so exactly one connection has to
    // go.
    for (qsizetype i = 0; i <= ConnectionsManager::auxConnectionLimit; ++i) {
        names.push_back(QStringLiteral("db%1").arg(i));
        // The request is started but not awaited yet: its connect finishes only when succeed(i)
        // completes it. Each name is new, so attempt i belongs to database i.
        auto request = manager->ensureConnected(config.id, names.back());
        own.push_back(driver->succeed(i));
        EXPECT_EQ(await(std::move(request)), own.back());
    }
    // The first connection is closed although this list still refers to it, so such references
    // must not count as use.
    EXPECT_EQ(own.front()->closeCalls, 1);
    for (qsizetype i = 1; i < own.size(); ++i)
        EXPECT_EQ(own[i]->closeCalls, 0) << names[i].toStdString();
    EXPECT_EQ(Access::auxOrder(*manager, config.id), names.mid(1));
}

TEST_F(DatabaseConnectionsTest, AnAuxiliaryConnectionInUseStaysOpenBeyondTheLimitUntilItIsFree)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const TestDatabases databases(pg, 4);
    const auto manager = makeManager(std::make_shared<PostgresDriver>());
    const ConnectionConfig config = savePostgresRecord(*manager, pg);
    const auto open = [&](int index) { return await(manager->ensureConnected(config.id, databases[index])); };

    // A session leased from the first database holds a transaction while three others open:
    // the least recently used free one goes instead.
    std::weak_ptr<DatabaseConnection> first = open(0);
    // Only a weak reference to the first connection is kept, so it is the leased session alone
    // that marks it as in use.
    std::shared_ptr<DatabaseConnection> session = await(first.lock()->leaseSession());
    await(session->execute(QStringLiteral("BEGIN")));
    // Created inside the open transaction: if the first connection were closed, the table would be
    // rolled back and the check after COMMIT would fail.
    await(session->execute(QStringLiteral("CREATE TABLE kept (id int)")));
    // Held weakly and therefore free, unlike the third and fourth, which are held strongly.
    const std::weak_ptr<DatabaseConnection> second = open(1);
    const std::shared_ptr<DatabaseConnection> third = open(2);
    const std::shared_ptr<DatabaseConnection> fourth = open(3);
    // Opening database 3 finds the order 0, 1, 2. Database 0 is the oldest but leased, so it is
    // passed over and 1 goes, leaving 0, 2, 3.
    EXPECT_EQ(Access::auxOrder(*manager, config.id), (QStringList{databases[0], databases[2], databases[3]}));
    EXPECT_TRUE(eventually([&] { return second.expired(); }));
    EXPECT_NO_THROW(await(session->execute(QStringLiteral("COMMIT"))));
    EXPECT_EQ(scalar(session, QStringLiteral("SELECT to_regclass('kept') IS NOT NULL")), DBValue::boolean(true));

    // Every other one in use too (held, as an export holds the connection it reads from): over
    // the limit until one is free, and that one goes then.
    const std::shared_ptr<DatabaseConnection> reopened = open(1);
    EXPECT_EQ(Access::auxConnectionCount(*manager), ConnectionsManager::auxConnectionLimit + 1);
    // Returning the session frees the first connection, and no further request follows: the
    // release itself has to bring the count back to the limit. The order 0, 2, 3, 1 then loses its
    // front.
    await(first.lock()->releaseSession(std::move(session)));
    ASSERT_TRUE(
        eventually([&] { return Access::auxConnectionCount(*manager) == ConnectionsManager::auxConnectionLimit; }));
    EXPECT_EQ(Access::auxOrder(*manager, config.id), (QStringList{databases[2], databases[3], databases[1]}));
    EXPECT_TRUE(eventually([&] { return first.expired(); }));
    EXPECT_EQ(currentDatabase(third), databases[2]);
    await(manager->disconnect(config.id));
}

TEST_F(DatabaseConnectionsTest, RequestsForOneDatabaseShareOneConnectAndItsFailure)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    TestDatabases databases(pg, 1);
    const auto driver = std::make_shared<CountingDriver>();
    const auto manager = makeManager(driver);
    const ConnectionConfig config = savePostgresRecord(*manager, pg);

    // Both requests are started before either is awaited, so the second finds the first one's
    // connect still pending and joins it; the driver is asked once.
    auto first = manager->ensureConnected(config.id, databases[0]);
    auto second = manager->ensureConnected(config.id, databases[0]);
    const auto connection = await(std::move(first));
    EXPECT_EQ(await(std::move(second)), connection);
    EXPECT_EQ(driver->started, 1);

    // A failed connect reaches every request, leaves nothing behind and is tried again.
    const QString missing = uniqueName(QStringLiteral("pelidor_manager_missing"));
    const DBError firstError = errorOf(manager->ensureConnected(config.id, missing));
    EXPECT_TRUE(firstError.message().contains(QLatin1String("does not exist"))) << firstError.message().toStdString();
    auto failing = manager->ensureConnected(config.id, missing);
    auto alsoFailing = manager->ensureConnected(config.id, missing);
    const DBError error = errorOf(std::move(failing));
    EXPECT_EQ(errorOf(std::move(alsoFailing)).errorDescription(), error.errorDescription());
    // One connect for the success, one for the lone failure and one shared by the two failing
    // requests make three; a failure is not remembered, so the next request makes it four.
    EXPECT_EQ(driver->started, 3);
    databases.create(missing);
    EXPECT_EQ(currentDatabase(await(manager->ensureConnected(config.id, missing))), missing);
    EXPECT_EQ(driver->started, 4);
    // Only auxiliary connections were opened here, and they leave the connection's announced state
    // alone.
    EXPECT_EQ(manager->state(config.id), State::disconnected());
    await(manager->disconnect(config.id));
}

TEST_F(DatabaseConnectionsTest, ALostAuxiliaryConnectionIsForgottenAndReplacedOnRequest)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const TestDatabases databases(pg, 1);
    const auto manager = makeManager(std::make_shared<PostgresDriver>());
    const ConnectionConfig config = savePostgresRecord(*manager, pg);
    const auto primary = await(manager->ensureConnected(config.id));
    const auto auxiliary = await(manager->ensureConnected(config.id, databases[0]));

    // The session ends on the server's side, so the manager has to notice the loss without a
    // request being made.
    terminateBackend(pg, auxiliary);
    ASSERT_TRUE(eventually([&] { return Access::auxConnectionCount(*manager) == 0; }));
    EXPECT_TRUE(Access::auxOrder(*manager, config.id).isEmpty());
    EXPECT_EQ(manager->state(config.id), State::connected());
    EXPECT_EQ(manager->liveConnection(config.id), primary);

    const auto replacement = await(manager->ensureConnected(config.id, databases[0]));
    // The lost connection is still held here, so its address cannot be reused and the comparison
    // really tells two objects apart.
    EXPECT_NE(replacement, auxiliary);
    EXPECT_EQ(currentDatabase(replacement), databases[0]);
    await(manager->disconnect(config.id));
}

TEST_F(DatabaseConnectionsTest, ADisconnectAbandonsAnAuxiliaryConnectForEveryRequest)
{
    const auto driver = std::make_shared<ScriptedDriver>();
    const auto manager = makeManager(driver);
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.database = QStringLiteral("app");
    await(manager->save(config, {}));

    auto first = manager->ensureConnected(config.id, QStringLiteral("other"));
    auto second = manager->ensureConnected(config.id, QStringLiteral("other"));
    driver->attempt(0);
    ASSERT_EQ(driver->attempts.size(), 1);
    EXPECT_EQ(driver->attempts[0]->config.database, QStringLiteral("other"));
    await(manager->disconnect(config.id));
    EXPECT_TRUE(driver->attempts[0]->token.stop_requested());
    // The connect succeeds although its token was stopped. Nobody wants the result any more, so it
    // must be closed once and not filed in the map.
    const auto late = driver->succeed(0);
    EXPECT_THROW(await(std::move(first)), CancellationError);
    EXPECT_THROW(await(std::move(second)), CancellationError);
    EXPECT_EQ(late->closeCalls, 1);
    EXPECT_EQ(Access::auxConnectionCount(*manager), 0);

    // A request after the disconnect must start an attempt of its own and not inherit the
    // abandoned one.
    auto third = manager->ensureConnected(config.id, QStringLiteral("other"));
    driver->attempt(1);
    ASSERT_EQ(driver->attempts.size(), 2);
    const auto opened = driver->succeed(1);
    EXPECT_EQ(await(std::move(third)), opened);
    EXPECT_EQ(Access::auxOrder(*manager, config.id), QStringList{QStringLiteral("other")});
}

TEST_F(DatabaseConnectionsTest, TheProviderNamesWhatIsMissing)
{
    const auto driver = std::make_shared<ScriptedDriver>();
    auto manager = makeManager(driver);
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    await(manager->save(config, {}));
    const ConnectionProvider provider = Access::provider(*manager, config.id);

    const auto expectError = [](QCoro::Task<std::shared_ptr<DatabaseConnection>> request, const QString &message) {
        const DBError error = errorOf(std::move(request));
        EXPECT_EQ(error.stage(), DBError::Stage::Network);
        EXPECT_EQ(error.message(), message);
    };

    expectError(Access::provider(*manager, QUuid::createUuid())(QStringLiteral("any")),
                QStringLiteral("connection no longer exists"));

    // The attempt a request waits for is abandoned by a disconnect.
    auto abandoned = provider(QString());
    driver->attempt(0);
    await(manager->disconnect(config.id));
    // Completing the abandoned attempt must not revive the request: the provider reports a
    // DBError, where ensureConnected in the test above throws CancellationError.
    driver->succeed(0);
    expectError(std::move(abandoned), QStringLiteral("connection unavailable"));

    // The manager goes away while a request waits, and before the next one.
    auto waiting = provider(QString());
    driver->attempt(1);
    ASSERT_EQ(driver->attempts.size(), 2);
    // The provider outlives the manager, so both the waiting request and the later call must find
    // it gone and fail with an error without touching it.
    manager.reset();
    const auto late = driver->succeed(1);
    expectError(std::move(waiting), QStringLiteral("connection manager is gone"));
    EXPECT_TRUE(eventually([&] { return late->closeCalls == 1; }));
    expectError(provider(QString()), QStringLiteral("connection manager is gone"));
}

TEST_F(DatabaseConnectionsTest, TheExternalToolContextConnectsFirst)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto manager = makeManager(std::make_shared<PostgresDriver>());
    const ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require);
    await(manager->save(config, SecretValues{.dbPassword = pg.password}));

    // Nothing connected beforehand, so the connected state checked below comes from this call.
    const ExternalToolRunContext context = await(manager->externalToolRunContext(config.id));
    EXPECT_EQ(context, (ExternalToolRunContext{pg.host, pg.tlsPort, pg.user, TLSMode::Require, pg.password}));
    EXPECT_EQ(manager->state(config.id), State::connected());

    const DBError missing = errorOf(manager->externalToolRunContext(QUuid::createUuid()));
    // The same text as the provider gives for an unknown id, but with the external tool's stage in
    // place of the network's.
    EXPECT_EQ(missing.stage(), DBError::Stage::ExternalTool);
    EXPECT_EQ(missing.message(), QStringLiteral("connection no longer exists"));
    await(manager->disconnect(config.id));
}

} // namespace
} // namespace pelidor::test
