#include "core/workspace/ObjectSearch.h"

#include <benchmark/benchmark.h>

#include <QStringList>

using namespace pelidor;

namespace {

// 20,000 objects in 50 schemas, named the way applications name things ("customer_orders_17",
// "invoice_line_items_v2" …), mostly tables with a few views, sequences and functions.
DatabaseCatalog largeCatalog()
{
    const QStringList words{"customer", "order",  "invoice", "line",    "item",    "product", "stock", "audit",
                            "payment",  "refund", "user",    "account", "session", "event",   "price", "tax"};
    DatabaseCatalog catalog;
    int n = 0;
    for (int s = 1; s <= 50; ++s) {
        const QString schema = QStringLiteral("app_%1").arg(s, 2, 10, QChar('0'));
        catalog.schemas.append({schema, false});
        QList<DatabaseObject> objects;
        for (int t = 0; t < 400; ++t, ++n) {
            const QString name =
                QStringLiteral("%1_%2_%3").arg(words[n % words.size()], words[(n / words.size()) % words.size()]).arg(t);
            const auto kind = t % 20 == 0   ? DatabaseObjectKind::View
                              : t % 50 == 1 ? DatabaseObjectKind::Sequence
                              : t % 40 == 2 ? DatabaseObjectKind::Function
                                            : DatabaseObjectKind::Table;
            objects.append(
                {kind, schema, name, kind == DatabaseObjectKind::Function ? std::optional(QString()) : std::nullopt});
        }
        catalog.objectsBySchema.insert(schema, objects);
    }
    return catalog;
}

// One search as the object browser runs it after a pause in typing: every object of the
// visible schemas scored and the matches sorted. Arguments pick the query.
void BM_ObjectSearch(benchmark::State &state)
{
    static const DatabaseCatalog catalog = largeCatalog();
    // The last, as long as a search field keeps, is what a pasted text becomes.
    static const QString queries[] = {QStringLiteral("o"),
                                      QStringLiteral("ord"),
                                      QStringLiteral("custinv"),
                                      QStringLiteral("payment_refund_1"),
                                      QStringLiteral("zzz"),
                                      QStringLiteral("customer order ").repeated(67).left(1000)};
    const QString &query = queries[state.range(0)];
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<DatabaseObject> result = ObjectSearch::search(catalog, catalog.schemas, query);
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(QStringLiteral("\"%1\": %2 of 20000")
                       .arg(query.size() > 20 ? query.left(12) + QStringLiteral("…") : query)
                       .arg(found)
                       .toStdString());
}
BENCHMARK(BM_ObjectSearch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace
