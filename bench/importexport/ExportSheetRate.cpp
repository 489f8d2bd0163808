// Exports one table through the export store alone and through the export sheet shown over the
// store (offscreen), in alternating rounds, to see what the sheet costs: the rows per second of
// each, and the longest time the GUI thread went without running its event loop (a 1 ms timer's
// longest gap) during each export. Connects with the usual PostgreSQL environment variables (see
// ../postgres/EnvironmentConnection.h).
//
//   pelidor_export_sheet_rate SCHEMA.TABLE FOLDER [ROUNDS]
//
// Prints one line per export and the medians.

#include "../postgres/EnvironmentConnection.h"
#include "bench/StallMeter.h"

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"
#include "app/importexport/ExportSheet.h"
#include "core/models/ErrorDescription.h"
#include "core/workspace/ExportStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace pelidor;

namespace {

struct Outcome {
    double rowsPerSecond = 0;
    double longestGapMs = 0;
};

// Blocks its caller until the export ends, by running a nested event loop on the GUI thread. A run
// that does not finish throws, and its file then stays on disk.
Outcome exportOnce(const TableIdentifier &table, const QString &file, std::shared_ptr<DatabaseConnection> connection,
                   bool withSheet)
{
    ExportStore store(ExportStore::Target::table(TableExportRequest{table}, false), PostgresDriver().dialect(),
                      [connection] { return bench::handOver(connection); });
    // Declared after the store, so it is destroyed first: the sheet holds a pointer to the store.
    std::unique_ptr<ExportSheet> sheet;
    if (withSheet) {
        sheet = std::make_unique<ExportSheet>(
            &store, [] {}, AppFonts::defaultFonts(), AppSeams::system());
        sheet->show();
    }
    QEventLoop loop;
    // With the loop as context object, the connection ends when the loop is destroyed, so the
    // captured references are not used after that.
    QObject::connect(&store, &ExportStore::phaseChanged, &loop, [&] {
        if (!store.isRunning())
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    bench::StallMeter stalls;
    // The end of the export has to be signalled once exec() is running, since a quit() sent before
    // exec() has no effect.
    store.start(file);
    loop.exec();
    // Read before the meter stops and the file is removed, so neither counts as export time.
    const double seconds = clock.nsecsElapsed() / 1e9;
    stalls.stop();
    if (store.phase().kind() != ExportStore::Phase::Kind::Finished)
        throw std::runtime_error(("export failed: " + store.phase().message()).toStdString());
    QFile::remove(file);
    return {store.phase().rows() / seconds, stalls.longestMs()};
}

// Sorts its own copy. An even count gives the upper of the two middle values: for four values,
// index 2, the third smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QCoro::Task<int> run(TableIdentifier table, QString folder, int rounds)
{
    auto connection = co_await bench::connectFromEnvironment(ConnectionTuning{.queryTimeout = 300.0, .maxSessions = 1});
    std::vector<double> storeRates, sheetRates, storeGaps, sheetGaps;
    for (int round = 0; round < rounds; ++round) {
        // Each round runs both variants back to back, so a slow drift in server or machine load
        // affects both alike.
        for (const bool withSheet : {false, true}) {
            const Outcome outcome = exportOnce(table, folder + QStringLiteral("/export.csv"), connection, withSheet);
            std::printf("%-6s %10.0f rows/s, longest GUI gap %6.1f ms\n", withSheet ? "sheet" : "store",
                        outcome.rowsPerSecond, outcome.longestGapMs);
            (withSheet ? sheetRates : storeRates).push_back(outcome.rowsPerSecond);
            (withSheet ? sheetGaps : storeGaps).push_back(outcome.longestGapMs);
        }
    }
    // A ratio below 1 means the sheet slows the export: 90000 against 100000 rows/s prints 0.900.
    std::printf("median store %.0f rows/s (gap %.1f ms), sheet %.0f rows/s (gap %.1f ms), ratio %.3f\n",
                median(storeRates), median(storeGaps), median(sheetRates), median(sheetGaps),
                median(sheetRates) / median(storeRates));
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, whose constructor picks the platform plugin. A value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QStringList parts = arguments.value(0).split(QLatin1Char('.'));
    if (arguments.size() < 2 || parts.size() != 2) {
        std::fprintf(stderr, "usage: pelidor_export_sheet_rate SCHEMA.TABLE FOLDER [ROUNDS]\n");
        return 2;
    }
    // Without the argument this is 5. Text that is not a number converts to 0 and is raised to 1,
    // so the medians have at least one value.
    const int rounds = std::max(1, arguments.value(2, QStringLiteral("5")).toInt());
    // Stays 1 when run() throws, as the handler only prints the error.
    int status = 1;
    // Deferred until app.exec() is running, so that the final quit() ends it.
    QTimer::singleShot(0, [&] {
        // The lambda captures nothing: a coroutine keeps its parameters in its frame, while
        // captures would die with this temporary lambda at the first suspension.
        [](TableIdentifier table, QString folder, int rounds, int *status) -> QCoro::Task<void> {
            try {
                *status = co_await run(std::move(table), std::move(folder), rounds);
            } catch (...) {
                std::fprintf(stderr, "%s\n", qPrintable(errorDescription(std::current_exception())));
            }
            QCoreApplication::quit();
        }(TableIdentifier{parts[0], parts[1]}, arguments[1], rounds, &status);
    });
    app.exec();
    return status;
}
