// The CSV import wizard over a real import store: its steps, the production question and runs.
#include "SheetServerFixture.h"

#include "app/importexport/ColumnMappingModel.h"
#include "app/importexport/ImportFileStep.h"
#include "app/importexport/ImportMappingStep.h"
#include "app/importexport/ImportPreviewModel.h"
#include "app/importexport/ImportPreviewStep.h"
#include "app/importexport/ImportTargetStep.h"
#include "app/importexport/ImportWizardSheet.h"
#include "app/kit/BusyIndicator.h"
#include "app/importexport/NewTableColumnsModel.h"
#include "core/models/DBError.h"
#include "core/workspace/ImportStore.h"
#include "support/LibpqConnection.h"
#include "support/TestFiles.h"
#include "support/app/AccessibleToggle.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QAbstractButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

bool shows(const QWidget &sheet, const QString &text)
{
    for (const QLabel *label : sheet.findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisibleTo(&sheet))
            return true;
    }
    return false;
}

QStringList footer(const ImportWizardSheet &sheet)
{
    QStringList texts;
    for (const char *text : {"Back", "Cancel", "Next", "Import", "Done", "Close", "Try Again"}) {
        if (sheet.button(QString::fromLatin1(text)))
            texts.append(QString::fromLatin1(text));
    }
    return texts;
}

QAbstractButton *segment(const QWidget &step, const QString &text)
{
    for (QAbstractButton *candidate : step.findChildren<QAbstractButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> unreachable()
{
    throw DBError(DBError::Stage::Network, QStringLiteral("no server in this test"));
    co_return std::shared_ptr<DatabaseConnection>();
}

class ImportWizardSheetTest : public SheetServerTest
{
protected:
    // A store as the object browser makes one: the workspace is told of every import.
    std::unique_ptr<ImportStore> storeFor(ConnectionWorkspace &workspace, ConnectionSupplier supplier = {}) const
    {
        auto store = std::make_unique<ImportStore>(dialect, supplier ? std::move(supplier) : supplierOf(connection));
        store->onImported = [workspace = QPointer(&workspace)](const TableIdentifier &table, ImportTargetMode mode) {
            if (workspace)
                workspace->didImport(table, mode == ImportTargetMode::CreateTable);
        };
        return store;
    }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        writeAll(path(name), bytes);
        return path(name);
    }

    void chooseFile(ImportWizardSheet &sheet, ImportStore &store, const QString &file)
    {
        seams.fileChooser->answers.push_back(file);
        click(sheet.fileStep()->chooseButton());
        ASSERT_TRUE(waitUntil([&] { return !store.isLoadingSample(); }));
    }

    static bool settle(const ImportStore &store)
    {
        return waitUntil([&] { return store.phase().kind() != ImportStore::Phase::Kind::Running; });
    }
};

} // namespace

// The format controls show once the sample has columns; the delimiter and the header switch
// parse the sample again at once; a file without columns keeps Next disabled.
TEST(ImportWizardFileStepTest, FormatFollowsTheSample)
{
    QTemporaryDir folder;
    writeAll(folder.filePath(QStringLiteral("people.csv")), "id,name,note\n1,Ann,\n2,Bob,hi\n");
    writeAll(folder.filePath(QStringLiteral("empty.csv")), "");
    ImportStore store(std::make_shared<PostgresSQLDialect>(), unreachable);
    RecordingSeams seams;
    ImportWizardSheet sheet(
        nullptr, &store, [] {}, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    ImportFileStep *step = sheet.fileStep();
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Import CSV"));
    EXPECT_EQ(step->chooseButton()->text(), QStringLiteral("Choose File\u2026"));
    EXPECT_EQ(step->headerToggle()->text(), QStringLiteral("First row is a header"));
    EXPECT_TRUE(shows(sheet, QStringLiteral("no file selected")));
    EXPECT_FALSE(step->delimiter()->isVisible());
    EXPECT_EQ(footer(sheet), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Next")}));
    EXPECT_FALSE(sheet.button(QStringLiteral("Next"))->isEnabled());

    seams.fileChooser->answers.push_back(folder.filePath(QStringLiteral("people.csv")));
    QTest::mouseClick(step->chooseButton(), Qt::LeftButton);
    ASSERT_EQ(seams.fileChooser->requests.size(), 1);
    EXPECT_EQ(seams.fileChooser->requests.first().mode, FileChooserRequest::Mode::OpenFile);
    ASSERT_TRUE(waitUntil([&] { return !store.headers().isEmpty(); }));
    EXPECT_TRUE(shows(sheet, QStringLiteral("people.csv")));
    EXPECT_TRUE(step->delimiter()->isVisible());
    EXPECT_EQ(step->delimiter()->currentText(), QStringLiteral("Comma (,)"));
    EXPECT_TRUE(step->headerToggle()->isChecked());
    EXPECT_EQ(step->summary()->text(), QStringLiteral("3 columns, 2 sampled rows"));
    EXPECT_TRUE(sheet.button(QStringLiteral("Next"))->isEnabled());
    saveSheetScreenshots(&sheet, QStringLiteral("import-wizard-file"));

    step->delimiter()->setCurrentIndex(step->delimiter()->findText(QStringLiteral("Semicolon (;)")));
    Q_EMIT step->delimiter()->activated(step->delimiter()->currentIndex());
    EXPECT_EQ(store.delimiter(), QStringLiteral(";"));
    EXPECT_TRUE(store.hasHeaderRow());
    EXPECT_EQ(step->summary()->text(), QStringLiteral("1 columns, 2 sampled rows"));
    step->delimiter()->setCurrentIndex(step->delimiter()->findText(QStringLiteral("Comma (,)")));
    Q_EMIT step->delimiter()->activated(step->delimiter()->currentIndex());
    tick(step->headerToggle());
    EXPECT_FALSE(store.hasHeaderRow());
    EXPECT_EQ(store.delimiter(), QStringLiteral(","));
    EXPECT_EQ(step->summary()->text(), QStringLiteral("3 columns, 3 sampled rows"));

    seams.fileChooser->answers.push_back(folder.filePath(QStringLiteral("empty.csv")));
    QTest::mouseClick(step->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !store.isLoadingSample(); }));
    EXPECT_FALSE(step->delimiter()->isVisible());
    EXPECT_FALSE(step->headerToggle()->isVisible());
    EXPECT_FALSE(sheet.button(QStringLiteral("Next"))->isEnabled());
    // Escape answers nothing.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
}

