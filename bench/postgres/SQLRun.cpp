// Runs a statement the way a SQL tab does (SQLEditorStore, row cap 500 unless told), then one
// more statement on the same session, for whole-process comparisons with psql (sql-run.sh).
// Connects with the usual PostgreSQL environment variables (see EnvironmentConnection.h).
//
//   pelidor_sql_run [--cap N] [--first-only] SQL [NEXT_SQL]
//
// Prints, as one line: the rows kept, whether the result was cut, the seconds to connect, from
// runAll() to the end of the run, and from the second runAll() (NEXT_SQL, default "SELECT 1")
// to its end, and when that second run began and ended (seconds since the epoch, for matching
// what a proxy saw meanwhile). With --first-only it ends right after the first run (nothing
// printed).

#include "BenchProgram.h"
#include "EnvironmentConnection.h"

#include "core/postgres/PostgresDriver.h"
#include "core/util/CancellableSleep.h"
#include "core/workspace/SQLEditorStore.h"

#include <QCoroSignal>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>

using namespace pelidor;

namespace {

struct Options {
    qint64 cap = SQLEditorStore::defaultResultRowCap;
    bool firstOnly = false;
    QString sql;
    QString next = QStringLiteral("SELECT 1");
};

QCoro::Task<double> runText(SQLEditorStore &store, const QString &text)
{
    QElapsedTimer clock;
    clock.start();
    store.setText(text);
    store.runAll();
    while (store.isRunning())
        co_await qCoro(&store, &SQLEditorStore::runningChanged);
    co_return clock.nsecsElapsed() / 1e9;
}

QCoro::Task<int> run(Options options)
{
    QElapsedTimer clock;
    clock.start();
    const PostgresDriver driver;
    std::shared_ptr<DatabaseConnection> connection = co_await bench::connectFromEnvironment(
        ConnectionTuning{.maxSessions = 1});
    const double connected = clock.nsecsElapsed() / 1e9;
    int status = 0;
    {
        SQLEditorStore store(connection->config().database, driver.dialect(), bench::providerOf(connection),
                             SQLEditorStore::defaultSplitDebounce, options.cap, SQLEditorStore::defaultResultSetLimit,
                             SQLEditorStore::defaultMessageLimit, SQLEditorStore::defaultTransactionTimeout,
                             SQLEditorStore::defaultTransactionWarningLead, HistoryRecorder());
        const double first = co_await runText(store, options.sql);
        const SQLResultSet *result = store.selectedResult();
        if (!result || store.messages().back().isError()) {
            std::fprintf(stderr, "%s\n", qPrintable(store.messages().back().text()));
            status = 1;
        } else if (!options.firstOnly) {
            const qsizetype rows = result->rows.size();
            const bool cut = result->hasMore;
            const auto epoch = [] {
                return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            };
            const double from = epoch();
            const double next = co_await runText(store, options.next);
            const double to = epoch();
            std::printf("rows %lld%s connect %.3f s run %.3f s next %.3f s window %.6f %.6f\n",
                        static_cast<long long>(rows), cut ? "+" : "", connected, first, next, from, to);
        }
        store.teardown();
    }
    while (connection->leasedSessionCount() > 0)
        co_await sleepFor(std::chrono::milliseconds(1), {});
    co_await connection->close();
    co_return status;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchProgram(argc, argv, [](QStringList arguments) -> QCoro::Task<int> {
        Options options;
        QStringList texts;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == QLatin1String("--cap") && i + 1 < arguments.size())
                options.cap = arguments[++i].toLongLong();
            else if (arguments[i] == QLatin1String("--first-only"))
                options.firstOnly = true;
            else
                texts.append(arguments[i]);
        }
        if (texts.isEmpty() || texts.size() > 2) {
            std::fprintf(stderr, "usage: pelidor_sql_run [--cap N] [--first-only] SQL [NEXT_SQL]\n");
            co_return 2;
        }
        options.sql = texts[0];
        if (texts.size() == 2)
            options.next = texts[1];
        co_return co_await run(std::move(options));
    });
}
