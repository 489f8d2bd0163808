#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/models/ConnectionConfig.h"
#include "core/postgres/PostgresDriver.h"
#include "core/workspace/ConnectionProvider.h"

#include <QCoroTask>
#include <QtGlobal>

#include <memory>

namespace pelidor::bench {

// The connection the usual PostgreSQL environment variables describe (PGHOST, PGPORT, PGUSER,
// PGPASSWORD, PGDATABASE, PGSSLMODE), as psql would take it.
inline ConnectionConfig configFromEnvironment()
{
    ConnectionConfig config;
    config.host = qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1"));
    config.port = qEnvironmentVariable("PGPORT", QStringLiteral("5432")).toLongLong();
    config.user = qEnvironmentVariable("PGUSER");
    config.database = qEnvironmentVariable("PGDATABASE", config.user);
    config.tlsMode = tlsModeFromRawValue(qEnvironmentVariable("PGSSLMODE", QStringLiteral("prefer")))
                         .value_or(TLSMode::Prefer);
    return config;
}

inline ConnectionSecrets secretsFromEnvironment()
{
    ConnectionSecrets secrets;
    if (qEnvironmentVariableIsSet("PGPASSWORD"))
        secrets.dbPassword = qEnvironmentVariable("PGPASSWORD");
    return secrets;
}

// A connection as the environment describes it.
inline QCoro::Task<std::shared_ptr<DatabaseConnection>> connectFromEnvironment(ConnectionTuning tuning)
{
    co_return co_await PostgresDriver().connect(configFromEnvironment(), secretsFromEnvironment(), tuning);
}

inline QCoro::Task<std::shared_ptr<DatabaseConnection>> handOver(std::shared_ptr<DatabaseConnection> connection)
{
    co_return connection;
}

// A provider that hands out this connection for every database, as a workspace would.
inline ConnectionProvider providerOf(std::shared_ptr<DatabaseConnection> connection)
{
    return [connection](QString) { return handOver(connection); };
}

} // namespace pelidor::bench
