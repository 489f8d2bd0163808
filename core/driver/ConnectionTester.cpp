/*
 * Runs a connection test as connect, SELECT 1 and close, and turns the outcomes into stages. A
 * failed connect ends the test early, and connectFailure works out from the error which stage it
 * belongs to. After a failed query the connection is still closed. A stop request takes precedence
 * over the stages.
 */
#include "core/driver/ConnectionTester.h"

#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"

namespace pelidor::ConnectionTester {

namespace {

const QString TunnelStage = QStringLiteral("SSH tunnel");
const QString AuthenticationStage = QStringLiteral("authentication");
const QString QueryStage = QStringLiteral("query (SELECT 1)");

// The error is rethrown to recover its type; anything but a DBError keeps the general text. Unless
// the tunnel itself failed, a configured tunnel counts as passed. Network errors land in the
// authentication stage: host db and port 5432 give "connection to db:5432 failed: " plus the
// message.
QList<ConnectionTestStage> connectFailure(std::exception_ptr error, const ConnectionConfig &config)
{
    const bool withSSH = config.ssh.has_value();
    QString text = errorMessage(error);
    try {
        std::rethrow_exception(error);
    } catch (const DBError &e) {
        if (withSSH && e.stage() == DBError::Stage::Tunnel)
            return {{TunnelStage, false, e.message()}};
        // Joined, never substituted: a host may hold "%1" (an IPv6 zone such as "fe80::1%2").
        if (e.stage() == DBError::Stage::Network)
            text = QStringLiteral("connection to ") + config.host + QLatin1Char(':') + QString::number(config.port)
                   + QStringLiteral(" failed: ") + e.message();
    } catch (...) {
    }
    QList<ConnectionTestStage> stages;
    if (withSSH)
        stages.push_back({TunnelStage, true, std::nullopt});
    stages.push_back({AuthenticationStage, false, text});
    return stages;
}

} // namespace

QCoro::Task<QList<ConnectionTestStage>> test(std::shared_ptr<const DatabaseDriver> driver, ConnectionConfig config,
                                             ConnectionSecrets secrets, ConnectionTuning tuning, std::stop_token token)
{
    std::shared_ptr<DatabaseConnection> connection;
    std::exception_ptr failure;
    try {
        connection = co_await driver->connect(config, secrets, tuning, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the failure, so an attempt that a stop made fail ends as a cancellation, not
    // as a failed stage.
    if (token.stop_requested()) {
        if (connection)
            co_await connection->close();
        throw CancellationError();
    }
    if (failure)
        co_return connectFailure(failure, config);

    QList<ConnectionTestStage> stages;
    if (config.ssh) {
        const std::optional<QString> description = co_await connection->sshAuthDescription();
        stages.push_back({TunnelStage, true, description});
    }
    stages.push_back({AuthenticationStage, true, std::nullopt});

    try {
        QueryStream stream = co_await connection->query(QStringLiteral("SELECT 1"), {});
        // Read to the end because an error after the first row surfaces here, not from query().
        while (co_await stream.rows.next()) {
        }
        stages.push_back({QueryStage, true, std::nullopt});
    } catch (...) {
        stages.push_back({QueryStage, false, errorMessage(std::current_exception())});
    }
    co_await connection->close();
    if (token.stop_requested())
        throw CancellationError();
    co_return stages;
}

} // namespace pelidor::ConnectionTester
