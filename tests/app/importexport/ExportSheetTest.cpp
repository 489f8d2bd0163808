// The single export sheet, its options form and its progress section.
#include "SheetServerFixture.h"

#include "app/importexport/ExportOptionsForm.h"
#include "app/importexport/ExportProgressSection.h"
#include "app/importexport/ExportSheet.h"
#include "app/importexport/SheetParts.h"
#include "core/workspace/ExportStore.h"
#include "support/app/AccessibleToggle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

const QString exportButton = QStringLiteral("Export\u2026");

// Collects only labels that are not hidden inside the sheet, so the text of a page that is not
// current does not count.
QStringList labelTexts(const QWidget &sheet)
{
    QStringList texts;
    for (const QLabel *label : sheet.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&sheet) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Returns null for a box that is missing or hidden; the tests use that to prove that an option is
// not offered.
QCheckBox *checkBox(const QWidget &sheet, const QString &text)
{
    for (QCheckBox *box : sheet.findChildren<QCheckBox *>()) {
        if (box->text() == text && box->isVisibleTo(&sheet))
            return box;
    }
    return nullptr;
}

// Adds to the server fixture a store for one table on the live connection and a wait for its run.
// The tests that need no server use the plain ExportSheetViewTest suite instead.
class ExportSheetTest : public SheetServerTest
{
protected:
    // The false marks the table tab as unfiltered, so the sheet offers no filter toggle.
    std::unique_ptr<ExportStore> tableStore(const QString &name)
    {
        return std::make_unique<ExportStore>(ExportStore::Target::table(TableExportRequest{table(name)}, false),
                                             dialect, supplierOf(connection));
    }

    // A store that has not started is not running either, so a true result does not prove that an
    // export took place; callers check the page or the phase afterwards.
    static bool settle(const ExportStore &store)
    {
        return waitUntil([&] { return !store.isRunning(); });
    }
};

} // namespace

// The title names what is exported; the filter toggle shows only for a filtered table tab, on
// at first, and writes the store.
TEST(ExportSheetViewTest, TitleAndFilterToggle)
{
    const auto dialect = std::make_shared<PostgresSQLDialect>();
    const TableExportRequest orders{{QStringLiteral("sales"), QStringLiteral("orders")}};
    // One target with the title it must give and whether the filter toggle must be there.
    struct Case {
        ExportStore::Target target;
        QString title;
        bool toggle;
    };
    // The last target lists the same table three times and is still titled "3 Tables": the title
    // counts entries, not distinct tables.
    const Case cases[] = {
        {ExportStore::Target::table(orders, true), QStringLiteral("Export sales.orders"), true},
        {ExportStore::Target::table(orders, false), QStringLiteral("Export sales.orders"), false},
        {ExportStore::Target::query(QStringLiteral("SELECT 1")), QStringLiteral("Export Query Result"), false},
        {ExportStore::Target::tables({orders.table, orders.table, orders.table}), QStringLiteral("Export 3 Tables"),
         false},
    };
    for (const Case &c : cases) {
        // The connection supplier is left empty because no case starts an export.
        ExportStore store(c.target, dialect, {});
        int closes = 0;
        ExportSheet sheet(
            &store, [&] { ++closes; }, AppFonts::defaultFonts(), RecordingSeams().seams());
        sheet.show();
        EXPECT_EQ(ExportSheet::title(store), c.title);
        EXPECT_TRUE(labelTexts(sheet).contains(c.title));
        QCheckBox *toggle = checkBox(sheet, QStringLiteral("Apply current filters"));
        ASSERT_EQ(toggle != nullptr, c.toggle) << c.title.toStdString();
        // The toggle starts checked, so one tick must turn the store's filters off.
        if (toggle) {
            EXPECT_TRUE(toggle->isChecked());
            tick(toggle);
            EXPECT_FALSE(store.applyFilters());
        }
        // Escape answers nothing; "Cancel" is the host's close action.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_TRUE(sheet.isVisible());
        QTest::mouseClick(SheetParts::visibleButton(&sheet, QStringLiteral("Cancel")), Qt::LeftButton);
        // Exactly one close also shows that the Escape before it did not call the close action.
        EXPECT_EQ(closes, 1);
    }
}