TEST(ImportWizardFileStepTest, SwitchesToggledByAssistiveTechnologyWriteTheStore)
{
    QTemporaryDir folder;
    writeAll(folder.filePath(QStringLiteral("people.csv")), "id,name,note\n1,Ann,\n2,Bob,hi\n");
    ImportStore store(std::make_shared<PostgresSQLDialect>(), unreachable);
    RecordingSeams seams;
    ImportWizardSheet sheet(
        nullptr, &store, [] {}, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    seams.fileChooser->answers.push_back(folder.filePath(QStringLiteral("people.csv")));
    QTest::mouseClick(sheet.fileStep()->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !store.headers().isEmpty(); }));

    ASSERT_TRUE(toggleAccessibly(sheet.fileStep()->headerToggle()));
    EXPECT_FALSE(store.hasHeaderRow());
    EXPECT_EQ(sheet.fileStep()->summary()->text(), QStringLiteral("3 columns, 3 sampled rows"));

    ASSERT_TRUE(toggleAccessibly(segment(*sheet.targetStep(), QStringLiteral("New table"))));
    EXPECT_EQ(store.mode(), ImportTargetMode::CreateTable);
}

// The bar is determinate only with a file size of at least 1 and never passes it.
TEST(ImportWizardFileStepTest, ProgressBar)
{
    using Bar = ImportPreviewStep::Bar;
    EXPECT_EQ(ImportPreviewStep::bar(ImportProgress{5, 100, std::nullopt}), std::nullopt);
    EXPECT_EQ(ImportPreviewStep::bar(ImportProgress{0, 0, 0}), std::nullopt);
    EXPECT_EQ(ImportPreviewStep::bar(ImportProgress{5, 40, 100}), (Bar{40, 100}));
    EXPECT_EQ(ImportPreviewStep::bar(ImportProgress{5, 140, 100}), (Bar{100, 100}));
}

