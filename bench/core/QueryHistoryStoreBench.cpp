#include "core/persistence/QueryHistoryStore.h"
#include "core/util/JsonWriter.h"
#include "tests/support/AwaitTask.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <memory>

using namespace pelidor;

namespace {

constexpr int storedEntries = 10'000;
constexpr int appendsPerRun = 100;

QueryHistoryEntry sampleEntry(int i)
{
    return QueryHistoryEntry{QUuid::createUuid(),
                             QStringLiteral("SELECT o.id, o.total, c.name FROM orders o JOIN customers c ON c.id = "
                                            "o.customer_id WHERE o.created_at > now() - interval '%1 days' ORDER BY "
                                            "o.total DESC LIMIT 100")
                                 .arg(i),
                             QStringLiteral("shop"),
                             Instant::now(),
                             i % 500,
                             i % 7 ? std::optional<qint64>(i) : std::nullopt,
                             i % 50 == 0};
}

class HistoryFile
{
public:
    HistoryFile()
    {
        QJsonArray array;
        for (int i = 0; i < storedEntries; ++i)
            array.append(sampleEntry(i).toJson());
        m_content = writeJson(array, JsonStyle::Compact);
    }

    // Puts the full file back (a run may have replaced it).
    bool reset() const
    {
        QFile out(path());
        return out.open(QIODevice::WriteOnly) && out.write(m_content) == m_content.size();
    }

    QString path() const { return m_dir.filePath(QStringLiteral("history.json")); }
    double megabytes() const { return double(m_content.size()) / (1024 * 1024); }

private:
    QTemporaryDir m_dir;
    QByteArray m_content;
};

// A workspace opening a full history (the largest limit the settings allow) and recording a
// script's statements: the first load reads and decodes the whole file; the appends are only
// held (their write is measured below).
void BM_QueryHistoryLoadAndAppend(benchmark::State &state)
{
    const HistoryFile file;
    for (auto _ : state) {
        state.PauseTiming();
        if (!file.reset()) {
            state.SkipWithError("could not write the history file");
            return;
        }
        state.ResumeTiming();
        auto store = std::make_unique<QueryHistoryStore>(file.path(), storedEntries);
        benchmark::DoNotOptimize(test::await(store->load()));
        for (int i = 0; i < appendsPerRun; ++i)
            test::await(store->append(sampleEntry(i)));
        state.PauseTiming();
        store.reset(); // drops the pending write
        state.ResumeTiming();
    }
    state.counters["fileMB"] = file.megabytes();
}

// The one write that follows a burst of appends: the whole list encoded and replaced atomically.
void BM_QueryHistoryWrite(benchmark::State &state)
{
    const HistoryFile file;
    if (!file.reset()) {
        state.SkipWithError("could not write the history file");
        return;
    }
    QueryHistoryStore store(file.path(), storedEntries);
    test::await(store.load());
    for (auto _ : state) {
        state.PauseTiming();
        test::await(store.append(sampleEntry(0)));
        state.ResumeTiming();
        test::await(store.flush());
    }
    state.counters["fileMB"] = file.megabytes();
}

} // namespace

BENCHMARK(BM_QueryHistoryLoadAndAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryHistoryWrite)->Unit(benchmark::kMillisecond);