// Every control writes the store's options; the choices of one format survive a switch to
// another and back; the batch stepper moves by 50 within 1 … 1000.
TEST(ExportSheetViewTest, OptionsFormWritesTheStore)
{
    ExportStore store(ExportStore::Target::query(QStringLiteral("SELECT 1")), std::make_shared<PostgresSQLDialect>(),
                      {});
    ExportSheet sheet(
        &store, [] {}, AppFonts::defaultFonts(), RecordingSeams().seams());
    sheet.show();
    auto *form = sheet.optionsForm();
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand. A title that is not found gives index -1, and the checks on the
    // store then fail.
    const auto choose = [](QComboBox *box, const QString &title) {
        box->setCurrentIndex(box->findText(title));
        Q_EMIT box->activated(box->currentIndex());
    };
    // The boxes are used by position, the delimiter first and the quote second; a further combo
    // box in the form would stop the test here.
    const QList<QComboBox *> boxes = form->findChildren<QComboBox *>();
    ASSERT_EQ(boxes.size(), 2);
    choose(boxes[0], QStringLiteral("Tab"));
    choose(boxes[1], QStringLiteral("Single (')"));
    tick(checkBox(sheet, QStringLiteral("Include header row")));
    // The store holds the characters themselves, not the titles: "Tab" becomes a tab character,
    // "Single (')" a single quote.
    EXPECT_EQ(store.options().csvDelimiter, QStringLiteral("\t"));
    EXPECT_EQ(store.options().csvQuote, QStringLiteral("'"));
    EXPECT_FALSE(store.options().csvIncludesHeader);
    saveSheetScreenshots(&sheet, QStringLiteral("export-sheet-query-csv-options"));

    QTest::mouseClick(SheetParts::visibleButton(&sheet, QStringLiteral("JSON")), Qt::LeftButton);
    EXPECT_EQ(store.options().kind, ExportFormatKind::Json);
    tick(checkBox(sheet, QStringLiteral("Pretty-print")));
    EXPECT_FALSE(store.options().jsonPretty);
    saveSheetScreenshots(&sheet, QStringLiteral("export-sheet-json-options"));
    // The CSV controls must be hidden while JSON is chosen; checkBox returns null for a hidden
    // box.
    EXPECT_EQ(checkBox(sheet, QStringLiteral("Include header row")), nullptr);

    QTest::mouseClick(SheetParts::visibleButton(&sheet, QStringLiteral("SQL INSERT")), Qt::LeftButton);
    auto *stepper = form->findChild<QSpinBox *>();
    ASSERT_TRUE(stepper->isVisibleTo(&sheet));
    // text() includes the spin box's prefix, so this checks the caption together with the starting
    // value of 100.
    EXPECT_EQ(stepper->text(), QStringLiteral("Rows per INSERT: 100"));
    stepper->stepUp();
    EXPECT_EQ(store.options().insertBatchSize, 150);
    // From 150, thirty steps of 50 would reach 1650; the value stops at 1000.
    for (int i = 0; i < 30; ++i)
        stepper->stepUp();
    EXPECT_EQ(store.options().insertBatchSize, 1000);
    // Nineteen steps down lead from 1000 to 50; the twentieth would give 0 and is held at 1, where
    // the other ten leave it.
    for (int i = 0; i < 30; ++i)
        stepper->stepDown();
    EXPECT_EQ(store.options().insertBatchSize, 1);
    saveSheetScreenshots(&sheet, QStringLiteral("export-sheet-sql-options"));

    QTest::mouseClick(SheetParts::visibleButton(&sheet, QStringLiteral("CSV")), Qt::LeftButton);
    EXPECT_EQ(store.options().kind, ExportFormatKind::Csv);
    // These are the pointers found at the start, so the form has to keep its combo boxes across a
    // change of format rather than build new ones.
    EXPECT_EQ(boxes[0]->currentText(), QStringLiteral("Tab"));
    EXPECT_EQ(boxes[1]->currentText(), QStringLiteral("Single (')"));
    EXPECT_FALSE(checkBox(sheet, QStringLiteral("Include header row"))->isChecked());
    EXPECT_EQ(store.options().csvDelimiter, QStringLiteral("\t"));

    // Options set on the store from elsewhere show in the form.
    ExportOptions json;
    // Only the kind is set; the other options keep the defaults of a new ExportOptions and replace
    // the choices made above.
    json.kind = ExportFormatKind::Json;
    store.setOptions(json);
    EXPECT_TRUE(SheetParts::visibleButton(&sheet, QStringLiteral("JSON"))->isChecked());
}