// Into an existing table on a production connection: the menu offers tables only, a table whose
// description fails shows the error, a byte-order mark does not spoil the mapping, the preview
// cuts and marks its cells, and every run asks first.
TEST_F(ImportWizardSheetTest, ExistingTableOnProduction)
{
    run(QStringLiteral("CREATE TABLE %T(people) (id int PRIMARY KEY, name text, note text)"));
    run(QStringLiteral("CREATE TABLE %T(gone) (id int)"));
    run(QStringLiteral("CREATE VIEW %T(seen) AS SELECT 1 AS one"));
    const auto workspace = loadedWorkspace(EnvironmentTag::Production);
    run(QStringLiteral("DROP TABLE %T(gone)"));
    const auto store = storeFor(*workspace);
    store->selectExistingTable(table(QStringLiteral("people")));
    ImportWizardSheet sheet(workspace.get(), store.get(), onClose, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    // Both models stay consistent through every step, the import's end included.
    ColumnMappingModel *mappings = sheet.mappingStep()->model();
    QAbstractItemModelTester mappingTester(mappings, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester previewTester(sheet.previewStep()->model(),
                                           QAbstractItemModelTester::FailureReportingMode::Fatal);

    const QByteArray longName(100, 'x');
    chooseFile(sheet, *store,
               writeFile(QStringLiteral("people.csv"), "\xEF\xBB\xBFid,name,note\n1,,n1\n2," + longName + ",n2\n"));
    click(sheet.button(QStringLiteral("Next")));
    ASSERT_EQ(store->step(), ImportStore::Step::Target);
    EXPECT_EQ(footer(sheet), (QStringList{QStringLiteral("Back"), QStringLiteral("Cancel"), QStringLiteral("Next")}));
    ImportTargetStep *target = sheet.targetStep();
    QStringList offered;
    for (const QAction *action : target->tableMenu()->actions()) {
        if (action->text().startsWith(schema + QLatin1Char('.')))
            offered.append(action->text().mid(schema.size() + 1));
    }
    EXPECT_EQ(offered, (QStringList{QStringLiteral("gone"), QStringLiteral("people")}));

    // A table that is no longer there: its error in red, no spinner, Next disabled.
    for (QAction *action : target->tableMenu()->actions()) {
        if (action->text() == table(QStringLiteral("gone")).displayName())
            action->trigger();
    }
    // The spinner shows while the description loads (unless its failure came back at once).
    EXPECT_TRUE(target->loadingIndicator()->isSpinning() || store->targetError());
    ASSERT_TRUE(waitUntil([&] { return store->targetError().has_value(); }));
    EXPECT_FALSE(target->loadingIndicator()->isVisibleTo(&sheet));
    EXPECT_FALSE(target->loadingIndicator()->isSpinning());
    EXPECT_TRUE(shows(sheet, *store->targetError()));
    EXPECT_FALSE(sheet.button(QStringLiteral("Next"))->isEnabled());
    saveSheetScreenshots(&sheet, QStringLiteral("import-wizard-target-error"));

    for (QAction *action : target->tableMenu()->actions()) {
        if (action->text() == table(QStringLiteral("people")).displayName())
            action->trigger();
    }
    ASSERT_TRUE(waitUntil([&] { return store->targetInfo().has_value(); }));
    EXPECT_EQ(target->tableButton()->text(), table(QStringLiteral("people")).displayName());
    click(segment(*target, QStringLiteral("Truncate, then load")));
    EXPECT_EQ(store->mode(), ImportTargetMode::TruncateThenLoad);
    EXPECT_TRUE(shows(sheet, QStringLiteral("Emptied and loaded in ONE transaction \u2014 a failed import restores "
                                            "the table.")));
    saveSheetScreenshots(&sheet, QStringLiteral("import-wizard-target"));

    click(sheet.button(QStringLiteral("Next")));
    ASSERT_EQ(store->step(), ImportStore::Step::Mapping);
    EXPECT_TRUE(shows(sheet, QStringLiteral("Map CSV columns to ") + table(QStringLiteral("people")).displayName()
                                 + QStringLiteral(" \u2014 unmapped columns are skipped.")));
    ASSERT_EQ(mappings->rowCount(), 3);
    // The first header lost its byte-order mark, so it maps like the others.
    EXPECT_EQ(mappings->index(0, 0).data().toString(), QStringLiteral("id"));
    EXPECT_EQ(mappings->index(0, 1).data().toString(), QStringLiteral("id"));
    auto *notePicker = qobject_cast<QComboBox *>(
        sheet.mappingStep()->view()->indexWidget(mappings->index(2, ColumnMappingModel::TargetColumn)));
    ASSERT_TRUE(notePicker);
    EXPECT_EQ(notePicker->currentText(), QStringLiteral("note"));
    notePicker->setCurrentIndex(notePicker->findText(QStringLiteral("Skip")));
    Q_EMIT notePicker->activated(notePicker->currentIndex());
    EXPECT_EQ(store->mappings().at(2).targetColumn, std::nullopt);
    saveSheetScreenshots(&sheet, QStringLiteral("import-wizard-mapping"));

    click(sheet.button(QStringLiteral("Next")));
    ASSERT_EQ(store->step(), ImportStore::Step::Preview);
    EXPECT_TRUE(shows(sheet, QStringLiteral("Preview \u2014 first 20 parsed rows:")));
    EXPECT_EQ(footer(sheet), (QStringList{QStringLiteral("Back"), QStringLiteral("Cancel"), QStringLiteral("Import")}));
    ImportPreviewModel *preview = sheet.previewStep()->model();
    ASSERT_EQ(preview->columnCount(), 2);
    EXPECT_EQ(preview->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("name"));
    EXPECT_EQ(preview->index(0, 1).data().toString(), QStringLiteral("NULL"));
    EXPECT_TRUE(preview->index(0, 1).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(preview->index(1, 1).data().toString(), QString(80, QLatin1Char('x')));
    saveSheetScreenshots(&sheet, QStringLiteral("import-wizard-preview"));

    // Cancel in the question starts nothing.
    seams.alertAsker->answers.push_back(1);
    click(sheet.button(QStringLiteral("Import")));
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    const AlertQuestion &question = seams.alertAsker->questions.first();
    EXPECT_EQ(question.title, QStringLiteral("Import into a production database?"));
    EXPECT_EQ(question.text, QStringLiteral("This connection is tagged Production. people.csv will be imported into ")
                                 + table(QStringLiteral("people")).displayName() + QLatin1Char('.'));
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.buttons[0].text, QStringLiteral("Import"));
    EXPECT_EQ(question.buttons[1].text, QStringLiteral("Cancel"));
    EXPECT_EQ(store->phase(), ImportStore::Phase::configuring());

    seams.alertAsker->answers.push_back(0);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(seams.alertAsker->questions.size(), 2);
    ASSERT_TRUE(settle(*store));
    ASSERT_EQ(store->phase(), ImportStore::Phase::finished(2));
    EXPECT_TRUE(shows(sheet, QStringLiteral("Imported 2 row(s) into ") + table(QStringLiteral("people")).displayName()
                                 + QLatin1Char('.')));
    EXPECT_FALSE(sheet.previewStep()->table()->isVisibleTo(&sheet));
    EXPECT_EQ(footer(sheet), QStringList{QStringLiteral("Done")});
    EXPECT_EQ(scalar(connection, expandTables(QStringLiteral("SELECT count(*) FROM %T(people) WHERE name IS NULL "
                                                             "AND note IS NULL")))
                  .displayString(),
              QStringLiteral("1"));
    saveSheetScreenshots(&sheet, QStringLiteral("import-wizard-finished"));
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(closes, 1);
}

// A new table: no mapping step either way; a bad row shows the core's error and creates nothing;
// Try Again runs again; Cancel during a run keeps the wizard; a fixed column type then imports,
// and the catalog shows the new table.
TEST_F(ImportWizardSheetTest, NewTableWithABadRow)
{
    const auto workspace = loadedWorkspace();
    // A run gets its connection once the gate is open; it is open but for the cancelled run.
    const auto runGate = std::make_shared<SharedOutcome<void>>();
    runGate->resolve();
    const auto store = storeFor(*workspace,
                                [connection = connection, runGate] { return handOverAfter(*runGate, connection); });
    ImportWizardSheet sheet(workspace.get(), store.get(), onClose, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    QAbstractItemModelTester previewTester(sheet.previewStep()->model(),
                                           QAbstractItemModelTester::FailureReportingMode::Fatal);
    chooseFile(sheet, *store, writeFile(QStringLiteral("scores.csv"), "player,score\nann,1\nbob,x\n"));
    click(sheet.button(QStringLiteral("Next")));
    click(segment(*sheet.targetStep(), QStringLiteral("New table")));
    ASSERT_EQ(store->mode(), ImportTargetMode::CreateTable);
    ImportTargetStep *target = sheet.targetStep();
    EXPECT_EQ(target->newTableName()->text(), QStringLiteral("scores"));
    target->newTableSchema()->clear();
    QTest::keyClicks(target->newTableSchema(), schema);
    EXPECT_EQ(store->newTableSchema(), schema);

    QAbstractItemModel *columns = target->columnsView()->model();
    QAbstractItemModelTester tester(columns, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(columns->rowCount(), 2);
    ASSERT_TRUE(
        columns->setData(columns->index(1, NewTableColumnsModel::TypeColumn), QStringLiteral("integer"), Qt::EditRole));
    ASSERT_TRUE(
        columns->setData(columns->index(0, NewTableColumnsModel::PrimaryKeyColumn), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(store->newTableColumns().at(1).typeName, QStringLiteral("integer"));
    EXPECT_TRUE(store->newTableColumns().at(0).isPrimaryKey);
    // A blank name is refused with the draft's reason.
    ASSERT_TRUE(
        columns->setData(columns->index(0, NewTableColumnsModel::NameColumn), QStringLiteral(" "), Qt::EditRole));
    ASSERT_TRUE(store->newTableValidationError());
    EXPECT_TRUE(shows(sheet, *store->newTableValidationError()));
    EXPECT_FALSE(sheet.button(QStringLiteral("Next"))->isEnabled());
    saveSheetScreenshots(&sheet, QStringLiteral("import-wizard-new-table"));
    columns->setData(columns->index(0, NewTableColumnsModel::NameColumn), QStringLiteral("player"), Qt::EditRole);

    click(sheet.button(QStringLiteral("Next")));
    ASSERT_EQ(store->step(), ImportStore::Step::Preview);
    click(sheet.button(QStringLiteral("Import")));
    EXPECT_TRUE(seams.alertAsker->questions.isEmpty());
    ASSERT_TRUE(settle(*store));
    ASSERT_EQ(store->phase().kind(), ImportStore::Phase::Kind::Failed);
    EXPECT_TRUE(shows(sheet, store->phase().message()));
    EXPECT_TRUE(sheet.previewStep()->table()->isVisibleTo(&sheet));
    EXPECT_EQ(footer(sheet), (QStringList{QStringLiteral("Close"), QStringLiteral("Try Again")}));
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT to_regclass($1) IS NULL"),
                     {DBValue::string(qualified(QStringLiteral("scores")))})
                  .displayString(),
              QStringLiteral("true"));
    saveSheetScreenshots(&sheet, QStringLiteral("import-wizard-failed"));

    // Try Again runs again; Cancel during the run keeps the wizard on the preview. The run waits
    // for its connection until Cancel is in: one that got as far as the bad row would end in
    // its failure, which a cancel coming after it does not undo.
    *runGate = SharedOutcome<void>();
    click(sheet.button(QStringLiteral("Try Again")));
    EXPECT_EQ(store->phase(), ImportStore::Phase::running());
    EXPECT_EQ(footer(sheet), QStringList{QStringLiteral("Cancel")});
    saveSheetScreenshots(&sheet, QStringLiteral("import-wizard-running"));
    click(sheet.button(QStringLiteral("Cancel")));
    runGate->resolve();
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ImportStore::Phase::configuring());
    EXPECT_EQ(footer(sheet), (QStringList{QStringLiteral("Back"), QStringLiteral("Cancel"), QStringLiteral("Import")}));
    EXPECT_EQ(closes, 0);

    click(sheet.button(QStringLiteral("Back")));
    ASSERT_EQ(store->step(), ImportStore::Step::Target);
    columns->setData(columns->index(1, NewTableColumnsModel::TypeColumn), QStringLiteral("text"), Qt::EditRole);
    click(sheet.button(QStringLiteral("Next")));
    click(sheet.button(QStringLiteral("Import")));
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ImportStore::Phase::finished(2));
    EXPECT_TRUE(shows(sheet, QStringLiteral("Imported 2 row(s) into new table ") + schema + QStringLiteral(".scores.")));
    EXPECT_TRUE(waitUntil([&] {
        return workspace->catalog()
               && workspace->catalog()->objects(schema).contains(
                   DatabaseObject{DatabaseObjectKind::Table, schema, QStringLiteral("scores"), std::nullopt});
    }));
}

// Long decimals reach a new table digit for digit: the proposed type is numeric where a double
// would round a sampled value, double precision where it holds every one. Past the sample a
// value may not fit the proposal: 5,000 rows of 1.5 make it double precision, and the row a
// double would round stops the import before anything is committed, naming its row, column and
// a type that holds it; with that type every row loads as written.
TEST_F(ImportWizardSheetTest, NewTableKeepsEveryDigitOfLongDecimals)
{
    const auto workspace = loadedWorkspace();
    // The wizard over a file, on its new-table step, with the proposed column types.
    const auto proposeNewTable = [&](ImportWizardSheet &sheet, ImportStore &store, const QString &file) {
        sheet.show();
        chooseFile(sheet, store, file);
        click(sheet.button(QStringLiteral("Next")));
        click(segment(*sheet.targetStep(), QStringLiteral("New table")));
        sheet.targetStep()->newTableSchema()->clear();
        QTest::keyClicks(sheet.targetStep()->newTableSchema(), schema);
        const QAbstractItemModel *columns = sheet.targetStep()->columnsView()->model();
        QStringList types;
        for (int row = 0; row < columns->rowCount(); ++row)
            types.append(columns->index(row, NewTableColumnsModel::TypeColumn).data().toString());
        return types;
    };
    const auto runImport = [&](ImportWizardSheet &sheet, ImportStore &store) {
        click(sheet.button(QStringLiteral("Next")));
        click(sheet.button(QStringLiteral("Import")));
        EXPECT_TRUE(settle(store));
    };

    {
        const auto store = storeFor(*workspace);
        ImportWizardSheet sheet(workspace.get(), store.get(), onClose, AppFonts::defaultFonts(), seams.seams());
        EXPECT_EQ(proposeNewTable(sheet, *store,
                                  writeFile(QStringLiteral("ledger.csv"),
                                            "amount,rate\n1234567890.0123456789,0.5\n9999999999.9999999999,1.25\n")),
                  (QStringList{QStringLiteral("numeric"), QStringLiteral("double precision")}));
        runImport(sheet, *store);
        ASSERT_EQ(store->phase(), ImportStore::Phase::finished(2)) << store->phase().message().toStdString();
        EXPECT_EQ(scalar(connection, expandTables(QStringLiteral("SELECT string_agg(amount || ' ' || rate, ', ' "
                                                                 "ORDER BY amount) FROM %T(ledger)")))
                      .displayString(),
                  QStringLiteral("1234567890.0123456789 0.5, 9999999999.9999999999 1.25"));
    }

    QByteArray csv = "reading\n";
    for (int i = 0; i < 5000; ++i)
        csv += "1.5\n";
    csv += "12345678901234567890.12\n";
    const QString readings = writeFile(QStringLiteral("readings.csv"), csv);
    {
        const auto store = storeFor(*workspace);
        ImportWizardSheet sheet(workspace.get(), store.get(), onClose, AppFonts::defaultFonts(), seams.seams());
        EXPECT_EQ(proposeNewTable(sheet, *store, readings), QStringList{QStringLiteral("double precision")});
        runImport(sheet, *store);
        const QString message = QStringLiteral("row 5001, column “reading”: \"12345678901234567890.12\" would become "
                                               "1.2345678901234567e+19 as double precision; numeric would hold it");
        EXPECT_EQ(store->phase(), ImportStore::Phase::failed(message));
        EXPECT_TRUE(shows(sheet, message));
        EXPECT_EQ(scalar(connection, QStringLiteral("SELECT to_regclass($1) IS NULL"),
                         {DBValue::string(qualified(QStringLiteral("readings")))})
                      .displayString(),
                  QStringLiteral("true"));
    }
    {
        const auto store = storeFor(*workspace);
        ImportWizardSheet sheet(workspace.get(), store.get(), onClose, AppFonts::defaultFonts(), seams.seams());
        proposeNewTable(sheet, *store, readings);
        QAbstractItemModel *columns = sheet.targetStep()->columnsView()->model();
        ASSERT_TRUE(columns->setData(columns->index(0, NewTableColumnsModel::TypeColumn), QStringLiteral("numeric"),
                                     Qt::EditRole));
        runImport(sheet, *store);
        ASSERT_EQ(store->phase(), ImportStore::Phase::finished(5001)) << store->phase().message().toStdString();
        EXPECT_EQ(scalar(connection, expandTables(QStringLiteral("SELECT string_agg(DISTINCT reading::text, ' ') "
                                                                 "FROM %T(readings)")))
                      .displayString(),
                  QStringLiteral("1.5 12345678901234567890.12"));
    }
}

namespace {

// "id,v" and rows 1 … count: with 200 rows to a batch, 450 rows go in batches of 200, 200 and 50.
QByteArray numberedRows(int count)
{
    QByteArray csv = "id,v\n";
    for (int id = 1; id <= count; ++id)
        csv += QByteArray::number(id) + ",v" + QByteArray::number(id) + "\n";
    return csv;
}

// The wizard over a store, as the object browser opens it.
struct OpenWizard {
    std::unique_ptr<ImportStore> store;
    std::unique_ptr<ImportWizardSheet> sheet;
    QStringList counters; // what the running counter said, each change once
};

} // namespace

class ImportWizardRunTest : public ImportWizardSheetTest
{
protected:
    void SetUp() override
    {
        ImportWizardSheetTest::SetUp();
        if (serverReady())
            observer = session();
    }

    // A plain libpq session of its own on the cluster of `connection`.
    LibpqConnection session() const
    {
        return connectLibpqAs(pg, pg.tlsPort, "require", pg.user, pg.password, pg.database);
    }

    // The wizard on its preview of `file`, for the table "t": an existing one (described) or, in
    // CreateTable mode, a new one of that name in the test's schema.
    std::unique_ptr<OpenWizard> previewOf(ConnectionWorkspace &workspace, const QString &file, ImportTargetMode mode,
                                          ConnectionSupplier supplier = {})
    {
        auto wizard = std::make_unique<OpenWizard>();
        wizard->store = storeFor(workspace, std::move(supplier));
        ImportStore &store = *wizard->store;
        if (mode != ImportTargetMode::CreateTable) {
            store.selectExistingTable(table(QStringLiteral("t")));
            EXPECT_TRUE(waitUntil([&] { return store.targetInfo() || store.targetError(); }));
        }
        wizard->sheet = std::make_unique<ImportWizardSheet>(&workspace, &store, onClose, AppFonts::defaultFonts(),
                                                            seams.seams());
        wizard->sheet->show();
        chooseFile(*wizard->sheet, store, file);
        store.setMode(mode);
        if (mode == ImportTargetMode::CreateTable) {
            store.setNewTableSchema(schema);
            store.setNewTableName(QStringLiteral("t"));
        }
        while (store.step() != ImportStore::Step::Preview && store.canContinue())
            click(wizard->sheet->button(QStringLiteral("Next")));
        EXPECT_EQ(store.step(), ImportStore::Step::Preview);
        QObject::connect(&store, &ImportStore::progressChanged, wizard->sheet.get(), [raw = wizard.get()] {
            const QString text = raw->sheet->previewStep()->progressText();
            if (raw->counters.isEmpty() || raw->counters.last() != text)
                raw->counters.append(text);
        });
        return wizard;
    }

    // Clicks Import and waits until the run has started.
    void startImport(OpenWizard &wizard)
    {
        click(wizard.sheet->button(QStringLiteral("Import")));
        ASSERT_TRUE(waitUntil([&] { return wizard.store->phase().kind() != ImportStore::Phase::Kind::Configuring; }));
    }

    // What a session of its own sees, without the event loop: one value as text, "NULL" for
    // NULL, none when there is no row; "%T(name)" stands for a table of the schema.
    std::optional<std::string> observe(const QString &sql) const
    {
        LibpqResult result(PQexec(observer.get(), expandTables(sql).toUtf8().constData()));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            ADD_FAILURE() << sql.toStdString() << ": " << PQerrorMessage(observer.get());
            return std::nullopt;
        }
        if (PQntuples(result.get()) == 0)
            return std::nullopt;
        return PQgetisnull(result.get(), 0, 0) ? "NULL" : PQgetvalue(result.get(), 0, 0);
    }

    std::string count(const QString &name) const
    {
        return observe(QStringLiteral("SELECT count(*) FROM %T(") + name + QLatin1Char(')')).value_or("<none>");
    }

    // Whether the server still has the backend `pid`.
    bool backendLives(const std::string &pid) const
    {
        return observe(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = ") + QString::fromStdString(pid))
            .has_value();
    }

    // The first backend of the condition on pg_stat_activity, once there is one.
    std::string backendWhere(const QString &condition) const
    {
        std::optional<std::string> pid;
        EXPECT_TRUE(waitUntil([&] {
            pid = observe(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND ")
                          + condition);
            return pid.has_value();
        }));
        return pid.value_or("0");
    }

    // Runs statements on `session`, failing the test when they fail.
    static void exec(PGconn *session, const QString &sql)
    {
        LibpqResult result(PQexec(session, sql.toUtf8().constData()));
        EXPECT_TRUE(PQresultStatus(result.get()) == PGRES_COMMAND_OK || PQresultStatus(result.get()) == PGRES_TUPLES_OK)
            << PQerrorMessage(session);
    }

    LibpqConnection observer;
};

// What the wizard says an import stored, and what its counter says on the way, is what the
// server reported it stored; where that is not the rows read, it says both and why they may
// differ; a rule that replaces the table's inserts is named and its count never taken for
// rows of the table; an error names rows as the file numbers them. Per case, the table "t" is
// made by `setup` (with "log" beside it) and the server's counts are compared with `held`;
// another session may change "t" in a transaction it commits while the import waits for the lock.
TEST_F(ImportWizardRunTest, SaysWhatTheServerStored)
{
    const auto workspace = loadedWorkspace();
    const QString file = writeFile(QStringLiteral("rows.csv"), numberedRows(450));
    const LibpqConnection other = session();
    const QString t = table(QStringLiteral("t")).displayName();
    const QString skipped = QStringLiteral(": the table's triggers or rules skipped or redirected the others.");
    const QString plain = QStringLiteral("CREATE TABLE %T(t) (id int, v text)");
    const QString log = QStringLiteral("CREATE TABLE %T(log) (id int, v text)");
    // A BEFORE trigger that returns NULL for every third row.
    const QStringList
        skipThirds{QStringLiteral("CREATE OR REPLACE FUNCTION %T(skip_thirds)() RETURNS trigger LANGUAGE plpgsql AS "
                                  "$$BEGIN IF NEW.id % 3 = 0 THEN RETURN NULL; END IF; RETURN NEW; END$$"),
                   QStringLiteral(
                       "CREATE TRIGGER skip BEFORE INSERT ON %T(t) FOR EACH ROW EXECUTE FUNCTION %T(skip_thirds)()")};
    const QStringList counted{QStringLiteral("200 rows imported"), QStringLiteral("400 rows imported"),
                              QStringLiteral("450 rows imported")};
    const QStringList thirdsSkipped{QStringLiteral("134 rows imported of 200 read"),
                                    QStringLiteral("267 rows imported of 400 read"),
                                    QStringLiteral("300 rows imported of 450 read")};
    const auto replaced = [&](int reported) {
        return QStringLiteral("Read 450 row(s); a rule on %1 replaces its inserts, and the server reported %2 row(s) "
                              "inserted by the rule, not necessarily into %1.")
            .arg(t)
            .arg(reported);
    };
    struct Case {
        const char *name;
        QStringList setup;
        ImportTargetMode mode;
        QStringList counters;
        QString said;
        std::string held;        // rows in t, and in log where there is one
        QString screenshot = {}; // the name the wizard's outcome is kept under, if any
        QString meanwhile = {};  // what another session has begun and commits once the import waits
    };
    const QList<Case> cases{
        {"plain table",
         {plain},
         ImportTargetMode::Append,
         counted,
         QStringLiteral("Imported 450 row(s) into ") + t + '.',
         "450"},
        {"new table",
         {},
         ImportTargetMode::CreateTable,
         counted,
         QStringLiteral("Imported 450 row(s) into new table ") + schema + QStringLiteral(".t."),
         "450"},
        {"trigger skipping every third row, across batches", QStringList{plain} + skipThirds, ImportTargetMode::Append,
         thirdsSkipped, QStringLiteral("Imported 300 of the 450 row(s) read into ") + t + skipped, "300",
         QStringLiteral("import-wizard-finished-skipped")},
        {"trigger sending every row to another table",
         {plain, log,
          QStringLiteral("CREATE OR REPLACE FUNCTION %T(to_log)() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$BEGIN INSERT INTO %T(log) VALUES (NEW.*); RETURN NULL; END$$"),
          QStringLiteral("CREATE TRIGGER away BEFORE INSERT ON %T(t) FOR EACH ROW EXECUTE FUNCTION %T(to_log)()")},
         ImportTargetMode::Append,
         {QStringLiteral("0 rows imported of 200 read"), QStringLiteral("0 rows imported of 400 read"),
          QStringLiteral("0 rows imported of 450 read")},
         QStringLiteral("Imported 0 of the 450 row(s) read into ") + t + skipped,
         "0 450"},
        {"trigger inserting a second row for each",
         {plain,
          QStringLiteral("CREATE OR REPLACE FUNCTION %T(twice)() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$BEGIN IF NEW.v <> 'copy' THEN INSERT INTO %T(t) VALUES (NEW.id, 'copy'); END IF; "
                         "RETURN NULL; END$$"),
          QStringLiteral("CREATE TRIGGER twice AFTER INSERT ON %T(t) FOR EACH ROW EXECUTE FUNCTION %T(twice)()")},
         ImportTargetMode::Append,
         counted,
         QStringLiteral("Imported 450 row(s) into ") + t + '.',
         "900"},
        {"rule DO INSTEAD NOTHING",
         {plain, QStringLiteral("CREATE RULE nothing AS ON INSERT TO %T(t) DO INSTEAD NOTHING")},
         ImportTargetMode::Append,
         {QStringLiteral("200 rows read; the table's rule reported 0 inserted"),
          QStringLiteral("400 rows read; the table's rule reported 0 inserted"),
          QStringLiteral("450 rows read; the table's rule reported 0 inserted")},
         replaced(0),
         "0"},
        {"rule DO INSTEAD INSERT into another table, truncating first",
         {plain, log, QStringLiteral("INSERT INTO %T(t) VALUES (0, 'before')"),
          QStringLiteral("CREATE RULE away AS ON INSERT TO %T(t) DO INSTEAD INSERT INTO %T(log) VALUES (NEW.*)")},
         ImportTargetMode::TruncateThenLoad,
         {QStringLiteral("200 rows read; the table's rule reported 200 inserted"),
          QStringLiteral("400 rows read; the table's rule reported 400 inserted"),
          QStringLiteral("450 rows read; the table's rule reported 450 inserted")},
         replaced(450),
         "0 450"},
        {"rule DO INSTEAD INSERT of two rows into another table for each",
         {plain, log,
          QStringLiteral("CREATE RULE away AS ON INSERT TO %T(t) DO INSTEAD INSERT INTO %T(log) "
                         "SELECT NEW.id, NEW.v FROM generate_series(1, 2)")},
         ImportTargetMode::Append,
         {QStringLiteral("200 rows read; the table's rule reported 400 inserted"),
          QStringLiteral("400 rows read; the table's rule reported 800 inserted"),
          QStringLiteral("450 rows read; the table's rule reported 900 inserted")},
         replaced(900),
         "0 900",
         QStringLiteral("import-wizard-finished-rule")},
        {"rule DO INSTEAD INSERT into another table, made while the import waits for the table",
         {plain, log},
         ImportTargetMode::Append,
         {QStringLiteral("200 rows read; the table's rule reported 200 inserted"),
          QStringLiteral("400 rows read; the table's rule reported 400 inserted"),
          QStringLiteral("450 rows read; the table's rule reported 450 inserted")},
         replaced(450),
         "0 450",
         {},
         QStringLiteral("CREATE RULE away AS ON INSERT TO %T(t) DO INSTEAD INSERT INTO %T(log) VALUES (NEW.*)")},
        {"rule DO ALSO INSERT into another table",
         {plain, log,
          QStringLiteral("CREATE RULE also AS ON INSERT TO %T(t) DO ALSO INSERT INTO %T(log) VALUES (NEW.*)")},
         ImportTargetMode::Append,
         counted,
         QStringLiteral("Imported 450 row(s) into ") + t + '.',
         "450 450"},
        {"conditional DO INSTEAD rule for every third row",
         {plain, log,
          QStringLiteral("CREATE RULE thirds AS ON INSERT TO %T(t) WHERE NEW.id % 3 = 0 DO INSTEAD "
                         "INSERT INTO %T(log) VALUES (NEW.*)")},
         ImportTargetMode::Append,
         thirdsSkipped,
         QStringLiteral("Imported 300 of the 450 row(s) read into ") + t + skipped,
         "300 150"},
        {"disabled DO INSTEAD NOTHING rule",
         {plain, QStringLiteral("CREATE RULE nothing AS ON INSERT TO %T(t) DO INSTEAD NOTHING"),
          QStringLiteral("ALTER TABLE %T(t) DISABLE RULE nothing")},
         ImportTargetMode::Append,
         counted,
         QStringLiteral("Imported 450 row(s) into ") + t + '.',
         "450"},
        {"partitioned table",
         {QStringLiteral("CREATE TABLE %T(t) (id int, v text) PARTITION BY RANGE (id)"),
          QStringLiteral("CREATE TABLE %T(low) PARTITION OF %T(t) FOR VALUES FROM (MINVALUE) TO (300)"),
          QStringLiteral("CREATE TABLE %T(high) PARTITION OF %T(t) FOR VALUES FROM (300) TO (MAXVALUE)")},
         ImportTargetMode::Append,
         counted,
         QStringLiteral("Imported 450 row(s) into ") + t + '.',
         "450"},
        {"row security that lets every row in",
         {plain, QStringLiteral("ALTER TABLE %T(t) ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY"),
          QStringLiteral("CREATE POLICY add ON %T(t) FOR INSERT WITH CHECK (id > 0)"),
          QStringLiteral("CREATE POLICY look ON %T(t) FOR SELECT USING (true)")},
         ImportTargetMode::Append,
         counted,
         QStringLiteral("Imported 450 row(s) into ") + t + '.',
         "450"},
        // The failing batch is named by the rows of the file, not by what was stored before it.
        {"row security refusing row 421 behind a skipping trigger",
         QStringList{plain} + skipThirds
             + QStringList{QStringLiteral("ALTER TABLE %T(t) ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY"),
                           QStringLiteral("CREATE POLICY add ON %T(t) FOR INSERT WITH CHECK (id <> 421)"),
                           QStringLiteral("CREATE POLICY look ON %T(t) FOR SELECT USING (true)")},
         ImportTargetMode::Append, thirdsSkipped.mid(0, 2),
         QStringLiteral("rows 401\u2013450: SQL error: new row violates row-level security policy for table \"t\""),
         "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("DROP TABLE IF EXISTS %T(t), %T(log) CASCADE"));
        for (const QString &sql : c.setup)
            run(sql);
        if (!c.meanwhile.isEmpty())
            exec(other.get(), QStringLiteral("BEGIN; ") + expandTables(c.meanwhile));
        const auto wizard = previewOf(*workspace, file, c.mode);
        startImport(*wizard);
        if (!c.meanwhile.isEmpty()) {
            backendWhere(QStringLiteral("wait_event_type = 'Lock' AND starts_with(query, ")
                         + dialect->quoteLiteral(QStringLiteral("INSERT INTO ") + qualified(QStringLiteral("t"))) + ')');
            exec(other.get(), QStringLiteral("COMMIT"));
        }
        ASSERT_TRUE(settle(*wizard->store));
        EXPECT_TRUE(shows(*wizard->sheet, c.said))
            << wizard->store->phase().message().toStdString() << " / " << wizard->store->finishedText().toStdString();
        EXPECT_EQ(wizard->counters, c.counters);
        if (!c.screenshot.isEmpty())
            saveSheetScreenshots(wizard->sheet.get(), c.screenshot);
        const bool logged = c.held.find(' ') != std::string::npos;
        EXPECT_EQ(count(QStringLiteral("t")) + (logged ? " " + count(QStringLiteral("log")) : std::string()), c.held);
    }
}

// Cancelled while its statement waits for a lock another session holds, or while it sends its
// rows: the statement is cancelled on the server and the import's session is gone (while the
// lock is still held), nothing is stored, and the wizard says so and offers the run again.
// Cancel twice does no more than once; closing the wizard cancels the same way.
TEST_F(ImportWizardRunTest, ACancelledImportSaysSoAndLeavesNothingRunning)
{
    const auto workspace = loadedWorkspace();
    const QString file = writeFile(QStringLiteral("rows.csv"), numberedRows(450));
    const LibpqConnection holder = session();
    const QString notice = QStringLiteral("Import cancelled: nothing was stored.");
    enum class When { WaitingForALock, Sending };
    enum class How { Cancel, CancelTwice, CloseTheWizard };
    struct Case {
        const char *name;
        ImportTargetMode mode;
        When when;
        How how;
        QString counter;  // what the counter last said
        std::string held; // rows of t afterwards ("NULL": no such table)
    };
    const QList<Case> cases{
        {"append waiting for the table's lock", ImportTargetMode::Append, When::WaitingForALock, How::Cancel,
         QStringLiteral("0 rows imported"), "1"},
        {"truncate waiting for the table's lock", ImportTargetMode::TruncateThenLoad, When::WaitingForALock,
         How::CancelTwice, QStringLiteral("0 rows imported"), "1"},
        {"append waiting for the table's lock, wizard closed", ImportTargetMode::Append, When::WaitingForALock,
         How::CloseTheWizard, QString(), "1"},
        {"append while sending", ImportTargetMode::Append, When::Sending, How::CancelTwice,
         QStringLiteral("200 rows imported"), "1"},
        {"new table while sending", ImportTargetMode::CreateTable, When::Sending, How::Cancel,
         QStringLiteral("200 rows imported"), "NULL"},
        {"new table while sending, wizard closed", ImportTargetMode::CreateTable, When::Sending, How::CloseTheWizard,
         QString(), "NULL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("DROP TABLE IF EXISTS %T(t)"));
        if (c.mode != ImportTargetMode::CreateTable) {
            run(QStringLiteral("CREATE TABLE %T(t) (id int, v text)"));
            run(QStringLiteral("INSERT INTO %T(t) VALUES (0, 'before')"));
        }
        auto wizard = previewOf(*workspace, file, c.mode);
        const auto cancel = [&] {
            if (c.how == How::CloseTheWizard) {
                wizard->sheet->reject();
                return;
            }
            click(wizard->sheet->button(QStringLiteral("Cancel")));
            if (c.how == How::CancelTwice && wizard->sheet->button(QStringLiteral("Cancel")))
                click(wizard->sheet->button(QStringLiteral("Cancel")));
        };
        std::string pid;
        if (c.when == When::WaitingForALock) {
            exec(holder.get(), expandTables(QStringLiteral("BEGIN; LOCK TABLE %T(t) IN ACCESS EXCLUSIVE MODE")));
            startImport(*wizard);
            pid = backendWhere(QStringLiteral("wait_event_type = 'Lock' AND query LIKE ")
                               + dialect->quoteLiteral(QStringLiteral("%") + qualified(QStringLiteral("t")) + '%'));
            cancel();
        } else {
            // At the first report the run waits for the wizard: the INSERTs after it are still to
            // be counted, and COMMIT is still to be sent.
            bool cancelled = false;
            QObject::connect(wizard->store.get(), &ImportStore::progressChanged, wizard->sheet.get(), [&] {
                if (std::exchange(cancelled, true))
                    return;
                pid = backendWhere(
                    QStringLiteral("starts_with(query, ")
                    + dialect->quoteLiteral(QStringLiteral("INSERT INTO ") + qualified(QStringLiteral("t"))) + ')');
                cancel();
            });
            startImport(*wizard);
            ASSERT_TRUE(waitUntil([&] { return cancelled; }));
        }
        // Closed: the wizard and its store go (as the host lets them go); the run goes on alone.
        if (c.how == How::CloseTheWizard)
            wizard.reset();
        // The import's session is gone, also while the lock it waited for is still held.
        EXPECT_TRUE(waitUntil([&] { return !backendLives(pid); })) << pid;
        if (wizard) {
            ASSERT_TRUE(settle(*wizard->store));
            EXPECT_EQ(wizard->store->phase(), ImportStore::Phase::configuring());
            EXPECT_TRUE(shows(*wizard->sheet, notice));
            if (c.how == How::Cancel && c.when == When::WaitingForALock)
                saveSheetScreenshots(wizard->sheet.get(), QStringLiteral("import-wizard-cancelled"));
            EXPECT_EQ(footer(*wizard->sheet),
                      (QStringList{QStringLiteral("Back"), QStringLiteral("Cancel"), QStringLiteral("Import")}));
            EXPECT_EQ(wizard->counters.value(wizard->counters.size() - 1, QStringLiteral("0 rows imported")), c.counter);
        }
        if (c.when == When::WaitingForALock)
            exec(holder.get(), QStringLiteral("ROLLBACK"));
        const bool exists = observe(QStringLiteral("SELECT to_regclass(")
                                    + dialect->quoteLiteral(qualified(QStringLiteral("t"))) + ')')
                            != "NULL";
        EXPECT_EQ(exists ? count(QStringLiteral("t")) : "NULL", c.held);
        // The next run starts without the notice and stores the rows.
        if (c.how == How::Cancel) {
            startImport(*wizard);
            EXPECT_FALSE(shows(*wizard->sheet, notice));
            ASSERT_TRUE(settle(*wizard->store));
            EXPECT_EQ(wizard->store->phase(), ImportStore::Phase::finished(450));
            EXPECT_FALSE(shows(*wizard->sheet, notice));
        }
    }
}

// While the server commits (a deferred trigger waits at COMMIT for a lock another session holds,
// and lets a cancel of that wait pass): a Cancel is too late, the import is committed and said
// so, without a notice. A COMMIT whose answer never came (the client-side time-out ended the wait
// while the server committed all the same, or the session went) is told as not known, never as
// a failure that stored nothing.
TEST_F(ImportWizardRunTest, WhileTheServerCommits)
{
    const auto workspace = loadedWorkspace();
    const QString file = writeFile(QStringLiteral("rows.csv"), numberedRows(450));
    const LibpqConnection holder = session();
    // Its limit also bounds each connect: room for a TLS connect on a loaded machine.
    const auto limited = connectUser(pg, ConnectionTuning{.queryTimeout = 3.0, .maxSessions = 2});
    const qint64 key = scalar(connection, QStringLiteral("SELECT (random() * 1e9)::bigint")).intValue();
    run(QStringLiteral("CREATE TABLE %T(t) (id int, v text)"));
    run(QStringLiteral("CREATE FUNCTION %T(at_commit)() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN IF NEW.id = 1 THEN BEGIN PERFORM pg_advisory_xact_lock(%1); "
                       "EXCEPTION WHEN query_canceled THEN NULL; END; END IF; RETURN NULL; END$$")
            .arg(key));
    run(QStringLiteral("CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON %T(t) DEFERRABLE INITIALLY DEFERRED "
                       "FOR EACH ROW EXECUTE FUNCTION %T(at_commit)()"));
    const QString unknown = QStringLiteral("Whether the rows were stored is not known: the server never answered the "
                                           "COMMIT. Look at what the table holds before importing again.\n");
    enum class Then { Cancel, TimeOut, SessionEnds };
    struct Case {
        const char *name;
        Then then;
        QString said;
        std::string held;
    };
    const QList<Case> cases{
        {"Cancel", Then::Cancel,
         QStringLiteral("Imported 450 row(s) into ") + table(QStringLiteral("t")).displayName() + QLatin1Char('.'),
         "450"},
        {"client-side time-out", Then::TimeOut,
         unknown + QStringLiteral("SQL error: statement timed out after 3 s (client-side limit)"), "450"},
        {"session ended", Then::SessionEnds,
         unknown + QStringLiteral("network error: terminating connection due to administrator command"), "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("TRUNCATE %T(t)"));
        exec(holder.get(), QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key));
        const auto wizard = previewOf(*workspace, file, ImportTargetMode::Append,
                                      c.then == Then::TimeOut ? supplierOf(limited) : ConnectionSupplier());
        startImport(*wizard);
        const std::string pid = backendWhere(
            QStringLiteral("query = 'COMMIT' AND pid IN (SELECT pid FROM pg_locks "
                           "WHERE locktype = 'advisory' AND objid = %1 AND NOT granted)")
                .arg(key));
        if (c.then == Then::Cancel)
            click(wizard->sheet->button(QStringLiteral("Cancel")));
        if (c.then == Then::SessionEnds)
            observe(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(QString::fromStdString(pid)));
        // The time-out ends the run while the lock is still held.
        if (c.then != Then::TimeOut)
            exec(holder.get(), QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(key));
        ASSERT_TRUE(settle(*wizard->store));
        if (c.then == Then::TimeOut)
            exec(holder.get(), QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(key));
        EXPECT_TRUE(shows(*wizard->sheet, c.said)) << wizard->store->phase().message().toStdString();
        EXPECT_EQ(wizard->store->phase().kind(),
                  c.then == Then::Cancel ? ImportStore::Phase::Kind::Finished : ImportStore::Phase::Kind::Failed);
        EXPECT_EQ(wizard->store->cancelNotice(), std::nullopt);
        EXPECT_EQ(count(QStringLiteral("t")), c.held);
    }
}
