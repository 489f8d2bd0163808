// Staging one cell in a table tab whose page of 2,000 rows already holds 999 staged changes,
// the display rebuild and the grid's row announcements included. The page comes from the
// tests' scripted connection: what is measured is the store's own work.

#include "../../tests/core/tabletab/ScriptedConnection.h"

#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/TableTabStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace pelidor;

namespace {

constexpr int pageSize = 2000;
constexpr int stagedRows = 999;

ColumnInfo column(const char *name, const char *type)
{
    return ColumnInfo{.name = QString::fromUtf8(name), .typeName = QString::fromUtf8(type)};
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> handOver(std::shared_ptr<DatabaseConnection> connection)
{
    co_return connection;
}

// A loaded page of 2,000 rows of six columns, the first 999 with a staged value each.
std::unique_ptr<TableTabStore> loadedStore(const std::shared_ptr<test::ScriptedConnection> &connection)
{
    const TableIdentifier table{QStringLiteral("public"), QStringLiteral("orders")};
    connection->info = TableInfo{
        .table = table,
        .columns = {column("id", "bigint"), column("customer", "text"), column("qty", "integer"),
                    column("price", "numeric(10,2)"), column("note", "text"),
                    column("created", "timestamp with time zone")},
        .primaryKeyColumns = {QStringLiteral("id")},
    };
    connection->answer = [](const QString &) {
        test::ScriptedConnection::Rows rows;
        for (int i = 0; i < pageSize; ++i) {
            rows.append({DBValue::integer(i + 1), DBValue::string(QStringLiteral("customer %1").arg(i % 97)),
                         DBValue::integer(i % 50), DBValue::decimal(QStringLiteral("%1.25").arg(i)),
                         DBValue::string(QStringLiteral("a note of a few words for order %1").arg(i)),
                         DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(1'700'000'000'000'000 + i))});
        }
        return rows;
    };
    auto store = std::make_unique<TableTabStore>(
        table, QStringLiteral("db"), std::make_shared<PostgresSQLDialect>(),
        [connection](QString) { return handOver(connection); }, pageSize, 0, HistoryRecorder());
    store->activate();
    QElapsedTimer waited;
    waited.start();
    while (store->phase().kind != TableTabStore::Phase::Kind::Loaded && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int row = 0; row < stagedRows; ++row)
        store->stageEdit({row}, QStringLiteral("note"), QStringLiteral("changed %1").arg(row));
    return store;
}

// Each iteration stages one cell of a row that had no staged change, or types its loaded value
// back, so the page holds 999 or 1,000 staged rows throughout.
void BM_StageEditOnAPageWith999StagedChanges(benchmark::State &state)
{
    const auto connection = std::make_shared<test::ScriptedConnection>();
    const auto store = loadedStore(connection);
    if (store->rows().size() != pageSize || store->edits().changeCount() != stagedRows) {
        state.SkipWithError("the page or the staged edits are not in place");
        return;
    }
    const QString loaded = store->rows()[1500][2].value.displayString();
    const QString changed = QStringLiteral("4242");
    int rowsAnnounced = 0;
    QObject::connect(store.get(), &TableTabStore::displayRowChanged, [&](int) { ++rowsAnnounced; });
    bool stage = true;
    for (auto _ : state) {
        const auto refusal = store->stageEdit({1500}, QStringLiteral("qty"), stage ? changed : loaded);
        benchmark::DoNotOptimize(refusal);
        stage = !stage;
    }
    if (rowsAnnounced != state.iterations())
        state.SkipWithError("each staging must announce exactly its own row");
}

} // namespace

BENCHMARK(BM_StageEditOnAPageWith999StagedChanges)->Unit(benchmark::kMillisecond);
