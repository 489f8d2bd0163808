#pragma once

#include "core/driver/DatabaseDriver.h"

namespace pelidor {

// The PostgreSQL engine: "postgresql", with schemas, several databases per server and
// transactional DDL.
class PostgresDriver final : public DatabaseDriver
{
public:
    PostgresDriver() = default;

    QString engineID() const override { return QStringLiteral("postgresql"); }
    QString displayName() const override { return QStringLiteral("PostgreSQL"); }
    DriverCapabilities capabilities() const override { return m_capabilities; }
    std::shared_ptr<const SQLDialect> dialect() const override;

    using DatabaseDriver::connect;
    // Starts the SSH tunnel when the configuration has one, then opens and prepares the session.
    // The whole attempt is bounded by PostgresDatabaseConnection::connectTimeLimit(tuning): past
    // it, a DBError of stage tunnel (still logging in) or network says so.
    QCoro::Task<std::shared_ptr<DatabaseConnection>> connect(ConnectionConfig config, ConnectionSecrets secrets,
                                                             ConnectionTuning tuning,
                                                             std::stop_token token = {}) const override;

private:
    DriverCapabilities m_capabilities{.supportsSchemas = true,
                                      .supportsMultipleDatabases = true,
                                      .supportsTransactionalDDL = true};
};

} // namespace pelidor
