// Loads a database's catalog the way the object browser does when a connection's window opens:
// a ConnectionWorkspace lists the databases, the schemas, and then the objects of every schema
// that is not a system schema in one request. Then searches the loaded objects as the
// browser's search field does. For comparisons with psql running the same catalog statements
// (workspace-catalog.sh). Connects with the usual PostgreSQL environment variables (see
// EnvironmentConnection.h); the connection is open before the clock starts.
//
//   pelidor_workspace_catalog QUERY...
//
// Prints one line for the load (milliseconds from activate() to the loaded catalog, schemas,
// objects), then one per query (the median of 11 searches, and the matches).

#include "BenchProgram.h"
#include "EnvironmentConnection.h"

#include "core/postgres/PostgresDriver.h"
#include "core/workspace/ConnectionWorkspace.h"

#include <QCoroSignal>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pelidor;

namespace {

QCoro::Task<int> run(QStringList queries)
{
    const PostgresDriver driver;
    std::shared_ptr<DatabaseConnection> connection = co_await bench::connectFromEnvironment(
        ConnectionTuning{.maxSessions = 1});
    ConnectionWorkspace workspace(QUuid::createUuid(), connection->config().database, driver.dialect(),
                                  EnvironmentTag::Local, {}, std::nullopt, bench::providerOf(connection),
                                  CatalogCache::defaultLimit);

    QElapsedTimer clock;
    clock.start();
    workspace.activate();
    while (workspace.phase().kind == LoadPhase::Kind::Loading)
        co_await qCoro(&workspace, &ConnectionWorkspace::phaseChanged);
    const double loadMs = clock.nsecsElapsed() / 1e6;
    if (workspace.phase().kind == LoadPhase::Kind::Failed) {
        std::fprintf(stderr, "%s\n", qPrintable(workspace.phase().message));
        co_return 1;
    }
    std::printf("load %.1f ms (%lld schemas, %lld objects)\n", loadMs,
                static_cast<long long>(workspace.visibleSchemas().size()),
                static_cast<long long>(workspace.catalog()->allObjects().size()));

    for (const QString &query : queries) {
        std::vector<double> times;
        qsizetype found = 0;
        for (int i = 0; i < 11; ++i) {
            clock.restart();
            found = workspace.searchObjects(query).size();
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::nth_element(times.begin(), times.begin() + 5, times.end());
        std::printf("search \"%s\" %.2f ms (%lld found)\n", qPrintable(query), times[5], static_cast<long long>(found));
    }
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchProgram(argc, argv, run);
}