// Repeats the switches with toggleAccessibly in place of a tick or a mouse click, so the form must
// react to that route as well. The order matters: the header row is offered under CSV and
// "Pretty-print" under JSON, and checkBox finds only what is visible.
TEST(ExportSheetViewTest, OptionsToggledByAssistiveTechnologyWriteTheStore)
{
    const TableExportRequest orders{{QStringLiteral("sales"), QStringLiteral("orders")}};
    ExportStore store(ExportStore::Target::table(orders, true), std::make_shared<PostgresSQLDialect>(), {});
    ExportSheet sheet(
        &store, [] {}, AppFonts::defaultFonts(), RecordingSeams().seams());
    sheet.show();
    ASSERT_TRUE(toggleAccessibly(checkBox(sheet, QStringLiteral("Apply current filters"))));
    EXPECT_FALSE(store.applyFilters());
    ASSERT_TRUE(toggleAccessibly(checkBox(sheet, QStringLiteral("Include header row"))));
    EXPECT_FALSE(store.options().csvIncludesHeader);
    ASSERT_TRUE(toggleAccessibly(SheetParts::visibleButton(&sheet, QStringLiteral("JSON"))));
    EXPECT_EQ(store.options().kind, ExportFormatKind::Json);
    ASSERT_TRUE(toggleAccessibly(checkBox(sheet, QStringLiteral("Pretty-print"))));
    EXPECT_FALSE(store.options().jsonPretty);
}

// The bar is determinate only with a known total above 0 and never passes it; the caption counts
// rows, or tables and the current table's rows.
TEST(ExportSheetViewTest, ProgressDisplay)
{
    using Display = ExportProgressSection::Display;
    const TableIdentifier orders{QStringLiteral("public"), QStringLiteral("orders")};
    struct Case {
        // Rows written, then the estimated total if there is one. With {1200, 1000} the bar stops
        // at 1000 while the caption still says 1200.
        ExportProgress progress;
        // When set, the bar counts tables instead of rows: 1 of 3 gives total 3 and value 1. With
        // no tables the total is 1, since a QProgressBar whose range is 0 to 0 shows as busy.
        std::optional<MultiTableExportProgress> multi;
        // Stands in for a missing estimate: 1200 rows with 1000 here display the same as {1200,
        // 1000}.
        std::optional<qint64> lastKnownTotal;
        // A total of nullopt means an indeterminate bar, and its value is then 0.
        Display expected;
    };
    const Case cases[] = {
        {{0, std::nullopt}, std::nullopt, std::nullopt, {std::nullopt, 0, QStringLiteral("0 rows written")}},
        {{1500, 0}, std::nullopt, std::nullopt, {std::nullopt, 0, QStringLiteral("1500 rows written")}},
        {{500, 1000}, std::nullopt, std::nullopt, {1000, 500, QStringLiteral("500 rows written")}},
        {{1200, 1000}, std::nullopt, std::nullopt, {1000, 1000, QStringLiteral("1200 rows written")}},
        // The final report has no estimate: the last one seen holds.
        {{1200, std::nullopt}, std::nullopt, 1000, {1000, 1000, QStringLiteral("1200 rows written")}},
        {{}, MultiTableExportProgress{0, 0, std::nullopt, 0, 0}, std::nullopt, {1, 0, QStringLiteral("0/0 tables")}},
        {{},
         MultiTableExportProgress{1, 3, orders, 500, 900},
         std::nullopt,
         {3, 1, QStringLiteral("1/3 tables \u2014 public.orders: 500 rows")}},
    };
    for (const Case &c : cases) {
        const Display shown = ExportProgressSection::display(c.progress, c.multi, c.lastKnownTotal);
        EXPECT_EQ(shown.total, c.expected.total) << c.expected.caption.toStdString();
        EXPECT_EQ(shown.value, c.expected.value) << c.expected.caption.toStdString();
        EXPECT_EQ(shown.caption, c.expected.caption);
    }
}

