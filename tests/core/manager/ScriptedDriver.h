#pragma once

#include "core/driver/DatabaseDriver.h"
#include "core/models/DBError.h"
#include "core/util/Promise.h"

#include <QList>
#include <QTest>

#include <exception>
#include <functional>
#include <memory>

namespace pelidor::test {

// A connection that does nothing but count its closes and keep its connection-lost callback,
// which the test fires when it wants.
class ScriptedConnection final : public DatabaseConnection
{
public:
    explicit ScriptedConnection(ConnectionConfig config) : m_config(std::move(config)) {}

    int closeCalls = 0;

    // Reports the loss as a real connection does (the manager hops to its own thread).
    void reportLoss()
    {
        if (m_onLost)
            m_onLost();
    }

    const ConnectionConfig &config() const override { return m_config; }
    void setOnConnectionLost(std::function<void()> callback) override { m_onLost = std::move(callback); }
    QCoro::Task<void> close() override
    {
        ++closeCalls;
        co_return;
    }

    using DatabaseConnection::execute;
    using DatabaseConnection::query;
    QCoro::Task<QueryStream> query(QString, QList<DBValue>, std::stop_token) override { throw unscripted(); }
    QCoro::Task<qint64> execute(QString, QList<DBValue>, std::stop_token) override { throw unscripted(); }
    QCoro::Task<void> cancelRunningQuery() override { co_return; }
    QCoro::Task<QStringList> listDatabases() override { throw unscripted(); }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override { throw unscripted(); }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString) override { throw unscripted(); }
    QCoro::Task<TableInfo> tableInfo(TableIdentifier) override { throw unscripted(); }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { throw unscripted(); }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { throw unscripted(); }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override { throw unscripted(); }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { throw unscripted(); }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { co_return; }
    int leasedSessionCount() const override { return 0; }

private:
    static DBError unscripted() { return DBError(DBError::Stage::Network, QStringLiteral("not scripted")); }

    ConnectionConfig m_config;
    std::function<void()> m_onLost;
};

// A driver whose connects end when the test says so: each call waits until the test settles
// its attempt with succeed() or fail(). For orderings a real server cannot be made to keep.
class ScriptedDriver final : public DatabaseDriver
{
public:
    struct Attempt {
        ConnectionConfig config;
        std::stop_token token;
        Promise<std::shared_ptr<DatabaseConnection>> result;
    };

    // Every connect so far, in call order.
    mutable QList<std::shared_ptr<Attempt>> attempts;

    // The connect of that number (from 0), once it has reached the driver: the manager reads the
    // saved record and its secrets on the connections store's thread before it connects.
    const std::shared_ptr<Attempt> &attempt(qsizetype number) const
    {
        if (!QTest::qWaitFor([&] { return attempts.size() > number; }, 60'000))
            throw DBError(DBError::Stage::Network, QStringLiteral("the connect never reached the driver"));
        return attempts.at(number);
    }
    std::shared_ptr<ScriptedConnection> succeed(qsizetype number)
    {
        auto connection = std::make_shared<ScriptedConnection>(attempt(number)->config);
        attempt(number)->result.resolve(std::shared_ptr<DatabaseConnection>(connection));
        return connection;
    }
    template <typename Error>
    void fail(qsizetype number, const Error &error)
    {
        attempt(number)->result.reject(std::make_exception_ptr(error));
    }

    QString engineID() const override { return QStringLiteral("scripted"); }
    QString displayName() const override { return QStringLiteral("Scripted"); }
    DriverCapabilities capabilities() const override { return {}; }
    std::shared_ptr<const SQLDialect> dialect() const override { return nullptr; }
    using DatabaseDriver::connect;
    QCoro::Task<std::shared_ptr<DatabaseConnection>> connect(ConnectionConfig config, ConnectionSecrets,
                                                             ConnectionTuning, std::stop_token token) const override
    {
        auto attempt = std::make_shared<Attempt>(Attempt{std::move(config), token, {}});
        attempts.push_back(attempt);
        co_return co_await attempt->result;
    }
};

} // namespace pelidor::test
