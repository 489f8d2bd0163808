// The structure editor on a table of 1,600 columns (the server's maximum), 20 indexes and 10
// foreign keys: from the loaded description to the sections laid out and drawn with the rows on
// screen made, and one keystroke in a column name field (a character and its deletion) through
// the row and the store.

#include "app/structureview/StructureColumnRow.h"
#include "app/structureview/StructureColumnsSection.h"
#include "app/structureview/StructureTabView.h"
#include "core/driver/DatabaseConnection.h"
#include "core/models/ConnectionConfig.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/StructureEditorStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace pelidor;

namespace {

// Builds the same description on each call from the column number alone, with no randomness, so
// runs can be compared. The remainders of 3, 4 and 5 mix types, nullability and defaults at
// different rhythms.
TableInfo wideTable()
{
    TableInfo info{.table = {QStringLiteral("public"), QStringLiteral("wide")}};
    for (int c = 0; c < 1600; ++c) {
        // Column 0 is a non-null integer with default 0, column 5 a nullable text with default 0,
        // and column 7 a nullable text without a default. Ordinals count from 1, so column_1599
        // has ordinal 1600.
        info.columns.append(ColumnInfo{.name = QStringLiteral("column_%1").arg(c),
                                       .typeName = c % 3 ? QStringLiteral("text") : QStringLiteral("integer"),
                                       .isNullable = c % 4 != 0,
                                       .defaultExpression = c % 5 ? std::nullopt : std::optional(QStringLiteral("0")),
                                       .ordinal = c + 1});
    }
    // column_0 suits the key because 0 % 4 is 0, which makes it non-nullable above.
    info.primaryKeyColumns = {QStringLiteral("column_0")};
    info.primaryKeyName = QStringLiteral("wide_pkey");
    for (int i = 0; i < 20; ++i) {
        // Steps of 7 spread the indexes from column_0 to column_133, all within the columns made
        // above.
        const QString column = QStringLiteral("column_%1").arg(i * 7);
        info.indexes.append(
            IndexInfo{.name = QStringLiteral("wide_%1").arg(i),
                      .definition = QStringLiteral("CREATE INDEX wide_%1 ON public.wide (%2)").arg(i).arg(column),
                      .columns = {column}});
    }
    for (int k = 0; k < 10; ++k) {
        // k + 1 leaves out the key column: the keys sit on column_1 to column_10. The definition
        // text has to name the same column as the list beside it.
        info.foreignKeys.append(
            ForeignKeyInfo{.name = QStringLiteral("wide_fk_%1").arg(k),
                           .columns = {QStringLiteral("column_%1").arg(k + 1)},
                           .referencedTable = {QStringLiteral("public"), QStringLiteral("other")},
                           .referencedColumns = {QStringLiteral("id")},
                           .definition = QStringLiteral("FOREIGN KEY (column_%1) REFERENCES other(id)").arg(k + 1)});
    }
    return info;
}

// Answers the description of the wide table; nothing else is asked of it here.
class DescriptionOnlyConnection final : public DatabaseConnection
{
public:
    const ConnectionConfig &config() const override { return m_config; }
    // Without co_return or co_await this is a plain function, so the exception leaves the call
    // itself, before there is a task to await. The other throwing overrides work the same way.
    QCoro::Task<QueryStream> query(QString, QList<DBValue>, std::stop_token) override { throw unused(); }
    QCoro::Task<qint64> execute(QString, QList<DBValue>, std::stop_token) override { throw unused(); }
    QCoro::Task<void> cancelRunningQuery() override { throw unused(); }
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<QStringList> listDatabases() override { throw unused(); }
    QCoro::Task<QList<SchemaInfo>> listSchemas() override { throw unused(); }
    QCoro::Task<QList<DatabaseObject>> listObjects(QString) override { throw unused(); }
    // Ignores which table is asked for and builds the description afresh for every request.
    QCoro::Task<TableInfo> tableInfo(TableIdentifier) override { co_return wideTable(); }
    QCoro::Task<QString> viewDefinition(TableIdentifier) override { throw unused(); }
    QCoro::Task<QString> functionDefinition(DatabaseObject) override { throw unused(); }
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier) override { throw unused(); }
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override { throw unused(); }
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection>) override { throw unused(); }
    int leasedSessionCount() const override { return 0; }

