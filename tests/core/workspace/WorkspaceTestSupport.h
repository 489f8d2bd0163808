#pragma once

#include "core/manager/ManagerTestSupport.h"
#include "support/LoadPhasePrinter.h"

#include "core/postgres/PostgresSQLDialect.h"
#include "core/util/CancellationError.h"
#include "core/util/SharedOutcome.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "support/TemporaryDataHome.h"
#include "support/WaitUntil.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <memory>
#include <ostream>

namespace pelidor {

// What the tests reach inside a workspace.
struct ConnectionWorkspaceTestAccess {
    static HistoryRecorder historyRecorder(ConnectionWorkspace &workspace) { return workspace.historyRecorder(); }
    static std::size_t definitionLoads(const ConnectionWorkspace &workspace)
    {
        return workspace.m_definitionLoadTasks.size();
    }
};

} // namespace pelidor

namespace pelidor::test {

// The table the workspace tests open, move and close.
inline const TableIdentifier orders{QStringLiteral("sales"), QStringLiteral("orders")};

// A workspace of a connection that is never reached: every connection request fails. For what
// a workspace does without a server (tabs, stores before their first load, history, session).
inline std::unique_ptr<ConnectionWorkspace> offlineWorkspace(AppPreferences preferences = {},
                                                             std::optional<QString> bufferDirectory = std::nullopt,
                                                             QUuid connectionID = QUuid::createUuid())
{
    ConnectionProvider unreachable = [](QString) -> QCoro::Task<std::shared_ptr<DatabaseConnection>> {
        throw DBError(DBError::Stage::Network, QStringLiteral("no server in this test"));
        co_return std::shared_ptr<DatabaseConnection>();
    };
    return std::make_unique<ConnectionWorkspace>(
        connectionID, QStringLiteral("app"), std::make_shared<PostgresSQLDialect>(), EnvironmentTag::Dev,
        [preferences] { return preferences; }, std::move(bufferDirectory), std::move(unreachable),
        CatalogCache::defaultLimit);
}

// Stands between a workspace and the manager's provider: counts the requests per database, and
// holds the requests for a database until the test lets them through or fails them. Only for
// orderings the server cannot be made to time.
class ProviderProbe
{
public:
    explicit ProviderProbe(ConnectionProvider inner) : m_state(std::make_shared<State>())
    {
        m_state->inner = std::move(inner);
    }

    ConnectionProvider provider() const
    {
        return [state = m_state](QString database) { return request(state, std::move(database)); };
    }

    int requests() const { return m_state->requests; }
    int requests(const QString &database) const { return m_state->requestsByDatabase.value(database); }
    // A request for the database that has reached the gate.
    bool isHeld(const QString &database) const { return m_state->waiting.contains(database); }

    void hold(const QString &database) { m_state->gates.insert(database, SharedOutcome<void>()); }
    void release(const QString &database) { m_state->gates.take(database).resolve(); }
    template <typename Error>
    void fail(const QString &database, const Error &error)
    {
        m_state->gates.take(database).reject(std::make_exception_ptr(error));
    }

private:
    struct State {
        ConnectionProvider inner;
        int requests = 0;
        QHash<QString, int> requestsByDatabase;
        QHash<QString, SharedOutcome<void>> gates;
        QSet<QString> waiting;
    };

    static QCoro::Task<std::shared_ptr<DatabaseConnection>> request(std::shared_ptr<State> state, QString database)
    {
        ++state->requests;
        ++state->requestsByDatabase[database];
        if (const auto gate = state->gates.constFind(database); gate != state->gates.cend()) {
            const SharedOutcome<void> outcome = *gate;
            state->waiting.insert(database);
            const auto leave = qScopeGuard([&] { state->waiting.remove(database); });
            co_await outcome.wait();
        }
        co_return co_await state->inner(database);
    }

    std::shared_ptr<State> m_state;
};

// A manager with one saved record of the test user and databases made for the test, each with
// the same objects: schema "sales" with a table, a view, a materialized view, a sequence and two
// overloads of a function, "public" with a table, and a schema of its own named after the
// database's position ("only_0", "only_1" …).
class WorkspaceTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
    }

    void TearDown() override
    {
        if (m_manager)
            await(m_manager->disconnect(m_record.id));
    }

    // Call first in a test, after PELIDOR_REQUIRE_POSTGRES.
    void prepare(const PostgresService &pg, int databaseCount)
    {
        m_pg = pg;
        m_databases = std::make_unique<TestDatabases>(pg, databaseCount);
        for (int i = 0; i < databaseCount; ++i)
            fill((*m_databases)[i], i);
        m_manager = makeManager(std::make_shared<PostgresDriver>());
        ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require);
        config.database = (*m_databases)[0];
        await(m_manager->save(config, SecretValues{.dbPassword = pg.password}));
        m_record = config;
    }

    const QString &database(int index) const { return (*m_databases)[index]; }

    // A workspace over the manager's provider through the probe, on the first database.
    std::unique_ptr<ConnectionWorkspace> makeWorkspace(ProviderProbe &probe, qint64 cacheLimit = 8,
                                                       AppPreferences preferences = {},
                                                       std::optional<QString> bufferDirectory = std::nullopt)
    {
        return std::make_unique<ConnectionWorkspace>(
            m_record.id, database(0), m_manager->driver()->dialect(), EnvironmentTag::Dev,
            [preferences] { return preferences; }, std::move(bufferDirectory), probe.provider(), cacheLimit);
    }

    ProviderProbe probe() const { return ProviderProbe(Access::provider(*m_manager, m_record.id)); }

    // Runs the event loop until the workspace's phase is no longer loading.
    static bool settle(const ConnectionWorkspace &workspace)
    {
        return waitUntil([&] { return workspace.phase().kind != LoadPhase::Kind::Loading; });
    }

    void fill(const QString &name, int index)
    {
        ConnectionConfig config = configFor(m_pg, m_pg.tlsPort, TLSMode::Require);
        config.database = name;
        const auto connection = connectAs(config, m_pg.password);
        for (const QString &statement : {
                 QStringLiteral("CREATE SCHEMA sales"),
                 QStringLiteral("CREATE TABLE sales.orders (id int PRIMARY KEY, total numeric)"),
                 QStringLiteral("CREATE VIEW sales.recent_orders AS SELECT * FROM sales.orders"),
                 QStringLiteral("CREATE MATERIALIZED VIEW sales.order_totals AS SELECT sum(total) FROM sales.orders"),
                 QStringLiteral("CREATE SEQUENCE sales.invoice_numbers"),
                 QStringLiteral("CREATE FUNCTION sales.order_count() RETURNS bigint LANGUAGE sql "
                                "AS 'SELECT count(*) FROM sales.orders'"),
                 QStringLiteral("CREATE FUNCTION sales.order_count(min numeric) RETURNS bigint LANGUAGE sql "
                                "AS 'SELECT count(*) FROM sales.orders WHERE total >= min'"),
                 QStringLiteral("CREATE TABLE public.customers (id int PRIMARY KEY)"),
                 QStringLiteral("CREATE SCHEMA only_%1").arg(index),
             })
            await(connection->execute(statement));
        await(connection->close());
    }

    TemporaryDataHome m_home;
    PostgresService m_pg;
    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<ConnectionsManager> m_manager;
    ConnectionConfig m_record;
};

} // namespace pelidor::test
