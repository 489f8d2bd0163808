#include "core/postgres/PostgresDriver.h"

#include "core/models/DBError.h"
#include "core/postgres/PostgresDatabaseConnection.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/ssh/SSHTunnel.h"

namespace pelidor {

std::shared_ptr<const SQLDialect> PostgresDriver::dialect() const
{
    return std::make_shared<const PostgresSQLDialect>();
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> PostgresDriver::connect(ConnectionConfig config,
                                                                         ConnectionSecrets secrets,
                                                                         ConnectionTuning tuning,
                                                                         std::stop_token) const
{
    if (config.ssh) {
        // Every session of this connection (leased and cancel sessions too) reaches the server
        // as a channel of its own through the tunnel's local end.
        auto tunnel = std::make_shared<SSHTunnel>(*config.ssh, config.host, config.port, secrets,
                                                  SSHAuthEnvironment::live());
        const int localPort = co_await tunnel->start();
        co_return co_await PostgresDatabaseConnection::open(std::move(config), std::move(secrets), tuning,
                                                            QStringLiteral("127.0.0.1"), localPort,
                                                            std::move(tunnel));
    }
    const QString host = config.host;
    const qint64 port = config.port;
    co_return co_await PostgresDatabaseConnection::open(std::move(config), std::move(secrets), tuning, host, port);
}

} // namespace pelidor
