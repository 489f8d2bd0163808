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
