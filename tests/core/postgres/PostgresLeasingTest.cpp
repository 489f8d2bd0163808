// Sessions leased from a PostgreSQL connection, and the connection tester against the server.

#include "PostgresTestSupport.h"

#include "core/driver/ConnectionTester.h"

#include <QRandomGenerator>

using namespace pelidor;
using namespace pelidor::test;

// Runs leased sessions against a live PostgreSQL server and checks what the server itself sees of
// them. Tests open connections, lease sessions from them, then release a session or close its
// connection and look at the slot count, the backend process and the fate of open transactions and
// running statements. Where the session under test is busy or refused, a separate superuser
// connection watches or changes the server's state. The last test uses no lease: it runs
// ConnectionTester against the same server and compares the stages it reports.
TEST(PostgresLeasingTest, LeasesCountAgainstTheLimit)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg, ConnectionTuning{.maxSessions = 2});
    const auto first = await(connection->leaseSession());
    const auto second = await(connection->leaseSession());
    // The connection's own session takes no slot: two leases fill a limit of 2 while the parent
    // still has a backend for itself.
    EXPECT_EQ(connection->leasedSessionCount(), 2);
    const DBError third = errorOf(connection->leaseSession());
    EXPECT_EQ(third.stage(), DBError::Stage::Network);
    EXPECT_EQ(third.message(), QLatin1String("reached the maximum of 2 concurrent SQL sessions for this connection"));

    // Each lease is a session of its own.
    const qint64 parentPID = backendPID(connection);
    EXPECT_NE(backendPID(first), parentPID);
    EXPECT_NE(backendPID(second), backendPID(first));

    await(connection->releaseSession(first));
    EXPECT_EQ(connection->leasedSessionCount(), 1);
    EXPECT_EQ(errorOf(first->execute(QStringLiteral("SELECT 1"))).stage(), DBError::Stage::Network);
    await(connection->releaseSession(first)); // a second release does nothing
    EXPECT_EQ(connection->leasedSessionCount(), 1);

    // With one slot left, of two leases started together one is refused at once.
    auto a = connection->leaseSession();
    // Both tasks exist before either is awaited, so a lease still being opened must already hold a
    // slot. With second still leased, that makes 1 + 2 = 3 against a limit of 2.
    auto b = connection->leaseSession();
    int refused = 0;
    std::shared_ptr<DatabaseConnection> granted;
    // Either task may be the refused one; the loop counts refusals and keeps the session that was
    // granted, whichever came first.
    for (auto *task : {&a, &b}) {
        try {
            granted = await(std::move(*task));
        } catch (const DBError &error) {
            EXPECT_TRUE(error.message().startsWith(QLatin1String("reached the maximum of 2")));
            ++refused;
        }
    }
    EXPECT_EQ(refused, 1);
    // Stops the test here on null, because granted is dereferenced further down.
    ASSERT_NE(granted, nullptr);
    EXPECT_EQ(connection->leasedSessionCount(), 2);

    // A session leased elsewhere is not this connection's to release.
    const auto other = connectUser(pg, ConnectionTuning{.maxSessions = 1});
    const auto foreign = await(other->leaseSession());
    // Releasing a foreign session leaves it open: it still answers SELECT 5, and only closing the
    // connection that leased it ends it.
    await(connection->releaseSession(foreign));
    EXPECT_EQ(scalar(foreign, QStringLiteral("SELECT 5")), DBValue::integer(5));
    await(other->close());
    EXPECT_EQ(errorOf(foreign->execute(QStringLiteral("SELECT 1"))).stage(), DBError::Stage::Network);

    // close() closes what is still leased.
    await(connection->close());
    EXPECT_EQ(connection->leasedSessionCount(), 0);
    EXPECT_EQ(errorOf(second->execute(QStringLiteral("SELECT 1"))).stage(), DBError::Stage::Network);
    EXPECT_EQ(errorOf(granted->execute(QStringLiteral("SELECT 1"))).stage(), DBError::Stage::Network);

    // A limit of 0 refuses the very first lease, yet the connection itself still opens and closes
    // normally.
    const auto none = connectUser(pg, ConnectionTuning{.maxSessions = 0});
    EXPECT_EQ(errorOf(none->leaseSession()).message(),
              QLatin1String("reached the maximum of 0 concurrent SQL sessions for this connection"));
    await(none->close());
}

