// Writes one export file through the export runner, for whole-process comparisons with psql's
// \copy (see export.sh). Connects with the usual PostgreSQL environment variables (PGHOST,
// PGPORT, PGUSER, PGPASSWORD, PGDATABASE, PGSSLMODE).
//
//   pelidor_export_file csv|json|sql table SCHEMA.TABLE FILE
//   pelidor_export_file csv|json|sql query SQL FILE
//
// Prints, as one line: rows written and the seconds the export took after connecting.

#include "EnvironmentConnection.h"

#include "core/importexport/ExportRunner.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using namespace pelidor;

namespace {

struct Options {
    ExportFormatKind kind = ExportFormatKind::Csv;
    std::optional<ExportSource> source;
    QString file;
};

std::optional<Options> parse(const QStringList &arguments)
{
    if (arguments.size() != 4)
        return std::nullopt;
    Options options;
    if (arguments[0] == QLatin1String("json"))
        options.kind = ExportFormatKind::Json;
    else if (arguments[0] == QLatin1String("sql"))
        options.kind = ExportFormatKind::SqlInsert;
    else if (arguments[0] != QLatin1String("csv"))
        return std::nullopt;
    if (arguments[1] == QLatin1String("table")) {
        const QStringList parts = arguments[2].split(QLatin1Char('.'));
        if (parts.size() != 2)
            return std::nullopt;
        options.source = ExportSource::table(TableExportRequest{{parts[0], parts[1]}});
    } else if (arguments[1] == QLatin1String("query")) {
        options.source = ExportSource::query(arguments[2]);
    } else {
        return std::nullopt;
    }
    options.file = arguments[3];
    return options;
}

QCoro::Task<int> run(Options options)
{
    const ConnectionConfig config = bench::configFromEnvironment();
    const ConnectionSecrets secrets = bench::secretsFromEnvironment();
    const ConnectionTuning tuning{.queryTimeout = 300.0, .maxSessions = 1};
    try {
        const PostgresDriver driver;
        auto connection = co_await driver.connect(config, secrets, tuning);
        ExportOptions exportOptions;
        exportOptions.kind = options.kind;
        QElapsedTimer clock;
        clock.start();
        const qint64 rows = co_await ExportRunner::run(*options.source, exportOptions, options.file, connection,
                                                       driver.dialect());
        std::printf("rows %lld in %.3f s\n", static_cast<long long>(rows), clock.nsecsElapsed() / 1e9);
        co_await connection->close();
        co_return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        co_return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto options = parse(app.arguments().mid(1));
    if (!options) {
        std::fprintf(stderr, "usage: pelidor_export_file csv|json|sql table SCHEMA.TABLE FILE\n"
                             "       pelidor_export_file csv|json|sql query SQL FILE\n");
        return 2;
    }
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](Options options, int *status) -> QCoro::Task<void> {
            *status = co_await run(std::move(options));
            QCoreApplication::quit();
        }(*options, &status);
    });
    app.exec();
    return status;
}
