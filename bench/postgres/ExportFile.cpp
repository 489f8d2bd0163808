// Writes one export file through the export runner, for whole-process comparisons with psql's
// \copy (see export.sh). Connects with the usual PostgreSQL environment variables (PGHOST,
// PGPORT, PGUSER, PGPASSWORD, PGDATABASE, PGSSLMODE).
//
//   pelidor_export_file csv|json|sql table SCHEMA.TABLE FILE
//   pelidor_export_file csv|json|sql query SQL FILE
//
// Prints, as one line: rows written and the seconds the export took after connecting.

#include "BenchProgram.h"
#include "EnvironmentConnection.h"

#include "core/importexport/ExportRunner.h"
#include "core/postgres/PostgresDriver.h"

#include <QElapsedTimer>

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
    auto connection = co_await bench::connectFromEnvironment(ConnectionTuning{.queryTimeout = 300.0, .maxSessions = 1});
    ExportOptions exportOptions;
    exportOptions.kind = options.kind;
    QElapsedTimer clock;
    clock.start();
    const qint64 rows = co_await ExportRunner::run(*options.source, exportOptions, options.file, connection,
                                                   PostgresDriver().dialect());
    std::printf("rows %lld in %.3f s\n", static_cast<long long>(rows), clock.nsecsElapsed() / 1e9);
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchProgram(argc, argv, [](QStringList arguments) -> QCoro::Task<int> {
        const auto options = parse(arguments);
        if (!options) {
            std::fprintf(stderr, "usage: pelidor_export_file csv|json|sql table SCHEMA.TABLE FILE\n"
                                 "       pelidor_export_file csv|json|sql query SQL FILE\n");
            co_return 2;
        }
        co_return co_await run(*options);
    });
}
