// The table tab's view over a real table: how long after the store has the first page the tab
// is painted with it, and how long an edit on a 2,000-row page with 999 staged changes takes to
// stage and repaint. Connects with the usual PostgreSQL environment variables (see
// EnvironmentConnection.h); run through table-tab-paint.sh.
//
//   pelidor_table_tab_paint [--runs N] SCHEMA TABLE COLUMN
//
// COLUMN is a text column that the edits change. Prints the median and slowest time of each.

#include "EnvironmentConnection.h"

#include "app/shell/StandardViews.h"
#include "app/tabletab/TableTabView.h"
#include "core/models/ErrorDescription.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/TableTabStore.h"

#include <QApplication>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace pelidor;

namespace {

struct Options {
    TableIdentifier table;
    QString column;
    int runs = 9;
};

// The tab of the table in a window of its own, over a workspace with that page size.
struct Tab {
    std::unique_ptr<ConnectionWorkspace> workspace;
    std::unique_ptr<QWidget> window;
    TableTabStore *store = nullptr;
    QImage image;

    Tab(const std::shared_ptr<DatabaseConnection> &connection, const TableIdentifier &table, qint64 pageSize,
        const std::function<void(TableTabStore *)> &beforeView)
    {
        AppPreferences preferences;
        preferences.gridPageSize = pageSize;
        workspace = std::make_unique<ConnectionWorkspace>(
            QUuid::createUuid(), connection->config().database, std::make_shared<PostgresSQLDialect>(),
            EnvironmentTag::Dev, [preferences] { return preferences; }, std::nullopt, bench::providerOf(connection), 8);
        workspace->openTable(table);
        const QUuid tabID = *workspace->tabs().activeTabID();
        store = workspace->tableStores().value(tabID);
        beforeView(store);
        window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TableTabView(workspace.get(), store, tabID, AppSeams::system(),
                                           StandardViews::tabViews().structureEditor, window.get()));
        window->show();
        image = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    }

    ~Tab()
    {
        window.reset();
        workspace->teardown();
    }

    void paint()
    {
        QPainter painter(&image);
        window->render(&painter);
    }

    QCoro::Task<bool> loaded()
    {
        while (store->phase().kind != LoadPhase::Kind::Loaded) {
            if (store->phase().kind == LoadPhase::Kind::Failed) {
                std::fprintf(stderr, "%s\n", qPrintable(store->phase().message));
                co_return false;
            }
            co_await qCoro(store, &TableTabStore::phaseChanged);
        }
        co_return true;
    }
};

void report(const char *label, QList<double> milliseconds)
{
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("%-64s median %7.2f ms, slowest %7.2f ms (%lld runs)\n", label, milliseconds[milliseconds.size() / 2],
                milliseconds.last(), static_cast<long long>(milliseconds.size()));
}

QCoro::Task<int> run(Options options)
{
    std::shared_ptr<DatabaseConnection> connection = co_await bench::connectFromEnvironment(
        ConnectionTuning{.maxSessions = 2});

    // From the page arriving in the store (the first of the store's signals for it, which the
    // view hears after this one) to the tab painted with it.
    QList<double> firstPage;
    for (int run = 0; run < options.runs; ++run) {
        QElapsedTimer clock;
        Tab tab(connection, options.table, TableTabStore::defaultPageSize, [&](TableTabStore *store) {
            QObject::connect(store, &TableTabStore::pageReplaced, store, [&clock] { clock.start(); });
        });
        if (!co_await tab.loaded())
            co_return 1;
        tab.paint();
        firstPage.append(clock.nsecsElapsed() / 1e6);
    }
    report("first page (300 rows) painted after the store has it", firstPage);

    // 999 rows staged on a page of 2,000, then edits of one more row, each staged and painted.
    Tab tab(connection, options.table, 2000, [](TableTabStore *) {});
    if (!co_await tab.loaded())
        co_return 1;
    for (int row = 0; row < 999; ++row) {
        if (const auto refused = tab.store->stageEdit({row}, options.column, QStringLiteral("staged %1").arg(row))) {
            std::fprintf(stderr, "%s\n", qPrintable(*refused));
            co_return 1;
        }
    }
    tab.paint();
    QList<double> edits;
    QList<double> staging;
    for (int run = 0; run < options.runs * 4; ++run) {
        QElapsedTimer clock;
        clock.start();
        if (const auto refused = tab.store->stageEdit({1500}, options.column, QStringLiteral("edit %1").arg(run))) {
            std::fprintf(stderr, "%s\n", qPrintable(*refused));
            co_return 1;
        }
        staging.append(clock.nsecsElapsed() / 1e6);
        tab.paint();
        edits.append(clock.nsecsElapsed() / 1e6);
    }
    report("edit on a 2,000-row page with 999 staged: stageEdit alone", staging);
    report("edit on a 2,000-row page with 999 staged: staged and painted", edits);
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    QStringList names;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size())
            options.runs = std::max(1, arguments[++i].toInt());
        else
            names.append(arguments[i]);
    }
    if (names.size() != 3) {
        std::fprintf(stderr, "usage: pelidor_table_tab_paint [--runs N] SCHEMA TABLE COLUMN\n");
        return 2;
    }
    options.table = TableIdentifier{names[0], names[1]};
    options.column = names[2];
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](Options options, int *status) -> QCoro::Task<void> {
            try {
                *status = co_await run(std::move(options));
            } catch (...) {
                std::fprintf(stderr, "%s\n", qPrintable(errorDescription(std::current_exception())));
            }
            QCoreApplication::quit();
        }(options, &status);
    });
    app.exec();
    return status;
}
