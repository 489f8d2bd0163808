// Times the catalog reads of the PostgreSQL driver over the fixture of postgres-catalog.sh.
// Connects with PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE and PGSSLMODE.
//
//   pelidor_catalog_times SCHEMA_PREFIX TABLE_SCHEMA TABLE_NAME
//
// Prints the milliseconds of: listSchemas, listObjects over every schema whose name starts with
// SCHEMA_PREFIX (all of them, one after another), tableInfo and estimatedRowCount of one table.

#include "BenchProgram.h"
#include "EnvironmentConnection.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace pelidor;

namespace {

QCoro::Task<int> run(QStringList arguments)
{
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: pelidor_catalog_times SCHEMA_PREFIX TABLE_SCHEMA TABLE_NAME\n");
        co_return 2;
    }
    auto connection = co_await bench::connectFromEnvironment(ConnectionTuning{.maxSessions = 1});
    QElapsedTimer clock;
    clock.start();
    const auto schemas = co_await connection->listSchemas();
    const double schemasMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    qsizetype objects = 0;
    int listed = 0;
    for (const SchemaInfo &schema : schemas) {
        if (!schema.name.startsWith(arguments[0]))
            continue;
        objects += (co_await connection->listObjects(schema.name)).size();
        ++listed;
    }
    const double objectsMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const TableInfo info = co_await connection->tableInfo({arguments[1], arguments[2]});
    const double infoMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const auto estimate = co_await connection->estimatedRowCount({arguments[1], arguments[2]});
    const double estimateMs = clock.nsecsElapsed() / 1e6;
    std::printf("listSchemas %.1f ms (%lld schemas)\n", schemasMs, static_cast<long long>(schemas.size()));
    std::printf("listObjects %.1f ms (%d schemas, %lld objects)\n", objectsMs, listed, static_cast<long long>(objects));
    std::printf("tableInfo %.1f ms (%lld columns, %lld indexes)\n", infoMs, static_cast<long long>(info.columns.size()),
                static_cast<long long>(info.indexes.size()));
    std::printf("estimatedRowCount %.1f ms (%s)\n", estimateMs,
                estimate ? qPrintable(QString::number(*estimate)) : "none");
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchProgram(argc, argv, run);
}
