/*
 * Opens PostgreSQL connections for tests and turns the driver's coroutines into plain values. The
 * connect helpers build a configuration, run the driver and wait for the session; the query
 * helpers stack in the same way, scalar over rowsOf over queryAll over readAll, so a stream is
 * drained before a test sees its first row. Unexpected outcomes in scalar and errorOf are recorded
 * as test failures and a placeholder is returned, so the calling test runs on.
 */
#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/models/ConnectionConfig.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresDatabaseConnection.h"
#include "core/postgres/PostgresDriver.h"
#include "support/AwaitTask.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QTest>

#include <functional>
#include <memory>

namespace pelidor::test {

using Rows = QList<QList<DBValue>>;

// The port and the TLS mode must fit each other, as nothing here checks them: callers pair tlsPort
// with Require and plainPort with Disable. An empty user means the service's own.
inline ConnectionConfig configFor(const PostgresService &pg, int port, TLSMode tls, const QString &user = {})
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("test");
    config.host = pg.host;
    config.port = port;
    config.database = pg.database;
    config.user = user.isEmpty() ? pg.user : user;
    config.tlsMode = tls;
    return config;
}

// No keep-alive and no time-out unless a test asks for them.
inline ConnectionTuning quietTuning()
{
    return ConnectionTuning{.maxSessions = 4};
}

inline std::shared_ptr<DatabaseConnection> connectAs(const ConnectionConfig &config, const QString &password,
                                                     ConnectionTuning tuning = quietTuning())
{
    // The driver is a local, so the connect task is awaited here rather than returned to outlive
    // it.
    const PostgresDriver driver;
    return await(driver.connect(config, ConnectionSecrets{.dbPassword = password}, tuning));
}

// The test user over TLS.
inline std::shared_ptr<DatabaseConnection> connectUser(const PostgresService &pg,
                                                       ConnectionTuning tuning = quietTuning())
{
    return connectAs(configFor(pg, pg.tlsPort, TLSMode::Require), pg.password, tuning);
}

// The superuser, on the same cluster as connectUser.
inline std::shared_ptr<DatabaseConnection> connectSuperuser(const PostgresService &pg)
{
    return connectAs(configFor(pg, pg.tlsPort, TLSMode::Require, pg.superuser), pg.superPassword);
}

// Takes the stream by value so that the coroutine's frame owns it across suspensions. An error
// part way through leaves by exception, and the rows read until then are dropped.
inline QCoro::Task<Rows> readAll(QueryStream stream)
{
    Rows rows;
    while (auto row = co_await stream.rows.next())
        rows.push_back(std::move(*row));
    co_return rows;
}

inline QCoro::Task<Rows> queryAll(std::shared_ptr<DatabaseConnection> connection, QString sql,
                                  QList<DBValue> parameters = {})
{
    QueryStream stream = co_await connection->query(std::move(sql), std::move(parameters));
    co_return co_await readAll(std::move(stream));
}

inline Rows rowsOf(const std::shared_ptr<DatabaseConnection> &connection, const QString &sql,
                   const QList<DBValue> &parameters = {})
{
    return await(queryAll(connection, sql, parameters));
}

inline DBValue scalar(const std::shared_ptr<DatabaseConnection> &connection, const QString &sql,
                      const QList<DBValue> &parameters = {})
{
    const Rows rows = rowsOf(connection, sql, parameters);
    // The row count is tested first, since front() on an empty result is invalid. A single NULL
    // still counts as one value.
    if (rows.size() != 1 || rows.front().size() != 1) {
        ADD_FAILURE() << "expected one value from " << sql.toStdString();
        return DBValue::unsupported(QStringLiteral("missing"), std::nullopt);
    }
    return rows.front().front();
}

inline qint64 backendPID(const std::shared_ptr<DatabaseConnection> &connection)
{
    return scalar(connection, QStringLiteral("SELECT pg_backend_pid()")).intValue();
}

// The DBError a task fails with; fails the test when it succeeds or throws something else.
template <typename T>
DBError errorOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const DBError &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "expected a DBError, got: " << other.what();
        return DBError(DBError::Stage::Persistence, QStringLiteral("<other exception>"));
    }
    // Reached only when the task finished without throwing; its result is discarded.
    ADD_FAILURE() << "expected a DBError, the operation succeeded";
    return DBError(DBError::Stage::Persistence, QStringLiteral("<no error>"));
}

// Spins the event loop until `condition` holds or `timeoutMs` passed (the default leaves room for
// a loaded machine and the sanitizer build).
inline bool eventually(const std::function<bool()> &condition, int timeoutMs = 60'000)
{
    // A time-out only returns false, so the caller has to assert the result.
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace pelidor::test
