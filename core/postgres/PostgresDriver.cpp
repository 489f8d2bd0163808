#include "core/postgres/PostgresDriver.h"

#include "core/models/DBError.h"
#include "core/postgres/PostgresDatabaseConnection.h"
#include "core/postgres/PostgresSQLDialect.h"

namespace pelidor {

std::shared_ptr<const SQLDialect> PostgresDriver::dialect() const
{
    return std::make_shared<const PostgresSQLDialect>();
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> PostgresDriver::connect(ConnectionConfig config,
                                                                         ConnectionSecrets secrets,
                                                                         ConnectionTuning tuning) const
{
    if (config.ssh) {
        // Never bypass the tunnel by connecting to the database host directly.
        throw DBError(DBError::Stage::Tunnel, QStringLiteral("SSH tunnels are not available yet"));
    }
    const QString host = config.host;
    const qint64 port = config.port;
    co_return co_await PostgresDatabaseConnection::open(std::move(config), std::move(secrets), tuning, host, port);
}

} // namespace pelidor
