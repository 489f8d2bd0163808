// The connections list and the quick-open panel on the GUI thread: one pointer movement of a row
// drag in a list of 100 saved connections, and the quick-open rows over a catalog of 20,000
// objects, from the end of the typing pause to the repainted list.

#include "app/base/AppRoot.h"
#include "app/base/BrowserTab.h"
#include "app/openanything/OpenAnythingModel.h"
#include "app/openanything/OpenAnythingView.h"
#include "app/sidebar/ConnectionRunView.h"
#include "app/sidebar/ConnectionsSidebarModel.h"
#include "app/sidebar/ConnectionsSidebarView.h"
#include "app/sidebar/SidebarRowBand.h"
#include "core/models/DBError.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/InMemorySecretsStore.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/persistence/SettingsUserDefaults.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/CatalogCache.h"
#include "core/workspace/ConnectionWorkspace.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

using namespace pelidor;

template <typename Condition>
void waitFor(Condition condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// 20,000 objects in 50 schemas, named as applications name things.
QList<SchemaInfo> g_schemas;
QHash<QString, QList<DatabaseObject>> g_objects;

void makeCatalog()
{
    if (!g_schemas.isEmpty())
        return;
    const QStringList words{"customer", "order",  "invoice", "line",    "item",    "product", "stock", "audit",
                            "payment",  "refund", "user",    "account", "session", "event",   "price", "tax"};
    int n = 0;
    for (int s = 1; s <= 50; ++s) {
        const QString schema = QStringLiteral("app_%1").arg(s, 2, 10, QChar('0'));
        g_schemas.append({schema, false});
        QList<DatabaseObject> objects;
        for (int t = 0; t < 400; ++t, ++n) {
            const QString name =
                QStringLiteral("%1_%2_%3").arg(words[n % words.size()], words[(n / words.size()) % words.size()]).arg(t);
            const auto kind = t % 20 == 0 ? DatabaseObjectKind::View : DatabaseObjectKind::Table;
            objects.append({kind, schema, name, std::nullopt});
        }
        g_objects.insert(schema, objects);
    }
}

// A connection that only answers the catalog questions, from memory.
class CatalogOnlyConnection final : public DatabaseConnection
{
public:
    const ConnectionConfig &config() const override { return m_config; }
    QCoro::Task<QueryStream> query(QString, QList<DBValue>, std::stop_token) override { throw unsupported(); }
    QCoro::Task<qint64> execute(QString, QList<DBValue>, std::stop_token) override { throw unsupported(); }
    QCoro::Task<void> cancelRunningQuery() override { co_return; }
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<QStringList> listDatabases() override { co_return QStringList{QStringLiteral("app")}; }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override { co_return g_schemas; }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString schema) override { co_return g_objects.value(schema); }
    QCoro::Task<TableInfo> tableInfo(TableIdentifier) override { throw unsupported(); }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { throw unsupported(); }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { throw unsupported(); }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override { co_return std::nullopt; }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { throw unsupported(); }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { co_return; }
    int leasedSessionCount() const override { return 0; }

private:
    static DBError unsupported() { return DBError(DBError::Stage::Network, QStringLiteral("not in this benchmark")); }
    ConnectionConfig m_config;
};

