// Streams a statement's rows through the PostgreSQL driver, for whole-process comparisons with
// psql (see postgres-stream.sh). Connects with the usual PostgreSQL environment variables
// (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE, PGSSLMODE). With PELIDOR_BENCH_SSH_HOST set, it
// goes through an SSH tunnel to that host (PELIDOR_BENCH_SSH_PORT, PELIDOR_BENCH_SSH_USER,
// PELIDOR_BENCH_SSH_PASSWORD; password login), PGHOST and PGPORT then being the target.
//
//   pelidor_stream_rows [--stop-after N [--wait-for-session]] SQL
//
// Reads every row (or the first N, then drops the stream) and prints, as one line: rows read,
// seconds to the first row and seconds until the consumer was done. With --wait-for-session it
// then runs "SELECT 1" and prints when that came back: the session reads and discards the rest
// of the result first. Without it, the program closes the connection and ends right away.

#include "BenchProgram.h"
#include "EnvironmentConnection.h"

#include <QElapsedTimer>

#include <cstdio>
#include <optional>

using namespace pelidor;

namespace {

struct Options {
    QString sql;
    std::optional<qint64> stopAfter;
    bool waitForSession = false;
};

QCoro::Task<int> run(Options options)
{
    ConnectionConfig config = bench::configFromEnvironment();
    ConnectionSecrets secrets = bench::secretsFromEnvironment();
    if (qEnvironmentVariableIsSet("PELIDOR_BENCH_SSH_HOST")) {
        config.ssh = SSHConfig{qEnvironmentVariable("PELIDOR_BENCH_SSH_HOST"),
                               qEnvironmentVariable("PELIDOR_BENCH_SSH_PORT", QStringLiteral("22")).toLongLong(),
                               qEnvironmentVariable("PELIDOR_BENCH_SSH_USER"), SSHAuthMode::password()};
        secrets.sshPassword = qEnvironmentVariable("PELIDOR_BENCH_SSH_PASSWORD");
    }
    const ConnectionTuning tuning{.queryTimeout = 300.0, .maxSessions = 1};

    const PostgresDriver driver;
    auto connection = co_await driver.connect(config, secrets, tuning);
    QElapsedTimer clock;
    clock.start();
    qint64 rows = 0;
    qint64 cells = 0;
    double firstRow = 0;
    {
        QueryStream stream = co_await connection->query(options.sql, {});
        firstRow = clock.nsecsElapsed() / 1e9;
        while (!options.stopAfter || rows < *options.stopAfter) {
            auto row = co_await stream.rows.next();
            if (!row)
                break;
            ++rows;
            cells += row->size();
        }
    }
    const double consumed = clock.nsecsElapsed() / 1e9;
    std::printf("rows %lld cells %lld first-row %.3f s consumed %.3f s", static_cast<long long>(rows),
                static_cast<long long>(cells), firstRow, consumed);
    if (options.waitForSession) {
        co_await connection->execute(QStringLiteral("SELECT 1"), {});
        std::printf(" session-free %.3f s", clock.nsecsElapsed() / 1e9);
    }
    std::printf("\n");
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchProgram(argc, argv, [](QStringList arguments) -> QCoro::Task<int> {
        Options options;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == QLatin1String("--stop-after") && i + 1 < arguments.size())
                options.stopAfter = arguments[++i].toLongLong();
            else if (arguments[i] == QLatin1String("--wait-for-session"))
                options.waitForSession = true;
            else
                options.sql = arguments[i];
        }
        if (options.sql.isEmpty()) {
            std::fprintf(stderr, "usage: pelidor_stream_rows [--stop-after N [--wait-for-session]] SQL\n");
            co_return 2;
        }
        co_return co_await run(std::move(options));
    });
}
