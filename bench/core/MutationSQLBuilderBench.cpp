/*
 * Measures turning a full set of staged row changes into PostgreSQL statements, and turning such
 * statements into a preview script. Two generators fill a StagedEditSet, one with plain updates
 * and one with a mix that changes keys. buildStatements() converts the finished set once per
 * iteration, so staging the rows stays outside the timed loop.
 */
#include "core/driver/MutationSQLBuilder.h"
#include "core/postgres/PostgresSQLDialect.h"

#include <benchmark/benchmark.h>

using namespace pelidor;

namespace {

constexpr int rowCount = StagedEditSet::defaultMaxChanges;

const TableIdentifier table{QStringLiteral("public"), QStringLiteral("orders")};

// Holds a type for every column the two generators stage or use as a key, so keep it in step with
// them.
const QHash<QString, QString> columnTypes{
    {QStringLiteral("id"), QStringLiteral("bigint")},
    {QStringLiteral("region"), QStringLiteral("character(2)")},
    {QStringLiteral("note"), QStringLiteral("character varying(200)")},
    {QStringLiteral("qty"), QStringLiteral("integer")},
    {QStringLiteral("price"), QStringLiteral("numeric(10,2)")},
    {QStringLiteral("shipped_at"), QStringLiteral("timestamp with time zone")},
};

// A full set of updated rows, each with three changed cells, keyed by one integer column.
StagedEditSet updatesByIntegerKey()
{
    StagedEditSet set;
    for (int i = 0; i < rowCount; ++i) {
        // Keys count down in steps of 7 (1000000, 999993, 999986), so each pass stages a different
        // row and staging order is the reverse of key order.
        const PrimaryKeyValue pk{{DBValue::integer(1'000'000 - i * 7)}};
        set.stageUpdate(pk, QStringLiteral("qty"), DBValue::integer(i));
        set.stageUpdate(pk, QStringLiteral("note"),
                        DBValue::string(QStringLiteral("note for row %1 — it's new").arg(i)));
        set.stageUpdate(pk, QStringLiteral("price"), DBValue::decimal(QStringLiteral("%1.50").arg(i)));
    }
    return set;
}

// A mix of deletions, updates that move their row to another key and new rows, in turn, on a
// two-column key with non-ASCII text: every statement after a key change is checked against the
// keys taken before it.
StagedEditSet mixedByTextKey()
{
    StagedEditSet set;
    for (int i = 0; i < rowCount; ++i) {
        // The text alternates between only two values, one with a combining mark and one
        // precomposed; the integer alone keeps each key unique.
        const PrimaryKeyValue pk{{DBValue::string(i % 2 ? QStringLiteral("Zu\u0308rich") : QStringLiteral("caf\u00E9")),
                                  DBValue::integer(i)}};
        switch (i % 3) {
        case 0:
            set.stageDelete(pk);
            break;
        case 1:
            set.stageUpdate(pk, QStringLiteral("shipped_at"),
                            DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(1'700'000'000'000'000 + i)));
            // region is the first key column in the mixed benchmark, so this moves the row: for i
            // = 1 the key goes from ("Zürich", 1) to ("EU", 1). The unchanged integer keeps the
            // new keys distinct.
            set.stageUpdate(pk, QStringLiteral("region"), DBValue::string(QStringLiteral("EU")));
            break;
        default:
            set.stageInsert(StagedInsert{QUuid::createUuid(),
                                         {{QStringLiteral("region"), DBValue::string(QStringLiteral("US"))},
                                          {QStringLiteral("qty"), DBValue::integer(i)},
                                          {QStringLiteral("note"), DBValue::null()}}});
            break;
        }
    }
    return set;
}

void buildStatements(benchmark::State &state, const StagedEditSet &set, const QStringList &pkColumns)
{
    const PostgresSQLDialect dialect;
    // The item rate below assumes rowCount changes, so a set that came out smaller or larger would
    // report a false figure.
    if (set.changeCount() != rowCount) {
        state.SkipWithError("the set does not hold the full number of rows");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MutationSQLBuilder::statements(set, table, pkColumns, columnTypes, dialect));
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_MutationStatementsUpdatesIntegerKey(benchmark::State &state)
{
    buildStatements(state, updatesByIntegerKey(), {QStringLiteral("id")});
}

void BM_MutationStatementsMixedTextKey(benchmark::State &state)
{
    // The column order must match the value order in mixedByTextKey()'s keys: text first, then
    // integer.
    buildStatements(state, mixedByTextKey(), {QStringLiteral("region"), QStringLiteral("id")});
}

void BM_MutationPreviewScript(benchmark::State &state)
{
    // Built once ahead of the loop, so only previewScript() is timed.
    const auto statements = MutationSQLBuilder::statements(updatesByIntegerKey(), table, {QStringLiteral("id")},
                                                           columnTypes, PostgresSQLDialect());
    for (auto _ : state)
        benchmark::DoNotOptimize(MutationSQLBuilder::previewScript(statements));
    state.SetItemsProcessed(state.iterations() * statements.size());
}

} // namespace

BENCHMARK(BM_MutationStatementsUpdatesIntegerKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutationStatementsMixedTextKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutationPreviewScript)->Unit(benchmark::kMicrosecond);
