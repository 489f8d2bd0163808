// The object browser over a large catalog: 50 schemas of 2,000 objects each (tables, views,
// sequences and functions) plus one schema of 10,000 tables, loaded through a workspace from a
// connection that answers the catalog's questions from memory. Times expanding the large
// schema until its first frame is painted, painting frames while scrolling it from top to
// bottom, and the work a search does once its pause is over: the workspace's search over every
// object, then the list's rows and one frame.

#include "app/base/AppFonts.h"
#include "app/base/BrowserTab.h"
#include "app/sidebar/ObjectBrowserModel.h"
#include "app/sidebar/ObjectBrowserRow.h"
#include "app/sidebar/ObjectListRows.h"
#include "app/sidebar/ObjectSearchModel.h"
#include "app/sidebar/ObjectBrowserView.h"
#include "app/sidebar/ObjectTreeModel.h"
#include "app/sidebar/ObjectTreeView.h"
#include "core/models/DBError.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/ConnectionWorkspace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace pelidor;

namespace {

constexpr int schemaCount = 50;
constexpr int objectsPerSchema = 2000;
constexpr int largeSchemaTables = 10000;
const QString largeSchema = QStringLiteral("big");

QList<DatabaseObject> objectsOf(const QString &schema)
{
    QList<DatabaseObject> objects;
    if (schema == largeSchema) {
        for (int i = 0; i < largeSchemaTables; ++i)
            objects.append({DatabaseObjectKind::Table, schema, QStringLiteral("order_line_%1").arg(i), {}});
        return objects;
    }
    static const DatabaseObjectKind kinds[] = {DatabaseObjectKind::Table, DatabaseObjectKind::View,
                                               DatabaseObjectKind::Sequence, DatabaseObjectKind::Function};
    static const char *const words[] = {"customer", "invoice", "payment", "shipment", "refund", "account"};
    for (int i = 0; i < objectsPerSchema; ++i) {
        const DatabaseObjectKind kind = kinds[i % 4];
        objects.append(
            {kind, schema, QStringLiteral("%1_%2_%3").arg(QLatin1StringView(words[i % 6])).arg(i % 97).arg(i),
             kind == DatabaseObjectKind::Function ? std::optional(QStringLiteral("a integer")) : std::nullopt});
    }
    return objects;
}

// Answers the catalog's questions from memory; nothing else is asked in these benchmarks.
class CatalogConnection final : public DatabaseConnection
{
public:
    const ConnectionConfig &config() const override { return m_config; }
    using DatabaseConnection::execute;
    using DatabaseConnection::query;
    QCoro::Task<QueryStream> query(QString, QList<DBValue>, std::stop_token = {}) override { throw unused(); }
    QCoro::Task<qint64> execute(QString, QList<DBValue>, std::stop_token = {}) override { throw unused(); }
    QCoro::Task<void> cancelRunningQuery() override { co_return; }
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<QStringList> listDatabases() override { co_return QStringList{QStringLiteral("bench")}; }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override
    {
        QList<SchemaInfo> schemas{{largeSchema, false}};
        for (int i = 0; i < schemaCount; ++i)
            schemas.append({QStringLiteral("schema_%1").arg(i, 2, 10, QLatin1Char('0')), false});
        co_return schemas;
    }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString schema) override { co_return objectsOf(schema); }
    QCoro::Task<TableInfo> tableInfo(TableIdentifier) override { throw unused(); }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { throw unused(); }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { throw unused(); }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override { throw unused(); }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { throw unused(); }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { co_return; }
    int leasedSessionCount() const override { return 0; }

private:
    static DBError unused() { return DBError(DBError::Stage::Sql, QStringLiteral("not part of the benchmark")); }

    ConnectionConfig m_config;
};