// The save panel proposes the store's file name; a cancelled panel changes nothing; the export
// runs to "Exported … row(s)." and "Done" closes. Return presses "Export…".
TEST_F(ExportSheetTest, ExportsThroughTheSavePanel)
{
    makeNumbers(QStringLiteral("numbers"), 1200);
    const auto store = tableStore(QStringLiteral("numbers"));
    ExportSheet sheet(store.get(), onClose, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    saveSheetScreenshots(&sheet, QStringLiteral("export-sheet-configuring"));

    // No answer is queued yet, so the panel counts as cancelled: the sheet stays on its options
    // and no file appears.
    click(SheetParts::visibleButton(&sheet, exportButton));
    ASSERT_EQ(seams.fileChooser->requests.size(), 1);
    // A reference into the recorded list, read only before the second request is added, since
    // growing the list may move its elements.
    const FileChooserRequest &request = seams.fileChooser->requests.first();
    EXPECT_EQ(request.mode, FileChooserRequest::Mode::SaveFile);
    EXPECT_EQ(request.suggestedName, QStringLiteral("numbers.csv"));
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("csv"));
    EXPECT_EQ(request.nameFilters, QStringList{QStringLiteral("CSV files (*.csv)")});
    EXPECT_EQ(sheet.pageText(), QStringLiteral("configuring"));
    EXPECT_TRUE(files().isEmpty());

    // The answer has to be queued before Return is pressed, because the panel takes it as soon as
    // it is asked.
    seams.fileChooser->answers.push_back(path(QStringLiteral("numbers.csv")));
    QTest::keyClick(&sheet, Qt::Key_Return);
    // A second request shows that Return went to "Export…" and opened the panel once more.
    ASSERT_EQ(seams.fileChooser->requests.size(), 2);
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(sheet.pageText(), QStringLiteral("finished"));
    EXPECT_TRUE(labelTexts(sheet).contains(QStringLiteral("Exported 1200 row(s).")));
    EXPECT_EQ(files(), QStringList{QStringLiteral("numbers.csv")});
    saveSheetScreenshots(&sheet, QStringLiteral("export-sheet-finished"));
    // The page has changed, so the same key now presses "Done". A single close also proves that
    // the first Return did not close the sheet.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(closes, 1);
}

