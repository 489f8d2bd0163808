#include "core/sql/SQLCompletionCatalog.h"
#include "core/sql/SQLCompletionEngine.h"
#include "core/sql/SQLStatementClassifier.h"
#include "core/sql/SQLStatementSplitter.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

using namespace pelidor;

namespace {

// A script of about `bytes` UTF-8 bytes of ordinary statements: strings with doubled quotes
// and semicolons, escape strings, quoted identifiers, dollar-quoted bodies, line and nested
// block comments, a little text outside ASCII.
QString script(qsizetype bytes)
{
    const QString pieces[] = {
        QStringLiteral("SELECT o.id, o.total, 'it''s; fine' AS note FROM orders o WHERE o.id = 42;\n"),
        QStringLiteral("-- the customers of one town\nSELECT * FROM \"Customers\" WHERE town = "
                       "'Zürich';\n"),
        QStringLiteral("INSERT INTO log (msg) VALUES (E'line\\none; \\'quoted\\''), ('plain');\n"),
        QStringLiteral("CREATE FUNCTION f() RETURNS int LANGUAGE plpgsql AS $body$\nBEGIN\n  "
                       "PERFORM 1; RETURN 2;\nEND\n$body$;\n"),
        QStringLiteral("/* block /* nested; */ comment */ UPDATE t SET a = a + 1 WHERE b < 10;\n"),
        QStringLiteral("WITH d AS (DELETE FROM q WHERE done RETURNING *) SELECT count(*) FROM d;\n"),
        QStringLiteral("DO $$ BEGIN RAISE NOTICE 'x;y'; END $$;\n"),
    };
    QString text;
    text.reserve(bytes + 200);
    qsizetype utf8Bytes = 0;
    for (size_t i = 0; utf8Bytes < bytes; ++i) {
        const QString &piece = pieces[i % std::size(pieces)];
        text += piece;
        utf8Bytes += piece.toUtf8().size();
    }
    return text;
}

// The split the SQL editor runs after every pause in typing, over scripts of 1 to 5 MB.
void BM_SplitScript(benchmark::State &state)
{
    const QString text = script(state.range(0) * 1024 * 1024);
    qsizetype statements = 0;
    for (auto _ : state) {
        const QList<SQLStatement> result = SQLStatementSplitter::statements(text);
        statements = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(text.size());
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.counters["statements"] = double(statements);
}

// Every question the run asks of each statement of a 5 MB script.
void BM_ClassifyScript(benchmark::State &state)
{
    const QList<SQLStatement> statements = SQLStatementSplitter::statements(script(5 * 1024 * 1024));
    for (auto _ : state) {
        int readOnly = 0;
        for (const SQLStatement &statement : statements) {
            readOnly += SQLStatementClassifier::isReadOnly(statement.text);
            benchmark::DoNotOptimize(SQLStatementClassifier::normallyReturnsRows(statement.text));
            benchmark::DoNotOptimize(SQLStatementClassifier::isWrappable(statement.text));
            benchmark::DoNotOptimize(SQLStatementClassifier::transactionEffect(statement.text));
        }
        benchmark::DoNotOptimize(readOnly);
    }
    state.counters["statements"] = double(statements.size());
}

// 20,000 tables in 50 schemas, named as real schemas name them.
QList<DatabaseObject> catalogObjects(int count)
{
    const char *const words[] = {"order", "customer", "invoice", "line",    "item", "product",
                                 "event", "log",      "user",    "account", "tax",  "shipment"};
    QRandomGenerator random(7);
    QList<DatabaseObject> objects;
    objects.reserve(count);
    for (int i = 0; i < count; ++i) {
        objects.append({DatabaseObjectKind::Table, QStringLiteral("schema_%1").arg(i % 50),
                        QStringLiteral("%1_%2_%3")
                            .arg(QLatin1String(words[random.bounded(int(std::size(words)))]),
                                 QLatin1String(words[random.bounded(int(std::size(words)))]))
                            .arg(i)});
    }
    return objects;
}

// Preparing a loaded catalog for completion: once per catalog load.
void BM_CompletionCatalogBuild(benchmark::State &state)
{
    const QList<DatabaseObject> objects = catalogObjects(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLCompletionCatalog(objects));
}

// One keystroke after FROM: one letter matches a twelfth of the catalog; in the worst case
// every object matches ("t" over a catalog whose names all start with it).
void BM_CompletionKeystroke(benchmark::State &state)
{
    QList<DatabaseObject> objects = catalogObjects(20'000);
    const bool everyObjectMatches = state.range(0) != 0;
    if (everyObjectMatches) {
        for (DatabaseObject &object : objects)
            object.name.prepend(u't');
    }
    const SQLCompletionCatalog catalog(objects);
    const QString text = QStringLiteral("SELECT *\n  FROM ") + (everyObjectMatches ? u't' : u'o');
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLCompletionEngine::completions(text, text.size(), catalog, 50));
}

// The same keystroke handed a plain list of objects, which is sorted on every call.
void BM_CompletionKeystrokeUnprepared(benchmark::State &state)
{
    const QList<DatabaseObject> objects = catalogObjects(20'000);
    const QString text = QStringLiteral("SELECT *\n  FROM o");
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLCompletionEngine::completions(text, text.size(), objects, 50));
}

} // namespace

BENCHMARK(BM_SplitScript)->DenseRange(1, 5, 1)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ClassifyScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompletionCatalogBuild)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompletionKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompletionKeystrokeUnprepared)->Unit(benchmark::kMillisecond);
