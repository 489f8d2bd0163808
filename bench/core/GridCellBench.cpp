#include "core/models/GridCell.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace pelidor;

namespace {

constexpr int cellCount = 10'000;
constexpr qsizetype textLength = 100 * 1024; // UTF-16 units per value

QString repeatedTo(const QString &piece, qsizetype length)
{
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    return text;
}

// A page of result cells, each holding a long text. The values share one buffer (implicit
// sharing), as 10,000 distinct 100 KB copies would cost 2 GB: make() segments no more than the
// first cap + 1 grapheme clusters, and digests the whole value (here from the cache, as a value
// just received and decoded would be).
void makeCells(benchmark::State &state, const QString &text)
{
    const std::vector<DBValue> values(cellCount, DBValue::string(text));
    if (!GridCell::make(values.front(), GridCell::textCap, GridCell::byteCap).isTruncated) {
        state.SkipWithError("the text is not long enough to be cut");
        return;
    }
    for (auto _ : state) {
        for (const DBValue &value : values)
            benchmark::DoNotOptimize(GridCell::make(value, GridCell::textCap, GridCell::byteCap));
    }
    state.SetItemsProcessed(state.iterations() * cellCount);
}

void BM_GridCellMakeLongASCII(benchmark::State &state)
{
    makeCells(state, repeatedTo(QStringLiteral("lorem ipsum dolor sit amet, 12345; "), textLength));
}

void BM_GridCellMakeLongMixedEmoji(benchmark::State &state)
{
    // Clusters of every length: ASCII, combining marks, surrogate pairs, flags, skin tones and
    // ZWJ families.
    const QString piece = QStringLiteral(
        "abc e\u0301 \U0001F418 \U0001F1E9\U0001F1EA \U0001F44D\U0001F3FD "
        "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 Stra\u00DFe \u4E2D\u6587 ");
    makeCells(state, repeatedTo(piece, textLength));
}

} // namespace

BENCHMARK(BM_GridCellMakeLongASCII)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridCellMakeLongMixedEmoji)->Unit(benchmark::kMillisecond);
