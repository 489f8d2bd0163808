// Appends a CSV file with a header row to an existing table through the import runner, for
// whole-process comparisons with psql's \copy (see import-csv.sh). Connects with the usual
// PostgreSQL environment variables (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE, PGSSLMODE).
//
//   pelidor_import_csv FILE SCHEMA TABLE
//
// The header names are mapped to the table's columns as the import wizard proposes. Prints the
// rows loaded and the seconds the run took, as one line.

#include "EnvironmentConnection.h"

#include "core/importexport/ImportPlanner.h"
#include "core/importexport/ImportRunner.h"
#include "core/models/ErrorDescription.h"
#include "core/postgres/PostgresDriver.h"
#include "core/postgres/PostgresSQLDialect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace pelidor;

namespace {

QCoro::Task<int> run(QString file, TableIdentifier table)
{
    const ConnectionConfig config = bench::configFromEnvironment();
    const ConnectionSecrets secrets = bench::secretsFromEnvironment();
    const ConnectionTuning tuning{.queryTimeout = 600.0, .maxSessions = 2};

    try {
        const PostgresDriver driver;
        auto connection = co_await driver.connect(config, secrets, tuning);
        const TableInfo info = co_await connection->tableInfo(table);

        QFile csv(file);
        if (!csv.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open the file");
        const QString header = QString::fromUtf8(csv.readLine()).trimmed();
        QStringList columns;
        ImportRequest request{.fileURL = file, .delimiter = QStringLiteral(","), .hasHeaderRow = true,
                              .mode = ImportTargetMode::Append, .table = table};
        for (const ColumnInfo &column : info.columns) {
            columns.append(column.name);
            request.columnTypes.insert(column.name, column.typeName);
        }
        request.mappings = ImportPlanner::suggestMappings(header.split(QLatin1Char(',')), columns);

        QElapsedTimer clock;
        clock.start();
        const qint64 rows =
            co_await ImportRunner::run(request, connection, std::make_shared<PostgresSQLDialect>());
        std::printf("rows %lld seconds %.3f\n", static_cast<long long>(rows), clock.nsecsElapsed() / 1e9);
        co_await connection->close();
        co_return 0;
    } catch (...) {
        std::fprintf(stderr, "%s\n", qPrintable(errorDescription(std::current_exception())));
        co_return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: pelidor_import_csv FILE SCHEMA TABLE\n");
        return 2;
    }
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](QString file, TableIdentifier table, int *status) -> QCoro::Task<void> {
            *status = co_await run(std::move(file), std::move(table));
            QCoreApplication::quit();
        }(arguments[0], {arguments[1], arguments[2]}, &status);
    });
    app.exec();
    return status;
}
