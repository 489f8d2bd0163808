// A megabyte pasted into each one-line field that searches as the user types: quick open over a
// catalog of 20,000 objects, the object browser's "Search objects" over the same catalog and the
// row-detail panel's "Search columns" over a row of 400 columns, beside a plain line edit with
// its length limit lifted. Each run pastes a one-line text of 1 or 2 MB through the clipboard
// (Ctrl+V, as a key press reaches the field) and lets the event loop run until the search after
// the typing pause has been shown; then one more character is typed the same way. Reports the
// longest time the window's event loop could not react after each (StallMeter), the same for a
// character typed into the empty field, and how much the process's resident memory grew. The
// same for the one-line fields that act on every change without searching.

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"
#include "app/base/BrowserTab.h"
#include "app/base/SavedQueryNameDialog.h"
#include "app/connections/ConnectionSheet.h"
#include "app/openanything/OpenAnythingView.h"
#include "app/sidebar/ObjectBrowserView.h"
#include "app/sidebar/TypedConfirmationSheet.h"
#include "app/structureview/StructureColumnRow.h"
#include "app/structureview/StructureColumnsSection.h"
#include "app/structureview/StructureTabView.h"
#include "app/tabletab/FilterBarView.h"
#include "app/tabletab/RowDetailView.h"
#include "core/models/DBError.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/InMemorySecretsStore.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/postgres/PostgresDriver.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include "bench/StallMeter.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <memory>

using namespace pelidor;

namespace {

constexpr int tableColumns = 400;

// 50 schemas of 400 objects and one table of 400 columns, answered from memory.
class MemoryConnection final : public DatabaseConnection
{
public:
    const ConnectionConfig &config() const override { return m_config; }
    using DatabaseConnection::execute;
    using DatabaseConnection::query;
    QCoro::Task<QueryStream> query(QString, QList<DBValue>, std::stop_token = {}) override
    {
        auto [rows, writer] = AsyncStream<QList<DBValue>>::create(16);
        QList<DBValue> row;
        for (int c = 0; c < tableColumns; ++c)
            row.append(DBValue::string(QStringLiteral("value %1").arg(c)));
        writer.push(row);
        writer.finish();
        co_return QueryStream{{}, std::move(rows)};
    }
    QCoro::Task<qint64> execute(QString, QList<DBValue>, std::stop_token = {}) override { co_return 0; }
    QCoro::Task<void> cancelRunningQuery() override { co_return; }
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<QStringList> listDatabases() override { co_return QStringList{QStringLiteral("bench")}; }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override
    {
        QList<SchemaInfo> schemas;
        for (int s = 0; s < 50; ++s)
            schemas.append({QStringLiteral("app_%1").arg(s, 2, 10, QLatin1Char('0')), false});
        co_return schemas;
    }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString schema) override
    {
        static const char *const words[] = {"customer", "order", "invoice", "payment", "refund", "account"};
        QList<DatabaseObject> objects;
        for (int i = 0; i < 400; ++i)
            objects.append({DatabaseObjectKind::Table,
                            schema,
                            QStringLiteral("%1_%2_%3").arg(QLatin1StringView(words[i % 6])).arg(i % 97).arg(i),
                            {}});
        co_return objects;
    }
    QCoro::Task<TableInfo> tableInfo(TableIdentifier table) override
    {
        TableInfo info;
        info.table = table;
        for (int c = 0; c < tableColumns; ++c) {
            ColumnInfo column;
            column.name = QStringLiteral("column_name_%1").arg(c);
            column.typeName = QStringLiteral("text");
            column.isNullable = true;
            info.columns.append(column);
        }
        co_return info;
    }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { throw unused(); }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { throw unused(); }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override { co_return 1; }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { throw unused(); }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { co_return; }
    int leasedSessionCount() const override { return 0; }

private:
    static DBError unused() { return DBError(DBError::Stage::Sql, QStringLiteral("not part of the benchmark")); }
    ConnectionConfig m_config;
};

// Runs the event loop until `condition` holds.
template <typename Condition>
void waitFor(Condition condition)
{
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!condition())
        qFatal("the benchmark's fixture did not come up");
}

