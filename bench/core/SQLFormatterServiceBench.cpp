#include "bench/StallMeter.h"
#include "core/sql/FormatterScriptEngine.h"
#include "core/sql/SQLFormatterService.h"
#include "tests/support/AwaitTask.h"

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

using namespace pelidor;

namespace {

// About 200 KB of SQL: a few thousand statements of the kinds a saved script holds.
QString script200KB()
{
    const QString statements[] = {
        QStringLiteral("select o.id, o.total, c.name from orders o join customers c on c.id = "
                       "o.customer_id where o.created_at > now() - interval '7 days' and "
                       "o.total > 100 order by o.total desc limit 50;\n"),
        QStringLiteral("update accounts set balance = balance - 10, updated_at = now() where id "
                       "in (select account_id from holds where expires < now());\n"),
        QStringLiteral("insert into log (level, message) values ('info', 'started'), ('warn', "
                       "'slow'), ('error', 'failed');\n"),
        QStringLiteral("with totals as (select customer_id, sum(total) as s from orders group by "
                       "customer_id) select * from totals where s > 1000;\n"),
    };
    QString text;
    for (int i = 0; text.size() < 200 * 1024; ++i)
        text += statements[i % std::size(statements)];
    return text;
}

// The longest time the calling (GUI) thread could not react while `work` runs its event loop.
template <typename Work>
double longestStallMs(Work work)
{
    bench::StallMeter stalls;
    work();
    stalls.stop();
    return stalls.longestMs();
}

// Formats a 200 KB script through the formatter service while the calling (GUI) thread runs its
// event loop, and reports the longest time that thread could not react. "idleStallMs" is the
// same measure over an idle event loop for as long as all the formats took (what the machine's
// own scheduling costs), "inlineStallMs" the same format run on the calling thread, which is how
// long a window would freeze without the service.
void BM_FormatScriptWhileTheGuiThreadRuns(benchmark::State &state)
{
    const QString text = script200KB();
    SQLFormatterService service;
    test::await(service.format(QStringLiteral("select 1"), {})); // loads the script
    double duringFormatMs = 0;
    qint64 formatMs = 0;
    qint64 totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        duringFormatMs = std::max(duringFormatMs, longestStallMs([&] {
                                      benchmark::DoNotOptimize(test::await(service.format(text, {}), 600'000));
                                  }));
        formatMs = elapsed.elapsed();
        totalMs += formatMs;
    }
    const double idleMs = longestStallMs([&] {
        QEventLoop loop;
        QTimer::singleShot(totalMs, &loop, &QEventLoop::quit);
        loop.exec();
    });
    FormatterScriptEngine inlineEngine;
    QElapsedTimer inlineTime;
    inlineTime.start();
    benchmark::DoNotOptimize(inlineEngine.format(text, {{QStringLiteral("language"), QStringLiteral("postgresql")},
                                                        {QStringLiteral("keywordCase"), QStringLiteral("upper")},
                                                        {QStringLiteral("tabWidth"), 2}}));
    state.counters["scriptKB"] = double(text.toUtf8().size()) / 1024;
    state.counters["formatMs"] = double(formatMs);
    state.counters["guiLongestStallMs"] = duringFormatMs;
    state.counters["idleStallMs"] = idleMs;
    state.counters["inlineStallMs"] = double(inlineTime.elapsed());
}

} // namespace

BENCHMARK(BM_FormatScriptWhileTheGuiThreadRuns)->Iterations(5)->Unit(benchmark::kMillisecond);