// Cancel while running returns to the options with no file left; "Export…" again starts from
// zero; closing the sheet during a run cancels it.
TEST_F(ExportSheetTest, CancelAndCloseStopTheRun)
{
    makeNumbers(QStringLiteral("numbers"), 3000);
    const auto store = tableStore(QStringLiteral("numbers"));
    ExportSheet sheet(store.get(), onClose, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    // JSON is not the starting format, so finding it chosen after the cancel shows that the
    // options were kept and not reset.
    ExportOptions json;
    json.kind = ExportFormatKind::Json;
    store->setOptions(json);

    QList<ExportProgress> seen;
    bool cancelAt1000 = true;
    // Qt calls slots in the order they were connected, and this one is connected after the sheet
    // is built: the checks inside expect the sheet to show the same report already.
    QObject::connect(store.get(), &ExportStore::progressChanged, &sheet, [&] {
        seen.append(store->progress());
        // Needs a report at exactly 1000 rows. If the reports fell on other counts, the cancel
        // would not happen and the run would finish.
        if (cancelAt1000 && store->progress().rowsWritten == 1000) {
            EXPECT_EQ(sheet.pageText(), QStringLiteral("running"));
            EXPECT_EQ(sheet.progressSection()->caption(), QStringLiteral("1000 rows written"));
            EXPECT_EQ(sheet.progressSection()->bar()->maximum(), 3000);
            EXPECT_EQ(sheet.progressSection()->bar()->value(), 1000);
            saveSheetScreenshots(&sheet, QStringLiteral("export-sheet-running"));
            // Clicked from inside the report, so the cancel arrives while the run is under way,
            // with 2000 rows still to go.
            click(SheetParts::visibleButton(&sheet, QStringLiteral("Cancel")));
        }
    });
    seams.fileChooser->answers.push_back(path(QStringLiteral("numbers.json")));
    click(SheetParts::visibleButton(&sheet, exportButton));
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(sheet.pageText(), QStringLiteral("configuring"));
    // "Cancel" on the options page closes the sheet, but during a run the button of that name only
    // stops the run.
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(files().isEmpty());
    // The options the user chose are back, without a failure message.
    EXPECT_TRUE(SheetParts::visibleButton(&sheet, QStringLiteral("JSON"))->isChecked());
    EXPECT_FALSE(labelTexts(sheet).join(QLatin1Char(' ')).contains(QStringLiteral("error")));

    // Lets the second run pass 1000 rows; clearing the list makes its first entry the first report
    // of that run.
    cancelAt1000 = false;
    seen.clear();
    seams.fileChooser->answers.push_back(path(QStringLiteral("numbers.json")));
    click(SheetParts::visibleButton(&sheet, exportButton));
    ASSERT_TRUE(settle(*store));
    ASSERT_FALSE(seen.isEmpty());
    // The count starts again at 0 instead of going on from the 1000 rows of the cancelled run.
    EXPECT_EQ(seen.first().rowsWritten, 0);
    EXPECT_EQ(store->phase(), ExportStore::Phase::finished(3000));

    // The platform's dismissal during a run tears the store down, which cancels the run.
    store->start(path(QStringLiteral("again.json")));
    // start() was called on the store directly, without the panel, and the sheet must follow it to
    // the running page before it is dismissed.
    ASSERT_EQ(sheet.pageText(), QStringLiteral("running"));
    sheet.reject();
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ExportStore::Phase::configuring());
    // Only the file of the completed run is left; the cancelled one leaves no again.json behind.
    EXPECT_EQ(files(), QStringList{QStringLiteral("numbers.json")});
}

// A statement that is not read-only is refused before anything runs; the refusal shows in red
// under the options, with "Export…" offered again.
TEST_F(ExportSheetTest, FailureShowsTheStoresText)
{
    // Three rows that the DELETE would remove; the count at the end shows whether it ran.
    makeNumbers(QStringLiteral("numbers"), 3);
    ExportStore store(ExportStore::Target::query(expandTables(QStringLiteral("DELETE FROM %T(numbers)"))), dialect,
                      supplierOf(connection));
    ExportSheet sheet(&store, onClose, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    seams.fileChooser->answers.push_back(path(QStringLiteral("query_result.csv")));
    click(SheetParts::visibleButton(&sheet, exportButton));
    ASSERT_TRUE(settle(store));
    ASSERT_EQ(store.phase().kind(), ExportStore::Phase::Kind::Failed);
    EXPECT_EQ(sheet.pageText(), QStringLiteral("failed"));
    // Compared with the store's own message, so the test does not fix its wording, only that the
    // sheet shows it in full.
    EXPECT_TRUE(labelTexts(sheet).contains(store.phase().message()));
    EXPECT_TRUE(SheetParts::visibleButton(&sheet, exportButton));
    EXPECT_TRUE(SheetParts::visibleButton(&sheet, QStringLiteral("Cancel")));
    EXPECT_EQ(scalar(connection, expandTables(QStringLiteral("SELECT count(*) FROM %T(numbers)"))).displayString(),
              QStringLiteral("3"));
    EXPECT_TRUE(files().isEmpty());
    saveSheetScreenshots(&sheet, QStringLiteral("export-sheet-failed"));
}