TEST(PostgresLeasingTest, ReleasingDiscardsTheOpenTransaction)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    // The random suffix keeps runs that share a server from colliding on the table name.
    const QString table = QStringLiteral("lease_tx_%1").arg(QRandomGenerator::global()->generate());
    await(connection->execute(QStringLiteral("CREATE TABLE %1 (id int)").arg(table)));

    const auto session = await(connection->leaseSession());
    await(session->execute(QStringLiteral("BEGIN")));
    // The row stays uncommitted, so until the session ends only that session can see it: it counts
    // 1 where the parent counts 0.
    await(session->execute(QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table)));
    // The parent runs its own statement meanwhile, in its own session.
    auto parentSleep = connection->execute(QStringLiteral("SELECT pg_sleep(0.5)"));
    EXPECT_EQ(scalar(session, QStringLiteral("SELECT count(*) FROM %1").arg(table)), DBValue::integer(1));
    // The result is the number of rows returned, and pg_sleep returns one.
    EXPECT_EQ(await(std::move(parentSleep)), 1);
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT count(*) FROM %1").arg(table)), DBValue::integer(0));

    // The release has to come before the DROP TABLE: the open transaction holds a lock on the
    // table from its INSERT, and the drop would wait for it.
    await(connection->releaseSession(session));
    // Still 0 after the release shows a rollback; a commit would have made it 1.
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT count(*) FROM %1").arg(table)), DBValue::integer(0));
    await(connection->execute(QStringLiteral("DROP TABLE %1").arg(table)));
    await(connection->close());
}

TEST(PostgresLeasingTest, ALeasedSessionCancelsItsOwnStatement)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    const auto session = await(connection->leaseSession());
    const auto observer = connectSuperuser(pg);
    const qint64 pid = backendPID(session);
    auto sleeping = session->execute(QStringLiteral("SELECT pg_sleep(30)"));
    // Waits until the server reports the statement as active. A cancel that arrived earlier would
    // find nothing to cancel, and the sleep would run its full 30 seconds.
    ASSERT_TRUE(eventually([&] {
        return scalar(observer, QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = $1::int"),
                      {DBValue::integer(pid)})
               == DBValue::string(QStringLiteral("active"));
    }));
    await(session->cancelRunningQuery());
    // 57014 is PostgreSQL's query_canceled, so the statement ended by a cancel on the server and
    // not by a lost connection.
    EXPECT_EQ(errorOf(std::move(sleeping)).sqlState(), QStringLiteral("57014"));
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 6")), DBValue::integer(6));
    await(connection->close());
    await(observer->close());
}

// A leased session given back, or closed with its connection, while its statement runs: the
// server cancels the statement before the session goes, in autocommit and in a block, so nothing
// of it lands once what it waited for comes.
TEST(PostgresLeasingTest, EndingASessionCancelsItsRunningStatementFirst)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto observer = connectSuperuser(pg);
    const QString table = QStringLiteral("lease_end_%1").arg(QRandomGenerator::global()->generate());
    await(observer->execute(QStringLiteral("CREATE TABLE %1 (id int)").arg(table)));
    // The superuser owns the table, so the ordinary user behind the leased session needs this
    // grant to insert into it.
    await(observer->execute(QStringLiteral("GRANT ALL ON %1 TO PUBLIC").arg(table)));
    // The insert must first get an advisory lock that the observer already holds, so it stays
    // blocked for as long as the test wants. Session and transaction advisory locks share one key
    // space, so the key here must match the one the observer locks and unlocks.
    const QString write = QStringLiteral("INSERT INTO %1 SELECT 1 FROM (SELECT pg_advisory_xact_lock(4731)) s")
                              .arg(table);
    const auto state = [&](qint64 pid) {
        // max() yields a row even when no backend has this pid; its NULL then becomes the empty
        // string that means the backend is gone.
        const DBValue found = scalar(observer,
                                     QStringLiteral("SELECT max(state) FROM pg_stat_activity WHERE pid = $1::int"),
                                     {DBValue::integer(pid)});
        return found.isNull() ? QString() : found.text();
    };
    for (const bool closingTheConnection : {false, true}) {
        for (const bool inBlock : {false, true}) {
            SCOPED_TRACE(std::string(closingTheConnection ? "closing the connection" : "releasing")
                         + (inBlock ? ", in a block" : ""));
            const auto connection = connectUser(pg);
            const auto session = await(connection->leaseSession());
            const qint64 pid = backendPID(session);
            if (inBlock)
                await(session->execute(QStringLiteral("BEGIN")));
            // Taken before the insert starts, and again on each pass, or the insert would not
            // block.
            await(observer->execute(QStringLiteral("SELECT pg_advisory_lock(4731)")));
            auto running = session->execute(write);
            // An ungranted lock for this pid proves that the insert has started and is waiting.
            ASSERT_TRUE(eventually([&] {
                return scalar(observer,
                              QStringLiteral("SELECT count(*) FROM pg_locks WHERE pid = $1::int AND NOT granted"),
                              {DBValue::integer(pid)})
                       == DBValue::integer(1);
            }));
            if (closingTheConnection)
                await(connection->close());
            else
                await(connection->releaseSession(session));
            EXPECT_EQ(errorOf(std::move(running)).sqlState(), QStringLiteral("57014"));
            EXPECT_TRUE(eventually([&] { return state(pid).isEmpty(); }));
            // Unlocked only once the backend is gone. An insert that had survived would now get
            // its lock and write a row, which the count below would show.
            await(observer->execute(QStringLiteral("SELECT pg_advisory_unlock(4731)")));
            EXPECT_EQ(scalar(observer, QStringLiteral("SELECT count(*) FROM %1").arg(table)), DBValue::integer(0));
            if (!closingTheConnection)
                await(connection->close());
        }
    }
    await(observer->execute(QStringLiteral("DROP TABLE %1").arg(table)));
    await(observer->close());
}