// Runs the event loop for a while, and a little longer once that time is over, so that a meter
// notes a stall that outlasted it.
void runFor(std::chrono::milliseconds duration)
{
    for (const std::chrono::milliseconds span : {duration, std::chrono::milliseconds(20)}) {
        QEventLoop loop;
        QTimer::singleShot(span, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

// The three views over one loaded workspace, each in a window of its own.
struct Fields {
    std::shared_ptr<MemoryConnection> connection = std::make_shared<MemoryConnection>();
    ConnectionWorkspace workspace{QUuid::createUuid(),
                                  QStringLiteral("bench"),
                                  std::make_shared<PostgresSQLDialect>(),
                                  EnvironmentTag::Dev,
                                  [] { return AppPreferences{}; },
                                  std::nullopt,
                                  [connection = connection](QString)
                                      -> QCoro::Task<std::shared_ptr<DatabaseConnection>> { co_return connection; },
                                  8};
    QTemporaryDir folder;
    SavedQueriesModel savedQueries{folder.path()};
    BrowserTabSelection tab;
    std::unique_ptr<OpenAnythingView> openAnything;
    std::unique_ptr<ObjectBrowserView> browser;
    std::unique_ptr<RowDetailView> rowDetail;
    // A line edit that nothing listens to, for what the widget alone costs.
    std::unique_ptr<QLineEdit> alone = std::make_unique<QLineEdit>();

    Fields()
    {
        workspace.activate();
        waitFor([&] { return workspace.phase().kind == LoadPhase::Kind::Loaded; });
        openAnything = std::make_unique<OpenAnythingView>(
            &workspace, &savedQueries, [] {}, AppFonts::defaultFonts());
        browser = std::make_unique<ObjectBrowserView>(&workspace, &tab, &savedQueries, nullptr, AppSeams{},
                                                      AppFonts::defaultFonts());
        browser->resize(260, 900);
        workspace.openTable({QStringLiteral("app_00"), QStringLiteral("customer_0_0")});
        TableTabStore *store = workspace.tableStores().value(*workspace.tabs().activeTabID());
        store->activate();
        waitFor([&] { return store->phase().kind == LoadPhase::Kind::Loaded; });
        store->setSelectedRows({0});
        rowDetail = std::make_unique<RowDetailView>(store, AppSeams{});
        rowDetail->resize(RowDetailView::panelWidth, 900);
        alone->setMaxLength(std::numeric_limits<int>::max());
        alone->resize(260, alone->sizeHint().height());
    }

    QWidget *view(int index) const
    {
        return index == 0   ? static_cast<QWidget *>(openAnything.get())
               : index == 1 ? static_cast<QWidget *>(browser.get())
                            : static_cast<QWidget *>(rowDetail.get());
    }
    QLineEdit *field(int index) const
    {
        return index == 0   ? view(0)->findChild<QLineEdit *>(QStringLiteral("openAnythingField"))
               : index == 1 ? view(1)->findChild<QLineEdit *>(QStringLiteral("searchObjects"))
               : index == 2 ? rowDetail->searchField()
                            : alone.get();
    }
};

Fields &fields()
{
    static Fields *shared = new Fields; // lives until the process ends
    return *shared;
}

// A one-line text of `bytes` bytes, words as a user might have copied them.
QString oneLine(qsizetype bytes)
{
    const QString words = QStringLiteral("customer order invoice payment refund account ");
    QString text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text += words;
    text.truncate(bytes);
    return text;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// The longest stall of the window's event loop while the key's events are handled and for a
// while after (past the typing pause and the search it starts).
double stallAfterKey(QWidget *field, int key, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    bench::StallMeter meter;
    QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
    runFor(std::chrono::milliseconds(600));
    return meter.longestMs();
}

// Shows the field's window, then in each run empties the field (`empty`, which may measure on
// its own), pastes a one-line text of the second argument's megabytes through the clipboard and
// types one character after it. Reports the longest stall after each (median, and the slowest
// paste), how much the resident memory grew and what the field holds at the end.
template <typename Empty>
void measurePastes(benchmark::State &state, QWidget *view, QLineEdit *field, const char *name, Empty empty)
{
    view->show();
    (void)QTest::qWaitForWindowExposed(view);
    QApplication::setActiveWindow(view);
    field->setFocus();
    const QString text = oneLine(state.range(1) * 1024 * 1024);
    QList<double> pasted;
    QList<double> typedAfter;
    QList<double> grown;
    for (auto _ : state) {
        empty();
        const double before = residentMB();
        QGuiApplication::clipboard()->setText(text);
        pasted.append(stallAfterKey(field, Qt::Key_V, Qt::ControlModifier));
        typedAfter.append(stallAfterKey(field, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        grown.append(residentMB() - before);
        state.SetIterationTime(pasted.last() / 1000);
    }
    view->hide();
    state.counters["paste_stall_ms"] = median(pasted);
    state.counters["paste_stall_max_ms"] = *std::max_element(pasted.begin(), pasted.end());
    state.counters["key_after_stall_ms"] = median(typedAfter);
    state.counters["rss_grown_MB"] = median(grown);
    state.counters["field_chars"] = double(field->text().size());
    state.SetLabel(QStringLiteral("%1, %2 MB").arg(QLatin1StringView(name)).arg(state.range(1)).toStdString());
}

// Arguments: the field (0 quick open, 1 object browser, 2 row detail, 3 a line edit alone) and
// the megabytes pasted. Besides the paste and a key typed after it, a key typed into the empty
// field, which matches nothing, for what any search costs there.
void BM_SearchFieldPaste(benchmark::State &state)
{
    Fields &f = fields();
    const int index = int(state.range(0));
    QLineEdit *field = f.field(index);
    const auto empty = [field] {
        field->clear();
        field->textEdited(QString()); // as the user's clearing reaches the views that listen to edits
        runFor(std::chrono::milliseconds(300));
    };
    QList<double> typed;
    static const char *const names[] = {"quick open", "Search objects", "Search columns", "a line edit alone"};
    measurePastes(state, f.view(index), field, names[index], [&] {
        empty();
        typed.append(stallAfterKey(field, Qt::Key_NumberSign, Qt::NoModifier, QStringLiteral("#")));
        empty();
    });
    state.counters["typed_stall_ms"] = median(typed);
}
BENCHMARK(BM_SearchFieldPaste)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The one-line fields that act on every change but do not search, each in a window of its own:
// the typed confirmation of a drop, the connection sheet's URL (parsed as it changes), the
// filter bar's raw WHERE and a predicate's value, a column name in the structure editor and the
// saved query's name.
struct OtherFields {
    QTemporaryDir folder;
    std::shared_ptr<InMemorySecretsStore> secrets = std::make_shared<InMemorySecretsStore>();
    std::unique_ptr<ConnectionsManager> manager;
    std::unique_ptr<TypedConfirmationSheet> confirmation;
    std::unique_ptr<ConnectionSheet> connectionSheet;
    std::unique_ptr<FilterBarView> filterBar;
    std::unique_ptr<StructureEditorStore> structureStore;
    std::unique_ptr<StructureTabView> structure;
    std::unique_ptr<SavedQueryNameDialog> savedQueryName;

    OtherFields()
    {
        Fields &f = fields();
        confirmation = std::make_unique<TypedConfirmationSheet>(
            QStringLiteral("Drop Table"), QStringLiteral("This cannot be undone."), QStringLiteral("customer_0_0"),
            QStringLiteral("Drop"), false, [] {}, [] {}, AppFonts::defaultFonts());
        std::shared_ptr<ConnectionsStore> store;
        QEventLoop loop;
        [&]() -> QCoro::Task<> {
            store = co_await ConnectionsStore::open(folder.path(), secrets);
            loop.quit();
        }();
        if (!store)
            loop.exec();
        manager = std::make_unique<ConnectionsManager>(std::make_shared<PostgresDriver>(), store,
                                                       ConnectionTuning::defaultTuning());
        connectionSheet = std::make_unique<ConnectionSheet>(manager.get(), std::nullopt, AppSeams::system());
        TableTabStore *tableStore = f.workspace.tableStores().value(*f.workspace.tabs().activeTabID());
        filterBar = std::make_unique<FilterBarView>(tableStore);
        filterBar->addButton()->click();
        filterBar->resize(800, filterBar->sizeHint().height());
        structureStore = std::make_unique<StructureEditorStore>(
            TableIdentifier{QStringLiteral("app_00"), QStringLiteral("customer_0_0")}, QStringLiteral("bench"),
            std::make_shared<PostgresSQLDialect>(),
            [connection = f.connection](QString) -> QCoro::Task<std::shared_ptr<DatabaseConnection>> {
                co_return connection;
            },
            HistoryRecorder{});
        structure = std::make_unique<StructureTabView>(
            nullptr, structureStore.get(), QUuid::createUuid(), [] {}, [] {}, AppSeams{});
        structure->resize(1200, 800);
        structure->show();
        waitFor([&] { return structureStore->phase() == StructureEditorStore::Phase::loaded(); });
        QCoreApplication::sendPostedEvents();
        structure->grab();
        structure->hide();
        savedQueryName = std::make_unique<SavedQueryNameDialog>(QStringLiteral("Save Query"), QString(),
                                                                QStringLiteral("query"));
    }

    QWidget *view(int index) const
    {
        switch (index) {
        case 0:
            return confirmation.get();
        case 1:
            return connectionSheet.get();
        case 2:
        case 3:
            return filterBar.get();
        case 4:
            return structure.get();
        default:
            return savedQueryName.get();
        }
    }
    QLineEdit *field(int index) const
    {
        switch (index) {
        case 0:
            return confirmation->field();
        case 1:
            return connectionSheet->findChild<QLineEdit *>(QStringLiteral("url"));
        case 2:
            return filterBar->rawWhereField();
        case 3:
            return filterBar->rowControls(0).value;
        case 4:
            return structure->columnsSection()->row(0)->nameField();
        default:
            return savedQueryName->findChild<QLineEdit *>();
        }
    }
};

// Arguments: the field (0 the typed confirmation, 1 the connection URL, 2 the raw WHERE, 3 a
// filter's value, 4 a column name in the structure editor, 5 the saved query's name) and the
// megabytes pasted.
void BM_OneLineFieldPaste(benchmark::State &state)
{
    static OtherFields *shared = new OtherFields; // lives until the process ends
    const int index = int(state.range(0));
    QLineEdit *field = shared->field(index);
    static const char *const names[] = {"typed confirmation", "connection URL", "raw WHERE",
                                        "filter value",       "column name",    "saved query name"};
    measurePastes(state, shared->view(index), field, names[index], [field] {
        field->selectAll();
        (void)stallAfterKey(field, Qt::Key_Backspace, Qt::NoModifier);
    });
}
BENCHMARK(BM_OneLineFieldPaste)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
