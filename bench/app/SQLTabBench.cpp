// The SQL tab's results panel: a new 500-row × 40-column result set of cells at the grid's caps
// put on screen (grid reset, column sizing and one painted frame), and the message list at the
// store's 200-line limit painted frame by frame while it scrolls from top to bottom.

#include "app/grid/DataGridView.h"
#include "app/sqleditor/ResultsPanelView.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/SQLEditorStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace pelidor {

// The steps a run takes on the store's results, without a server.
class SQLEditorStoreTestAccess
{
public:
    static void resetForRun(SQLEditorStore &store) { store.resetForRun(); }
    static qint64 addResultSet(SQLEditorStore &store, SQLResultSet set) { return store.addResultSet(std::move(set)); }
};

} // namespace pelidor

namespace {

using namespace pelidor;
using Access = SQLEditorStoreTestAccess;

QCoro::Task<std::shared_ptr<DatabaseConnection>> noConnection(QString)
{
    throw std::logic_error("the benchmark reaches no database");
    co_return std::shared_ptr<DatabaseConnection>();
}

std::unique_ptr<SQLEditorStore> makeStore()
{
    return std::make_unique<SQLEditorStore>(QStringLiteral("db"), std::make_shared<PostgresSQLDialect>(), noConnection,
                                            SQLEditorStore::defaultSplitDebounce, SQLEditorStore::defaultResultRowCap,
                                            SQLEditorStore::defaultResultSetLimit, SQLEditorStore::defaultMessageLimit,
                                            SQLEditorStore::defaultTransactionTimeout,
                                            SQLEditorStore::defaultTransactionWarningLead, HistoryRecorder());
}

SQLResultSet fullResult()
{
    SQLResultSet set;
    for (int c = 0; c < 40; ++c)
        set.columns.append(QueryColumn{QStringLiteral("column_%1").arg(c), QStringLiteral("text")});
    const QString text(GridCell::textCap, QLatin1Char('x'));
    for (int r = 0; r < 500; ++r) {
        QList<GridCell> row;
        for (int c = 0; c < 40; ++c)
            row.append(GridCell{DBValue::string(QString::number(r) + text.left(GridCell::textCap - 6)), true});
        set.rows.append(row);
    }
    set.hasMore = true;
    set.isWrappable = true;
    set.sourceSQL = QStringLiteral("SELECT * FROM wide");
    return set;
}

void BM_ResultsPanelShowsAFullResult(benchmark::State &state)
{
    auto store = makeStore();
    ResultsPanelView panel(store.get(), {}, {}, AppSeams{});
    panel.resize(1200, 600);
    panel.show();
    const SQLResultSet result = fullResult();
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        Access::resetForRun(*store);
        state.ResumeTiming();
        Access::addResultSet(*store, result);
        if (state.range(0) == 1) {
            QPainter painter(&image);
            panel.render(&painter);
        }
    }
    state.counters["rows"] = double(panel.grid()->model()->rowCount());
}
// Argument 1 paints a frame after the grid took the set; 0 stops once it took it.
BENCHMARK(BM_ResultsPanelShowsAFullResult)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One frame per step of the scroll bar from the top of the 200 lines to the bottom; reports the
// slowest and the 99th-percentile frame.
void BM_MessageListScrolls(benchmark::State &state)
{
    auto store = makeStore();
    ResultsPanelView panel(store.get(), {}, {}, AppSeams{});
    panel.resize(1200, 400);
    panel.show();
    for (int i = 0; i < 250; ++i) {
        if (i % 10 == 0)
            store->appendMessage(UTF16Range{i, i + 5}, SQLStatementOutcome::Kind::error(QStringLiteral("failed")), 3);
        else
            store->appendMessage(UTF16Range{i, i + 5}, SQLStatementOutcome::Kind::rows(500, true), 12);
    }
    QCoreApplication::processEvents(); // lays the list out
    QListView *list = panel.messagesView();
    QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
    QList<double> frames;
    for (auto _ : state) {
        QScrollBar *bar = list->verticalScrollBar();
        bar->setValue(0);
        for (int value = 0;; value += bar->singleStep() * 3) {
            QElapsedTimer timer;
            timer.start();
            bar->setValue(std::min(value, bar->maximum()));
            QPainter painter(&image);
            list->render(&painter);
            painter.end();
            frames.append(double(timer.nsecsElapsed()) / 1e6);
            if (value >= bar->maximum())
                break;
        }
    }
    std::sort(frames.begin(), frames.end());
    state.counters["frames"] = double(frames.size()) / double(state.iterations());
    state.counters["p99_ms"] = frames[qsizetype(double(frames.size()) * 0.99)];
    state.counters["max_ms"] = frames.last();
}
BENCHMARK(BM_MessageListScrolls)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
