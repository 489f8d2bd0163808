#include "core/postgres/PostgresDriver.h"

#include "core/models/DBError.h"
#include "core/postgres/PostgresDatabaseConnection.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/ssh/SSHTunnel.h"
#include "core/util/CancellationError.h"
#include "core/util/DeadlineStop.h"

namespace pelidor {

std::shared_ptr<const SQLDialect> PostgresDriver::dialect() const
{
    return std::make_shared<const PostgresSQLDialect>();
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> PostgresDriver::connect(ConnectionConfig config,
                                                                         ConnectionSecrets secrets,
                                                                         ConnectionTuning tuning,
                                                                         std::stop_token token) const
{
    // The caller's stop request and the time limit both end the attempt, closing what it opened;
    // which of them did decides what the caller hears.
    const std::chrono::milliseconds limit = PostgresDatabaseConnection::connectTimeLimit(tuning);
    const DeadlineStop deadline(token, limit);
    // For the messages: `config` itself moves on.
    const ConnectionConfig named = config;
    bool tunnelStarted = !config.ssh;
    try {
        if (config.ssh) {
            // Every session of this connection (leased and cancel sessions too) reaches the server
            // as a channel of its own through the tunnel's local end.
            auto tunnel = std::make_shared<SSHTunnel>(*config.ssh, config.host, config.port, secrets,
                                                      SSHAuthEnvironment::live());
            const int localPort = co_await tunnel->start(deadline.token());
            tunnelStarted = true;
            co_return co_await PostgresDatabaseConnection::open(std::move(config), std::move(secrets), tuning,
                                                                QStringLiteral("127.0.0.1"), localPort,
                                                                std::move(tunnel), deadline.token());
        }
        const QString host = config.host;
        const qint64 port = config.port;
        co_return co_await PostgresDatabaseConnection::open(std::move(config), std::move(secrets), tuning, host, port,
                                                            nullptr, deadline.token());
    } catch (const CancellationError &) {
        if (!deadline.expired())
            throw;
    }
    if (!tunnelStarted) {
        throw DBError(DBError::Stage::Tunnel, QStringLiteral("SSH connection to %1:%2 failed: no answer within %3 s")
                                                  .arg(named.ssh->host)
                                                  .arg(named.ssh->port)
                                                  .arg(QString::number(double(limit.count()) / 1000.0)));
    }
    throw PostgresDatabaseConnection::connectTimedOut(named.host, named.port, limit);
}

} // namespace pelidor
