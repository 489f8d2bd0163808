#pragma once

#include "ScriptedDriver.h"
#include "core/postgres/PostgresTestSupport.h"

#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/InMemorySecretsStore.h"
#include "core/workspace/ConnectionsManager.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

namespace pelidor {

// What the tests look at inside the manager.
struct ConnectionsManagerTestAccess {
    static ConnectionProvider provider(ConnectionsManager &manager, const QUuid &id)
    {
        return manager.makeProvider(id);
    }
    static QStringList auxOrder(const ConnectionsManager &manager, const QUuid &id)
    {
        return manager.m_auxOrder.value(id);
    }
    static qsizetype auxConnectionCount(const ConnectionsManager &manager) { return manager.m_auxConnections.size(); }
    static std::shared_ptr<DatabaseConnection> auxConnection(const ConnectionsManager &manager, const QUuid &id,
                                                             const QString &database)
    {
        return manager.m_auxConnections.value({id, database});
    }
};

inline void PrintTo(const ConnectionStateMachine::State &state, std::ostream *out)
{
    static constexpr const char *names[] = {"disconnected", "connecting", "connected", "reconnecting", "failed"};
    *out << names[int(state.kind())];
    if (state.kind() == ConnectionStateMachine::State::Kind::Failed)
        *out << "(" << state.failureMessage().toStdString() << ")";
}

} // namespace pelidor

namespace pelidor::test {

using Access = ConnectionsManagerTestAccess;
using State = ConnectionsManager::State;

// A real driver that counts the connects it was asked for and those that have ended.
class CountingDriver final : public DatabaseDriver
{
public:
    explicit CountingDriver(std::shared_ptr<const DatabaseDriver> inner = std::make_shared<PostgresDriver>())
        : m_inner(std::move(inner))
    {}

    mutable int started = 0;
    mutable int ended = 0;

    QString engineID() const override { return m_inner->engineID(); }
    QString displayName() const override { return m_inner->displayName(); }
    DriverCapabilities capabilities() const override { return m_inner->capabilities(); }
    std::shared_ptr<const SQLDialect> dialect() const override { return m_inner->dialect(); }
    using DatabaseDriver::connect;
    QCoro::Task<std::shared_ptr<DatabaseConnection>> connect(ConnectionConfig config, ConnectionSecrets secrets,
                                                             ConnectionTuning tuning,
                                                             std::stop_token token) const override
    {
        ++started;
        const auto inner = m_inner;
        try {
            auto connection = co_await inner->connect(std::move(config), std::move(secrets), tuning, token);
            ++ended;
            co_return connection;
        } catch (...) {
            ++ended;
            throw;
        }
    }

private:
    std::shared_ptr<const DatabaseDriver> m_inner;
};

// A unique name for things a test creates on the shared server.
inline QString uniqueName(const QString &prefix)
{
    return QStringLiteral("%1_%2").arg(prefix).arg(QRandomGenerator::global()->generate());
}

// Ends the connection's server session from another session.
inline void terminateBackend(const PostgresService &pg, const std::shared_ptr<DatabaseConnection> &connection)
{
    const qint64 pid = backendPID(connection);
    const auto admin = connectSuperuser(pg);
    rowsOf(admin, QStringLiteral("SELECT pg_terminate_backend($1::int)"), {DBValue::integer(pid)});
    await(admin->close());
}

// A login role of its own with a password of its own, made for one test and dropped when it
// ends: a connection saved with its name and password can be told from the test user's.
class TestRole
{
public:
    explicit TestRole(const PostgresService &pg)
        : m_admin(connectSuperuser(pg))
        , m_name(uniqueName(QStringLiteral("pelidor_role")))
        , m_password(uniqueName(QStringLiteral("pw")))
    {
        await(m_admin->execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(m_name, m_password)));
    }
    ~TestRole()
    {
        await(m_admin->execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_name)));
        await(m_admin->close());
    }
    TestRole(const TestRole &) = delete;
    TestRole &operator=(const TestRole &) = delete;

    const QString &name() const { return m_name; }
    const QString &password() const { return m_password; }

private:
    std::shared_ptr<DatabaseConnection> m_admin;
    QString m_name;
    QString m_password;
};

// What the server makes of the manager's next connect of the saved connection: "connected as
// <role>", or "failed: <the state's text>" when the connect failed (before reaching the server,
// or refused by it). Leaves the connection disconnected.
inline QString nextConnect(ConnectionsManager &manager, const QUuid &id)
{
    manager.connect(id);
    const auto settled = [&] {
        const ConnectionStateMachine::State::Kind kind = manager.state(id).kind();
        return kind == ConnectionStateMachine::State::Kind::Connected
               || kind == ConnectionStateMachine::State::Kind::Failed;
    };
    if (!eventually(settled))
        return QStringLiteral("still connecting");
    const auto live = manager.liveConnection(id);
    const QString outcome = live ? QStringLiteral("connected as ")
                                       + scalar(live, QStringLiteral("SELECT current_user")).text()
                                 : QStringLiteral("failed: ") + manager.state(id).failureMessage();
    await(manager.disconnect(id));
    return outcome;
}

// Databases of the test user made for one test, dropped when it ends.
class TestDatabases
{
public:
    TestDatabases(const PostgresService &pg, int count) : m_admin(connectSuperuser(pg)), m_owner(pg.user)
    {
        const QString prefix = uniqueName(QStringLiteral("pelidor_manager"));
        for (int i = 0; i < count; ++i)
            create(QStringLiteral("%1_%2").arg(prefix).arg(i));
    }
    void create(const QString &name)
    {
        await(m_admin->execute(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, m_owner)));
        m_names.push_back(name);
    }
    ~TestDatabases()
    {
        for (const QString &name : m_names)
            await(m_admin->execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name)));
        await(m_admin->close());
    }
    TestDatabases(const TestDatabases &) = delete;
    TestDatabases &operator=(const TestDatabases &) = delete;

    const QString &operator[](qsizetype index) const { return m_names.at(index); }
    const std::shared_ptr<DatabaseConnection> &admin() const { return m_admin; }

private:
    std::shared_ptr<DatabaseConnection> m_admin;
    QString m_owner;
    QStringList m_names;
};

// A manager over a connections store in a temporary directory and in-memory secrets.
class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = await(ConnectionsStore::open(m_dir.path(), m_secrets));
    }

    std::unique_ptr<ConnectionsManager> makeManager(std::shared_ptr<const DatabaseDriver> driver)
    {
        return std::make_unique<ConnectionsManager>(std::move(driver), m_store, quietTuning());
    }

    // A saved record of the test user, with its password stored, on the cluster of
    // connectSuperuser() and TestDatabases.
    ConnectionConfig savePostgresRecord(ConnectionsManager &manager, const PostgresService &pg,
                                        const QString &password = {})
    {
        const ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require);
        await(manager.save(config, SecretValues{.dbPassword = password.isEmpty() ? pg.password : password}));
        return config;
    }

    // The states a connection passes through from now on, one per announcement.
    static std::shared_ptr<QList<State>> recordStates(ConnectionsManager &manager, const QUuid &id)
    {
        auto states = std::make_shared<QList<State>>();
        QObject::connect(&manager, &ConnectionsManager::stateChanged, &manager, [&manager, id, states](const QUuid &of) {
            if (of == id)
                states->push_back(manager.state(id));
        });
        return states;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<InMemorySecretsStore> m_secrets = std::make_shared<InMemorySecretsStore>();
    std::shared_ptr<ConnectionsStore> m_store;
};

} // namespace pelidor::test
