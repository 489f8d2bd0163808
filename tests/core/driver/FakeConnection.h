/*
 * Supplies an in-memory driver and connection, with no server behind them. A test first sets the
 * public error and result fields, then runs the code under test, and finally reads the recorded
 * calls. The driver hands out the same connection object that the test holds, so what is done to
 * it stays visible. Calls are recorded before a configured error is thrown, which means that
 * failed calls show up too.
 */
#pragma once

#include "core/driver/DatabaseDriver.h"
#include "core/models/DBError.h"

#include <exception>
#include <functional>
#include <memory>

namespace pelidor::test {

// A connection whose statements do what the test says: `query` yields one row, or throws
// `queryError` at once, or throws `rowError` from the row stream after one row.
class FakeConnection final : public DatabaseConnection
{
public:
    explicit FakeConnection(ConnectionConfig config = {}) : m_config(std::move(config)) {}

    // query and execute each add one entry to both lists, so equal indexes belong to the same
    // call.
    QStringList statements;
    QList<QList<DBValue>> parameterLists;
    std::exception_ptr queryError;
    std::exception_ptr rowError;
    std::optional<QString> sshDescription;
    int closeCalls = 0;

    const ConnectionConfig &config() const override { return m_config; }
    using DatabaseConnection::execute;
    using DatabaseConnection::query;
    // The stop token has no name and is ignored, so a stopped query still runs and the caller has
    // to notice the stop by itself.
    QCoro::Task<QueryStream> query(QString sql, QList<DBValue> parameters, std::stop_token = {}) override
    {
        statements.push_back(sql);
        parameterLists.push_back(parameters);
        // This is a coroutine, so the exception is kept in the task and comes out when the task is
        // awaited, not at the call.
        if (queryError)
            std::rethrow_exception(queryError);
        auto [rows, writer] = AsyncStream<QList<DBValue>>::create(4);
        // The row goes in before the stream is failed or finished, so a reader gets one row first
        // and then either the error or the end.
        writer.push({DBValue::integer(1)});
        if (rowError)
            writer.fail(rowError);
        else
            writer.finish();
        // The column is named as PostgreSQL names an expression without an alias, as in SELECT 1.
        co_return QueryStream{.columns = {QueryColumn{QStringLiteral("?column?"), QStringLiteral("INTEGER")}},
                              .rows = std::move(rows)};
    }
    QCoro::Task<qint64> execute(QString sql, QList<DBValue> parameters, std::stop_token = {}) override
    {
        statements.push_back(sql);
        parameterLists.push_back(parameters);
        // A fixed row count that a test can recognise; it does not depend on the statement.
        co_return 7;
    }
    QCoro::Task<void> cancelRunningQuery() override { co_return; }
    QCoro::Task<void> close() override
    {
        // Closing is only counted. The connection keeps working and its records stay readable
        // afterwards.
        ++closeCalls;
        co_return;
    }
    // Not a coroutine itself, so it can return the base class's task as it is when there is no
    // ssh. The scripted answer needs a coroutine of its own, which is description().
    QCoro::Task<std::optional<QString>> sshAuthDescription() override
    {
        if (!m_config.ssh)
            return DatabaseConnection::sshAuthDescription();
        return description();
    }
    // From here on the operations answer with empty values and record nothing. A leased session is
    // a null pointer, so code that uses one needs another fake.
    QCoro::Task<QStringList> listDatabases() override { co_return {}; }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override { co_return {}; }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString) override { co_return {}; }
    QCoro::Task<TableInfo> tableInfo(TableIdentifier) override { co_return {}; }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { co_return {}; }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { co_return {}; }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override { co_return {}; }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { co_return {}; }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { co_return; }
    int leasedSessionCount() const override { return 0; }

private:
    QCoro::Task<std::optional<QString>> description() { co_return std::optional<QString>(sshDescription); }

    ConnectionConfig m_config;
};

// A driver whose connect fails with `connectError` or hands out `connection`.
class FakeDriver final : public DatabaseDriver
{
public:
    // The error wins if both fields are set. With neither set, connect succeeds and yields a null
    // connection.
    std::exception_ptr connectError;
    std::shared_ptr<FakeConnection> connection;
    // connect is const in the driver interface, so the fields it records into have to be mutable.
    mutable int connectCalls = 0;
    mutable std::optional<ConnectionConfig> lastConfig;
    mutable std::optional<ConnectionSecrets> lastSecrets;
    mutable std::optional<ConnectionTuning> lastTuning;

    QString engineID() const override { return QStringLiteral("fake"); }
    QString displayName() const override { return QStringLiteral("Fake"); }
    DriverCapabilities capabilities() const override { return {}; }
    // There is no dialect to ask, so code that quotes names or builds SQL through the driver
    // cannot run on this fake.
    std::shared_ptr<const SQLDialect> dialect() const override { return nullptr; }
    using DatabaseDriver::connect;
    QCoro::Task<std::shared_ptr<DatabaseConnection>> connect(ConnectionConfig config, ConnectionSecrets secrets,
                                                             ConnectionTuning tuning,
                                                             std::stop_token = {}) const override
    {
        ++connectCalls;
        lastConfig = config;
        lastSecrets = secrets;
        lastTuning = tuning;
        if (connectError)
            std::rethrow_exception(connectError);
        // Repeated connects share one object, so their statements and close counts add up.
        co_return connection;
    }
};

} // namespace pelidor::test
