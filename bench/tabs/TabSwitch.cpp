// Switching tabs the way "Next Tab" does, in a workspace of 50 table tabs whose pages are
// loaded: the time from the strip's change to the next tab's content laid out and painted, in
// the tab area as the window shows it (offscreen). Connects with the usual PostgreSQL
// environment variables (see ../postgres/EnvironmentConnection.h) and makes its 50 small tables
// in the schema "pelidor_fixture" when they are missing.
//
//   pelidor_tab_switch [ROUNDS] [--plain]
//
// --plain shows a bare label for each table tab instead of the table tab view, which leaves the
// tab area's own share of a switch.
//
// Prints the median, the 90th percentile and the slowest switch in milliseconds.

#include "../postgres/EnvironmentConnection.h"

#include "app/base/AppSeams.h"
#include "app/shell/StandardViews.h"
#include "app/tabs/TabContentView.h"
#include "app/tabs/WorkspaceView.h"
#include "core/models/ErrorDescription.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/TableTabStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace pelidor;

namespace {

constexpr int tabCount = 50;

// The GUI thread's CPU time: what a switch costs, whatever else the machine runs.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

QString tableName(int i)
{
    return QStringLiteral("tab_switch_%1").arg(i);
}

void spin(const std::function<bool()> &done)
{
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

QCoro::Task<int> run(int rounds, bool plain)
{
    std::shared_ptr<DatabaseConnection> connection = co_await bench::connectFromEnvironment(ConnectionTuning{});
    co_await connection->execute(QStringLiteral("CREATE SCHEMA IF NOT EXISTS pelidor_fixture"));
    for (int i = 0; i < tabCount; ++i) {
        co_await connection->execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS pelidor_fixture.%1 AS SELECT g AS id, 'row ' || g AS label, "
                           "g * 1.25 AS amount, now() AS created FROM generate_series(1, 300) g")
                .arg(tableName(i)));
    }

    ConnectionWorkspace workspace(
        QUuid::createUuid(), connection->config().database, PostgresDriver().dialect(), EnvironmentTag::Dev,
        [] { return AppPreferences(); }, std::nullopt, bench::providerOf(connection), 8);
    for (int i = 0; i < tabCount; ++i)
        workspace.openTable(TableIdentifier{QStringLiteral("pelidor_fixture"), tableName(i)});
    TabViews views = StandardViews::tabViews();
    if (plain) {
        views.tableTab = [](ConnectionWorkspace *, TableTabStore *store, const QUuid &, const AppSeams &,
                            QWidget *parent) {
            store->activate();
            return new QLabel(store->table().name, parent);
        };
    }
    WorkspaceView view(
        &workspace, nullptr, [](QWidget *parent) { return new QWidget(parent); }, views, AppSeams::system());
    view.resize(1200, 800);
    view.show();

    // Show every tab once, so each page is loaded before switching is timed.
    const auto shownStoreLoaded = [&] {
        const TableTabStore *store = workspace.tableStores().value(*workspace.tabs().activeTabID());
        return store && store->phase().kind != TableTabStore::Phase::Kind::Loading
               && store->phase().kind != TableTabStore::Phase::Kind::Idle;
    };
    for (int i = 0; i < tabCount; ++i) {
        workspace.mutateTabs([](TabStrip &tabs) { tabs.activateNext(); });
        spin(shownStoreLoaded);
    }

    QList<double> times;
    QList<double> cpuTimes;
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        const QWidget *before = view.tabContent()->content();
        const double cpuStart = threadCpuMs();
        clock.start();
        workspace.mutateTabs([](TabStrip &tabs) { tabs.activateNext(); });
        QWidget *shown = view.tabContent()->content();
        if (shown == before)
            spin([&] { return view.tabContent()->content() != before; });
        shown = view.tabContent()->content();
        QCoreApplication::sendPostedEvents(); // layout requests and the old content's deletion
        shown->repaint();
        times.append(clock.nsecsElapsed() / 1e6);
        cpuTimes.append(threadCpuMs() - cpuStart);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    std::printf("tabs %d switches %d wall median %.2f ms p90 %.2f ms max %.2f ms; GUI-thread CPU median %.2f ms "
                "p90 %.2f ms\n",
                tabCount, rounds, times[times.size() / 2], times[times.size() * 9 / 10], times.last(),
                cpuTimes[cpuTimes.size() / 2], cpuTimes[cpuTimes.size() * 9 / 10]);
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool plain = arguments.contains(QStringLiteral("--plain"));
    int rounds = 200;
    for (const QString &argument : arguments) {
        if (argument != QLatin1String("--plain"))
            rounds = std::max(1, argument.toInt());
    }
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](int rounds, bool plain, int *status) -> QCoro::Task<void> {
            try {
                *status = co_await run(rounds, plain);
            } catch (...) {
                std::fprintf(stderr, "%s\n", qPrintable(errorDescription(std::current_exception())));
            }
            QCoreApplication::quit();
        }(rounds, plain, &status);
    });
    app.exec();
    return status;
}
