// Opens a table the way a table tab does when it is first shown: a TableTabStore loads the
// table's description, its estimated row count and the first page. For whole-process
// comparisons with psql running the same page statement (table-first-page.sh). Connects with
// the usual PostgreSQL environment variables (see EnvironmentConnection.h).
//
//   pelidor_table_first_page [--page-size N] [--print-sql] SCHEMA TABLE
//   pelidor_table_first_page --start-only
//
// Prints, as one line: the rows of the page, the seconds to connect and the seconds from
// activate() to the loaded page. With --print-sql it prints only the page statement the store
// sent. --start-only ends right after start-up, to time what loading the program costs.

#include "BenchProgram.h"
#include "EnvironmentConnection.h"

#include "core/postgres/PostgresDriver.h"
#include "core/workspace/TableTabStore.h"

#include <QCoroSignal>
#include <QElapsedTimer>

#include <cstdio>

using namespace pelidor;

namespace {

struct Options {
    TableIdentifier table;
    qint64 pageSize = TableTabStore::defaultPageSize;
    bool printSQL = false;
};

QCoro::Task<int> run(Options options)
{
    QElapsedTimer clock;
    clock.start();
    const PostgresDriver driver;
    std::shared_ptr<DatabaseConnection> connection = co_await bench::connectFromEnvironment(
        ConnectionTuning{.maxSessions = 1});
    const double connected = clock.nsecsElapsed() / 1e9;

    QString pageSQL;
    TableTabStore store(options.table, connection->config().database, driver.dialect(), bench::providerOf(connection),
                        options.pageSize, 0, [&](QueryHistoryEntry entry) { pageSQL = entry.sql; });
    clock.restart();
    store.activate();
    while (store.phase().kind == TableTabStore::Phase::Kind::Loading)
        co_await qCoro(&store, &TableTabStore::phaseChanged);
    const double page = clock.nsecsElapsed() / 1e9;
    if (store.phase().kind == TableTabStore::Phase::Kind::Failed) {
        std::fprintf(stderr, "%s\n", qPrintable(store.phase().message));
        co_return 1;
    }
    if (options.printSQL)
        std::printf("%s\n", qPrintable(pageSQL));
    else
        std::printf("rows %lld connect %.3f s first-page %.3f s\n", static_cast<long long>(store.rows().size()),
                    connected, page);
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchProgram(argc, argv, [](QStringList arguments) -> QCoro::Task<int> {
        Options options;
        QStringList names;
        if (arguments == QStringList{QStringLiteral("--start-only")})
            co_return 0;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == QLatin1String("--page-size") && i + 1 < arguments.size())
                options.pageSize = arguments[++i].toLongLong();
            else if (arguments[i] == QLatin1String("--print-sql"))
                options.printSQL = true;
            else
                names.append(arguments[i]);
        }
        if (names.size() != 2) {
            std::fprintf(stderr, "usage: pelidor_table_first_page [--page-size N] [--print-sql] SCHEMA TABLE\n"
                                 "       pelidor_table_first_page --start-only\n");
            co_return 2;
        }
        options.table = TableIdentifier{names[0], names[1]};
        co_return co_await run(std::move(options));
    });
}
