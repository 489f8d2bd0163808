// A client program that prints 2,000,000 lines, run through the tool runner into the log view
// as a backup or restore sheet shows it: how often the view is handed new lines, the longest
// time the GUI thread was kept from its events, and the process's peak memory.

#include "bench/StallMeter.h"
#include "app/backup/ToolRunLogView.h"
#include "app/base/AppFonts.h"
#include "core/externaltools/ExternalToolRunner.h"
#include "core/externaltools/ToolLogTail.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>

using namespace pelidor;

namespace {

void BM_ToolLog2MLines(benchmark::State &state)
{
    const QString seq = QStandardPaths::findExecutable(QStringLiteral("seq"));
    QTemporaryDir folder;
    for (auto _ : state) {
        ToolRunLogView view(AppFonts::defaultFonts());
        view.resize(640, ToolRunLogView::logAreaHeight + 40);
        view.show();
        view.setRunning(true);
        int updates = 0;

        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        bench::StallMeter stalls;
        [&]() -> QCoro::Task<> {
            const QStringList last = co_await ExternalToolRunner::run(ExternalToolCommand{seq,
                                                                                          {QStringLiteral("2000000")},
                                                                                          {}},
                                                                      folder.filePath(QStringLiteral("seq.log")),
                                                                      std::nullopt, ToolLogTail::defaultLimit,
                                                                      [&](const QStringList &lines) {
                                                                          ++updates;
                                                                          view.setLines(lines);
                                                                      });
            view.setLines(last);
            loop.quit();
        }();
        loop.exec();
        stalls.stop();
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        state.counters["updates_per_s"] = updates / seconds;
        state.counters["longest_stall_ms"] = stalls.longestMs();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_ToolLog2MLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