// A browser over the loaded large catalog, shown at a sidebar's size.
struct LargeBrowser {
    LargeBrowser()
        : connection(std::make_shared<CatalogConnection>())
        , workspace(
              QUuid::createUuid(), QStringLiteral("bench"), std::make_shared<PostgresSQLDialect>(), EnvironmentTag::Dev,
              [] { return AppPreferences{}; }, std::nullopt,
              [connection = connection](QString) -> QCoro::Task<std::shared_ptr<DatabaseConnection>> {
                  co_return connection;
              },
              8)
        , savedQueries(folder.path())
        , view(&workspace, &tab, &savedQueries, nullptr, AppSeams{}, AppFonts::defaultFonts())
    {
        view.resize(260, 900);
        view.show();
        workspace.activate();
        const QDeadlineTimer deadline(std::chrono::seconds(60));
        while (workspace.phase().kind != LoadPhase::Kind::Loaded && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (workspace.phase().kind != LoadPhase::Kind::Loaded)
            qFatal("the benchmark catalog did not load");
    }

    ObjectTreeView *list() { return view.objectList(); }
    // Lays the list out and paints one frame of its viewport.
    void paintFrame()
    {
        list()->doItemsLayout();
        list()->viewport()->repaint();
    }

    std::shared_ptr<CatalogConnection> connection;
    ConnectionWorkspace workspace;
    QTemporaryDir folder;
    SavedQueriesModel savedQueries;
    BrowserTabSelection tab;
    ObjectBrowserView view;
};

LargeBrowser &browser()
{
    static LargeBrowser *shared = new LargeBrowser; // lives until the process ends
    return *shared;
}

// Expanding the schema of 10,000 tables (grouping it the first time after a catalog change),
// the list's layout and the first painted frame.
void BM_ObjectBrowserExpandsLargeSchema(benchmark::State &state)
{
    LargeBrowser &b = browser();
    ObjectListRows *model = b.view.model()->rows();
    const bool grouped = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        if (model->expandedSchemas().contains(largeSchema))
            model->toggleSchema(largeSchema);
        if (!grouped)
            Q_EMIT b.workspace.catalogChanged(); // drops the cached groups
        b.paintFrame();
        state.ResumeTiming();
        model->toggleSchema(largeSchema);
        b.paintFrame();
    }
    state.SetLabel(QStringLiteral("%1 rows%2")
                       .arg(model->treeModel()->rowCount())
                       .arg(grouped ? QStringLiteral(", groups cached") : QString())
                       .toStdString());
}
BENCHMARK(BM_ObjectBrowserExpandsLargeSchema)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One painted frame per page step through the expanded large schema, top to bottom; reports
// the 99th-percentile and slowest frame.
void BM_ObjectBrowserScrollsLargeSchema(benchmark::State &state)
{
    LargeBrowser &b = browser();
    ObjectListRows *model = b.view.model()->rows();
    if (!model->expandedSchemas().contains(largeSchema))
        model->toggleSchema(largeSchema);
    b.paintFrame();
    QScrollBar *bar = b.list()->verticalScrollBar();
    std::vector<qint64> frames;
    for (auto _ : state) {
        frames.clear();
        for (int value = bar->minimum(); value <= bar->maximum(); value += bar->pageStep()) {
            QElapsedTimer timer;
            timer.start();
            bar->setValue(value);
            b.list()->viewport()->repaint();
            frames.push_back(timer.nsecsElapsed());
        }
    }
    std::sort(frames.begin(), frames.end());
    state.counters["frames"] = double(frames.size());
    state.counters["p99_ms"] = double(frames[std::min(frames.size() - 1, frames.size() * 99 / 100)]) / 1e6;
    state.counters["max_ms"] = double(frames.back()) / 1e6;
}
BENCHMARK(BM_ObjectBrowserScrollsLargeSchema)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a search does once its pause is over, on 110,000 objects: the workspace's search, the
// first 50 results as rows, and one painted frame.
void BM_ObjectBrowserSearchAfterPause(benchmark::State &state)
{
    LargeBrowser &b = browser();
    static const QString queries[] = {QStringLiteral("o"), QStringLiteral("inv"), QStringLiteral("custpay"),
                                      QStringLiteral("order_line_9999"), QStringLiteral("zzz")};
    const QString &query = queries[state.range(0)];
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<DatabaseObject> results = b.workspace.searchObjects(query, ObjectSearchModel::resultLimit);
        found = results.size();
        QList<ObjectBrowserRow> rows;
        for (const DatabaseObject &object : std::as_const(results))
            rows.append(ObjectBrowserRow::objectRow(object, true));
        b.view.model()->rows()->treeModel()->setRows(std::move(rows));
        b.paintFrame();
    }
    state.SetLabel(QStringLiteral("\"%1\": %2 rows").arg(query).arg(found).toStdString());
}
BENCHMARK(BM_ObjectBrowserSearchAfterPause)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