private:
    static std::logic_error unused() { return std::logic_error("not used by the benchmark"); }

    ConnectionConfig m_config;
};

// Handed to the store as its way to get a connection. The database name is ignored and each call
// makes a new connection.
QCoro::Task<std::shared_ptr<DatabaseConnection>> describe(QString)
{
    co_return std::make_shared<DescriptionOnlyConnection>();
}

struct Editor {
    Editor()
        : store(TableIdentifier{QStringLiteral("public"), QStringLiteral("wide")}, QStringLiteral("db"),
                std::make_shared<PostgresSQLDialect>(), describe, {})
        , view(
              nullptr, &store, QUuid::createUuid(), [] {}, [] {}, AppSeams{})
    {
        // The fixed size decides how many rows fit on screen, which the check of rows 0 and 15
        // relies on.
        view.resize(1200, 800);
    }

    // Shows the editor and returns the GUI thread's time from the description's arrival to the
    // sections laid out, in seconds.
    double load()
    {
        QElapsedTimer timer;
        // Connected before the view is shown, so the signal cannot be missed. The clock starts
        // here and leaves out the wait for the description.
        QObject::connect(&store, &StructureEditorStore::infoChanged, &store, [&] { timer.start(); });
        view.show();
        while (store.phase() != StructureEditorStore::Phase::loaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(); // layout requests
        // Lays out now instead of when the event loop gets to it, so the work falls inside the
        // measured time.
        view.layout()->activate();
        view.grab(); // the first frame, which makes the rows on screen
        // Making rows during the first frame can post more layout requests; they are delivered
        // here, and the second frame is drawn with their result.
        QCoreApplication::sendPostedEvents();
        view.grab();
        // Nanoseconds to the seconds that SetIterationTime expects: 250,000,000 becomes 0.25.
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // Declared before the view, which holds a pointer to it: the store is built first and
    // destroyed last.
    StructureEditorStore store;
    StructureTabView view;
};

void BM_StructureSections1600Columns(benchmark::State &state)
{
    for (auto _ : state) {
        // A new editor per iteration, since the first load is what is measured. Building and
        // destroying it stay outside the manual time.
        Editor editor;
        state.SetIterationTime(editor.load());
        const StructureColumnsSection *columns = editor.view.columnsSection();
        // Guards the meaning of the number: if the last row, 1599, had its fields too, the time
        // would include building rows nobody sees.
        if (!columns->row(0)->isBuilt() || !columns->row(15)->isBuilt() || columns->row(1599)->isBuilt())
            state.SkipWithError("the rows on screen, and only those, should have their fields");
    }
}
BENCHMARK(BM_StructureSections1600Columns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_StructureColumnNameKeystroke1600(benchmark::State &state)
{
    Editor editor;
    // Loaded once before the loop, and the returned time is dropped, so loading does not count
    // towards the keystrokes.
    editor.load();
    QLineEdit *field = editor.view.columnsSection()->row(800)->nameField();
    field->setFocus();
    for (auto _ : state) {
        // The deletion undoes the character, so every iteration starts from the same text and the
        // name does not grow with the number of iterations.
        QTest::keyClick(field, Qt::Key_X);
        QTest::keyClick(field, Qt::Key_Backspace);
    }
    // Compares with the name that wideTable() gave column 800; a pair of keys that did not cancel
    // out would fail the run.
    if (field->text() != QStringLiteral("column_800"))
        state.SkipWithError("the keystrokes did not reach the draft");
}
// One reported time covers both keys, the character and its deletion.
BENCHMARK(BM_StructureColumnNameKeystroke1600)->Unit(benchmark::kMillisecond);

} // namespace
