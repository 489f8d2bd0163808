// Appends a CSV file with a header row to an existing table through the import runner, for
// whole-process comparisons with psql's \copy (see import-csv.sh). Connects with the usual
// PostgreSQL environment variables (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE, PGSSLMODE).
//
//   pelidor_import_csv FILE SCHEMA TABLE
//
// The header names are mapped to the table's columns as the import wizard proposes. Prints the
// rows loaded and the seconds the run took, as one line.

#include "BenchProgram.h"
#include "EnvironmentConnection.h"

#include "core/importexport/ImportPlanner.h"
#include "core/importexport/ImportRunner.h"
#include "core/postgres/PostgresSQLDialect.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using namespace pelidor;

namespace {

QCoro::Task<int> run(QString file, TableIdentifier table)
{
    auto connection = co_await bench::connectFromEnvironment(ConnectionTuning{.queryTimeout = 600.0, .maxSessions = 2});
    const TableInfo info = co_await connection->tableInfo(table);

    QFile csv(file);
    if (!csv.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the file");
    const QString header = QString::fromUtf8(csv.readLine()).trimmed();
    QStringList columns;
    ImportRequest request{.fileURL = file,
                          .delimiter = QStringLiteral(","),
                          .hasHeaderRow = true,
                          .mode = ImportTargetMode::Append,
                          .table = table};
    for (const ColumnInfo &column : info.columns) {
        columns.append(column.name);
        request.columnTypes.insert(column.name, column.typeName);
    }
    request.mappings = ImportPlanner::suggestMappings(header.split(QLatin1Char(',')), columns);

    QElapsedTimer clock;
    clock.start();
    const qint64 rows = (co_await ImportRunner::run(request, connection, std::make_shared<PostgresSQLDialect>()))
                            .rowsImported;
    std::printf("rows %lld seconds %.3f\n", static_cast<long long>(rows), clock.nsecsElapsed() / 1e9);
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchProgram(argc, argv, [](QStringList arguments) -> QCoro::Task<int> {
        if (arguments.size() != 3) {
            std::fprintf(stderr, "usage: pelidor_import_csv FILE SCHEMA TABLE\n");
            co_return 2;
        }
        co_return co_await run(arguments[0], {arguments[1], arguments[2]});
    });
}