TEST(PostgresLeasingTest, AFailedLeaseGivesItsSlotBack)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto admin = connectSuperuser(pg);
    const QString role = QStringLiteral("pelidor_lease_%1").arg(QRandomGenerator::global()->generate());
    const QString password = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate());
    // The parent connection uses up the role's single connection, so the server refuses the lease
    // although maxSessions still has a free slot.
    await(admin->execute(QStringLiteral("CREATE ROLE %1 LOGIN CONNECTION LIMIT 1 PASSWORD '%2'").arg(role, password)));
    const auto connection = connectAs(configFor(pg, pg.tlsPort, TLSMode::Require, role), password,
                                      ConnectionTuning{.maxSessions = 1});

    const DBError refused = errorOf(connection->leaseSession());
    EXPECT_EQ(refused.stage(), DBError::Stage::Network);
    EXPECT_TRUE(refused.message().contains(QLatin1String("too many connections"))) << refused.message().toStdString();
    // The slot taken for the attempt must be returned on failure; with maxSessions at 1, a leaked
    // one would block every later lease.
    EXPECT_EQ(connection->leasedSessionCount(), 0);

    // Room for the refused lease's backend too, which the server may still count while it exits.
    await(admin->execute(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT 3").arg(role)));
    const auto session = await(connection->leaseSession()); // the slot is free again
    EXPECT_EQ(connection->leasedSessionCount(), 1);
    await(connection->close());
    // Closing the connection must end the leased backend too, so the role's backends are awaited
    // down to 0 before the role is dropped.
    EXPECT_TRUE(eventually([&] {
        return scalar(admin, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = $1"),
                      {DBValue::string(role)})
               == DBValue::integer(0);
    }));
    await(admin->execute(QStringLiteral("DROP ROLE %1").arg(role)));
    await(admin->close());
}

TEST(ConnectionTesterServerTest, ReportsTheStagesAgainstTheServer)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto driver = std::make_shared<const PostgresDriver>();
    const ConnectionTuning tuning = quietTuning();
    const ConnectionConfig good = configFor(pg, pg.tlsPort, TLSMode::Require);
    EXPECT_EQ(await(ConnectionTester::test(driver, good, ConnectionSecrets{.dbPassword = pg.password}, tuning)),
              (QList<ConnectionTestStage>{{QStringLiteral("authentication"), true, std::nullopt},
                                          {QStringLiteral("query (SELECT 1)"), true, std::nullopt}}));

    // The list ends at the stage that failed: with a wrong password there is no query entry at
    // all, not a failed one.
    EXPECT_EQ(await(ConnectionTester::test(driver, good, ConnectionSecrets{.dbPassword = QStringLiteral("wrong")},
                                           tuning)),
              (QList<ConnectionTestStage>{
                  {QStringLiteral("authentication"), false,
                   QStringLiteral("password authentication failed for user \"%1\"").arg(pg.user)}}));

    const ConnectionConfig closed = configFor(pg, 1, TLSMode::Prefer);
    const auto stages = await(ConnectionTester::test(driver, closed, ConnectionSecrets{}, tuning));
    // Must hold before stages[0] is read.
    ASSERT_EQ(stages.size(), 1);
    EXPECT_EQ(stages[0].name, QLatin1String("authentication"));
    EXPECT_FALSE(stages[0].passed);
    // Only the prefix with host and port 1 is compared, since the reason after it depends on the
    // system.
    EXPECT_TRUE(stages[0].message->startsWith(QStringLiteral("connection to %1:1 failed: ").arg(pg.host)))
        << stages[0].message->toStdString();
}