// One pointer movement of a drag in a run of 100 connections, each moving the row by a slot so
// that the others slide: the mouse event through the run, the model and the placing of the rows.
void BM_SidebarDragMove(benchmark::State &state)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QList<ConnectionConfig> connections;
    for (int i = 0; i < 100; ++i) {
        ConnectionConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("Connection %1").arg(i);
        config.host = QStringLiteral("127.0.0.1");
        config.port = 1;
        connections.append(config);
    }
    ConnectionsStore store(data.path() + QStringLiteral("/pelidor"), std::make_shared<InMemorySecretsStore>());
    PreferencesStore preferences(std::make_shared<SettingsUserDefaults>(data.filePath(QStringLiteral("prefs.json"))));
    std::unique_ptr<AppRoot> root;
    // Arguments, not captures: the lambda is gone once the coroutine first suspends.
    [](ConnectionsStore &store, QList<ConnectionConfig> connections, PreferencesStore *preferences,
       std::unique_ptr<AppRoot> &root) -> QCoro::Task<> {
        co_await store.replaceAll(connections);
        root = co_await AppRoot::make(preferences);
    }(store, connections, &preferences, root);
    waitFor([&] { return root != nullptr; });
    BrowserTabSelection browserTab;
    ConnectionsSidebarView view(root.get(), &browserTab, AppSeams{});
    view.resize(260, 800);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
    ConnectionRunView *runView = view.ungroupedRun();
    const int height = runView->slotHeight();
    const QPoint start = runView->band(connections[50].id)->geometry().center();
    QTest::mousePress(runView, Qt::LeftButton, {}, start);
    QTest::mouseMove(runView, start + QPoint(0, 10));
    int step = 0;
    for (auto _ : state) {
        // Back and forth over ten slots: every movement changes the landing slot.
        step = (step + 1) % 20;
        const int slots = step < 10 ? step : 20 - step;
        const QPointF at = start + QPoint(0, slots * height + 2);
        QMouseEvent move(QEvent::MouseMove, at, runView->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(runView, &move);
    }
    QTest::mouseRelease(runView, Qt::LeftButton, {}, start);
    state.SetLabel("100 connections");
}
BENCHMARK(BM_SidebarDragMove)->Unit(benchmark::kMicrosecond);

// The panel over a workspace whose catalog of 20,000 objects is loaded, shown on its own.
struct LoadedPanel {
    std::shared_ptr<CatalogOnlyConnection> connection = std::make_shared<CatalogOnlyConnection>();
    ConnectionWorkspace workspace{QUuid::createUuid(),
                                  QStringLiteral("app"),
                                  std::make_shared<PostgresSQLDialect>(),
                                  EnvironmentTag::Local,
                                  [] { return AppPreferences{}; },
                                  std::nullopt,
                                  [connection = connection](QString)
                                      -> QCoro::Task<std::shared_ptr<DatabaseConnection>> { co_return connection; },
                                  CatalogCache::defaultLimit};
    QTemporaryDir folder;
    SavedQueriesModel savedQueries{folder.path()};
    OpenAnythingView view{&workspace, &savedQueries, [] {}, AppFonts::defaultFonts()};

    LoadedPanel()
    {
        makeCatalog();
        workspace.activate();
        waitFor([&] { return workspace.catalog().has_value(); });
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
    }
};

// Quick open over 20,000 objects: from the end of the pause after the last key (the rows'
// recomputation) to the list repainted. Measured as the time from the change of the query to
// the repaint, less the pause.
void BM_OpenAnythingRows(benchmark::State &state)
{
    LoadedPanel panel;
    OpenAnythingView &view = panel.view;
    OpenAnythingModel *model = view.model();
    const QString queries[] = {QStringLiteral("ord"), QStringLiteral("custinv"), QStringLiteral("o"),
                               QStringLiteral("payment_refund_1")};
    int i = 0;
    for (auto _ : state) {
        const QString &query = queries[i++ % std::size(queries)];
        QSignalSpy changed(model, &OpenAnythingModel::itemsChanged);
        QElapsedTimer timer;
        timer.start();
        model->setQuery(query);
        waitFor([&] { return !changed.isEmpty(); });
        view.list()->viewport()->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9 - OpenAnythingModel::recomputeDelay.count() / 1000.0;
        state.SetIterationTime(std::max(seconds, 0.0));
    }
    state.SetLabel("20,000 objects");
}
BENCHMARK(BM_OpenAnythingRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The parts of it: computing the rows, and repainting the panel with them.
void BM_OpenAnythingParts(benchmark::State &state)
{
    LoadedPanel panel;
    OpenAnythingView &view = panel.view;
    OpenAnythingModel *model = view.model();
    model->setQuery(QStringLiteral("ord"));
    waitFor([&] { return !model->items().isEmpty(); });
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(model->makeItems());
        else
            view.list()->viewport()->repaint();
    }
    state.SetLabel(state.range(0) == 0 ? "makeItems" : "repaint");
}
BENCHMARK(BM_OpenAnythingParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
