// The data grid on a 2,000-row × 20-column page of cells at the grid's caps: applying a new page
// (reset and column sizing), painting frames while scrolling from top to bottom (with how many
// cells the model was asked for), and the inspector's renderings at their caps.

#include "app/grid/DataGridView.h"
#include "app/grid/GridModel.h"
#include "app/grid/GridSource.h"
#include "app/grid/InspectorRendering.h"
#include "app/grid/InspectorTextView.h"
#include "app/grid/GridFonts.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace pelidor;

namespace {

class PageSource final : public GridSource
{
public:
    PageSource(int rows, int columns)
    {
        for (int c = 0; c < columns; ++c)
            m_columns.append(GridColumn{QStringLiteral("column_%1").arg(c), QStringLiteral("text"), c % 5 == 0, true});
        const QString text(GridCell::textCap, QLatin1Char('x'));
        for (int r = 0; r < rows; ++r) {
            QList<GridCell> row;
            for (int c = 0; c < columns; ++c)
                row.append(GridCell{DBValue::string(QString::number(r) + text.left(GridCell::textCap - 6)), true});
            m_rows.append(row);
        }
    }

    mutable qint64 rowReads = 0;

    QList<GridColumn> columns() const override { return m_columns; }
    int rowCount() const override { return int(m_rows.size()); }
    const QList<GridCell> *row(int row) const override
    {
        ++rowReads;
        return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr;
    }
    std::optional<RowEditState> rowState(int row) const override
    {
        return row % 7 == 0 ? std::optional(RowEditState::Updated) : std::nullopt;
    }
    std::optional<SortDescriptor> sort() const override { return std::nullopt; }
    void replacePage() { Q_EMIT reset(); }

private:
    QList<GridColumn> m_columns;
    QList<QList<GridCell>> m_rows;
};

AppSeams noSeams()
{
    return AppSeams{};
}

void BM_GridAppliesANewPage(benchmark::State &state)
{
    PageSource source(2000, 20);
    DataGridView grid(&source, noSeams());
    grid.resize(1200, 800);
    grid.show();
    for (auto _ : state)
        source.replacePage();
}
BENCHMARK(BM_GridAppliesANewPage)->Unit(benchmark::kMillisecond);

// One frame per page step from the top to the bottom, each painted into an image; reports the
// slowest and 99th-percentile frame and the rows read per frame. Rendering through a QPainter
// would first paint into a temporary pixmap of the grid's size, which a window never does.
void BM_GridScrollsTopToBottom(benchmark::State &state)
{
    PageSource source(2000, 20);
    DataGridView grid(&source, noSeams());
    grid.resize(1200, 800);
    grid.show();
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    QList<double> frames;
    qint64 reads = 0;
    for (auto _ : state) {
        QScrollBar *bar = grid.verticalScrollBar();
        bar->setValue(0);
        source.rowReads = 0;
        for (int value = 0;; value += bar->pageStep()) {
            QElapsedTimer timer;
            timer.start();
            bar->setValue(std::min(value, bar->maximum()));
            grid.render(&image); // straight into the image, as into a window's backing store
            frames.append(timer.nsecsElapsed() / 1e6);
            if (value >= bar->maximum())
                break;
        }
        reads = source.rowReads;
    }
    std::sort(frames.begin(), frames.end());
    state.counters["frames"] = double(frames.size());
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["p99_ms"] = frames[qsizetype(frames.size() * 0.99)];
    state.counters["max_ms"] = frames.last();
    state.counters["row_reads_per_frame"] = double(reads) / double(frames.size() / state.iterations());
}
BENCHMARK(BM_GridScrollsTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(3);

// The value and its mode at the caps: 0 a 2 MB JSON document, 1 a MiB of bytes, 2 a text of a
// million characters on one line.
std::pair<DBValue, CellInspectorMode> valueAtTheCaps(int64_t kind)
{
    switch (kind) {
    case 0: {
        QString json = QStringLiteral("[");
        while (json.size() < 1'990'000)
            json += QStringLiteral("{\"key\": \"value/with/slashes\", \"n\": 12345, \"ok\": true},");
        json += QStringLiteral("null]");
        return {DBValue::json(json), CellInspectorMode::Json};
    }
    case 1:
        return {DBValue::bytes(QByteArray(1 << 20, '\x5a')), CellInspectorMode::Hex};
    default:
        return {DBValue::string(QString(1'000'000, QLatin1Char('t'))), CellInspectorMode::Text};
    }
}

void BM_InspectorRendering(benchmark::State &state)
{
    const auto [value, mode] = valueAtTheCaps(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(InspectorRendering::render(value, mode));
}
BENCHMARK(BM_InspectorRendering)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What stays on the GUI thread: putting a rendering at the caps on screen, same arguments.
void BM_InspectorShowsACappedRendering(benchmark::State &state)
{
    const auto [value, mode] = valueAtTheCaps(state.range(0));
    const QString text = InspectorRendering::render(value, mode);
    InspectorTextView view;
    view.setFont(GridFonts::mono());
    view.setLineWrapMode(mode == CellInspectorMode::Hex ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    view.resize(436, 260);
    view.show();
    for (auto _ : state) {
        view.setText(text);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view.render(&painter);
    }
}
BENCHMARK(BM_InspectorShowsACappedRendering)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
