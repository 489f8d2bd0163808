// The SQL editor's costs on the GUI thread and its colouring worker: a colouring pass over a
// 128K-unit script (the worker's parse alone, and the whole pass with the GUI thread's part), a
// keystroke in that buffer, and the completion popup over a catalog of 20,000 tables.

#include "app/sqleditor/SQLCompletionPopup.h"
#include "app/sqleditor/SQLEditorView.h"
#include "app/sqleditor/SQLHighlightParser.h"
#include "app/sqleditor/SQLHighlighter.h"
#include "app/sqleditor/SQLTextView.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/UserDefaults.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/sql/SQLCompletionCatalog.h"
#include "core/sql/SQLFormatterService.h"
#include "core/workspace/SQLEditorStore.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QHash>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

using namespace pelidor;

class MemoryDefaults final : public UserDefaults
{
public:
    std::optional<QVariant> object(const QString &key) const override
    {
        const auto found = m_values.constFind(key);
        return found == m_values.cend() ? std::nullopt : std::optional<QVariant>(*found);
    }
    void setObject(const QString &key, const QVariant &value) override { m_values.insert(key, value); }
    void removeObject(const QString &key) override { m_values.remove(key); }

private:
    QHash<QString, QVariant> m_values;
};

// About 128K UTF-16 units of varied SQL.
QString script()
{
    const QString block = QStringLiteral("-- orders of the day\n"
                                         "SELECT o.id, o.total, c.name, count(*) AS n, 'text é' AS note\n"
                                         "FROM sales.orders o JOIN public.customers c ON c.id = o.customer_id\n"
                                         "WHERE o.total > 10.5 AND o.created_at >= now() - interval '1 day'\n"
                                         "GROUP BY o.id, c.name ORDER BY n DESC LIMIT 50;\n"
                                         "UPDATE sales.orders SET total = total * 1.1 WHERE id IN (1, 2, 3);\n");
    QString text;
    while (text.size() + block.size() <= SQLHighlighter::sizeCap)
        text += block;
    return text;
}

template <typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    [&]() -> QCoro::Task<> {
        result.emplace(co_await task);
        loop.quit();
    }();
    if (!result)
        loop.exec();
    return std::move(*result);
}

void run(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    }();
    if (!done)
        loop.exec();
}

struct Editor {
    Editor()
        : preferences(std::make_shared<MemoryDefaults>())
        , store(
              QStringLiteral("db"), std::make_shared<PostgresSQLDialect>(),
              [](QString) -> QCoro::Task<std::shared_ptr<DatabaseConnection>> {
                  throw std::logic_error("no database");
                  co_return std::shared_ptr<DatabaseConnection>();
              },
              SQLEditorStore::defaultSplitDebounce, SQLEditorStore::defaultResultRowCap,
              SQLEditorStore::defaultResultSetLimit, SQLEditorStore::defaultMessageLimit,
              SQLEditorStore::defaultTransactionTimeout, SQLEditorStore::defaultTransactionWarningLead,
              HistoryRecorder())
    {
        store.setText(script());
        view = std::make_unique<SQLEditorView>(&store, nullptr, &preferences, nullptr, SQLFormatterService::shared());
        view->resize(900, 700);
        view->show();
        view->textView()->setFocus();
    }
    ~Editor()
    {
        view.reset();
        store.teardown();
    }

    PreferencesStore preferences;
    SQLEditorStore store;
    std::unique_ptr<SQLEditorView> view;
};

void BM_ColouringParse128K(benchmark::State &state)
{
    const QString text = script();
    const TSParserPtr parser = SQLGrammar::makeParser();
    const TSQueryPtr query = SQLGrammar::compileQuery(SQLGrammar::highlightsQuerySource());
    qsizetype spans = 0;
    for (auto _ : state)
        spans = SQLHighlightParser::highlightsOf(parser.get(), query.get(), text).size();
    state.counters["units"] = double(text.size());
    state.counters["spans"] = double(spans);
}
BENCHMARK(BM_ColouringParse128K)->Unit(benchmark::kMillisecond);

// A text view with the script and its highlighter alone: no editor around it asks for passes
// of its own while a benchmark edits the text.
struct Colouring {
    Colouring()
    {
        view.resize(900, 700);
        view.show();
        view.setText(script());
        highlighter = SQLHighlighter::create(&view);
    }

    SQLTextView view;
    std::unique_ptr<SQLHighlighter> highlighter;
};

// The whole pass over a text just loaded: the worker's parse and laying every colour.
void BM_ColouringPass128K(benchmark::State &state)
{
    Colouring colouring;
    const QString text = colouring.view.text();
    for (auto _ : state) {
        state.PauseTiming();
        colouring.view.setText(text);
        state.ResumeTiming();
        run(colouring.highlighter->highlightNow());
    }
}
BENCHMARK(BM_ColouringPass128K)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pass after a character typed in the middle of the coloured text: the parse, and laying
// the colours again around the edit only.
void BM_ColouringPassAfterKeystroke128K(benchmark::State &state)
{
    Colouring colouring;
    SQLTextView &view = colouring.view;
    run(colouring.highlighter->highlightNow());
    view.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, view.SendScintilla(QsciScintillaBase::SCI_GETLENGTH) / 2);
    bool typed = false;
    for (auto _ : state) {
        state.PauseTiming();
        QTest::keyClick(&view, typed ? Qt::Key_Backspace : Qt::Key_X);
        typed = !typed;
        state.ResumeTiming();
        run(colouring.highlighter->highlightNow());
    }
}
BENCHMARK(BM_ColouringPassAfterKeystroke128K)->Unit(benchmark::kMillisecond)->UseRealTime();

// One typed character and its removal in the 128K buffer, through the editor and the store.
void BM_KeystrokeIn128K(benchmark::State &state)
{
    Editor editor;
    SQLTextView *view = editor.view->textView();
    view->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    for (auto _ : state) {
        QTest::keyClick(view, Qt::Key_Semicolon);
        QTest::keyClick(view, Qt::Key_Backspace);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_KeystrokeIn128K)->Unit(benchmark::kMicrosecond);

// The popup's opening after the delay: the candidates over 20,000 tables and showing the list.
void BM_CompletionPopup20K(benchmark::State &state)
{
    QList<DatabaseObject> objects;
    for (int i = 0; i < 20'000; ++i)
        objects.append(DatabaseObject{DatabaseObjectKind::Table, QStringLiteral("schema_%1").arg(i % 50),
                                      QStringLiteral("orders_%1").arg(i), std::nullopt});
    const SQLCompletionCatalog catalog(objects);
    SQLTextView view;
    view.resize(900, 700);
    view.show();
    view.setText(QStringLiteral("SELECT * FROM orders_1"));
    view.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    view.completionItems = [&] {
        QList<SQLCompletionItem> items;
        for (const auto &candidate : SQLCompletionEngine::completions(view.text(), view.primarySelection().upperBound,
                                                                      catalog, SQLEditorView::completionLimit))
            items.append(SQLCompletionItem::fromCandidate(candidate));
        return items;
    };
    for (auto _ : state) {
        view.complete();
        state.PauseTiming();
        view.completionPopup()->hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompletionPopup20K)->Unit(benchmark::kMicrosecond);

} // namespace
