// The multi-table export sheet: the picker by schema, the folder panel and the run states.
#include "SheetServerFixture.h"

#include "app/importexport/ExportOptionsForm.h"
#include "app/importexport/MultiTableExportSheet.h"
#include "app/importexport/SheetParts.h"
#include "core/workspace/ExportStore.h"
#include "support/app/AccessibleToggle.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// The label ends in the single ellipsis character U+2026, not three full stops; a lookup by text
// has to use the same character.
const QString exportTablesButton = QStringLiteral("Export\u2026");

// Keeps the order of the tables, so comparing two results checks their order as well as their
// members.
QStringList names(const QList<TableIdentifier> &tables)
{
    QStringList result;
    for (const TableIdentifier &table : tables)
        result.append(table.displayName());
    return result;
}

// Returns the text of the first label ending in " selected", whether or not it is visible. With no
// such label the result is empty, so a comparison with "3 selected" fails.
QString countText(const MultiTableExportSheet &sheet)
{
    for (const QLabel *label : sheet.findChildren<QLabel *>()) {
        if (label->text().endsWith(QStringLiteral(" selected")))
            return label->text();
    }
    return {};
}

// The text must match in full. isVisibleTo leaves out a label on a hidden page, so text left over
// from another run state does not count as shown.
bool showsLabel(const QWidget &sheet, const QString &text)
{
    for (const QLabel *label : sheet.findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisibleTo(&sheet))
            return true;
    }
    return false;
}

// Adds three tables, two views and widget lookups to the server fixture. The sheets take a bare
// pointer to the workspace, so the fixture holds it and each sheet is a local of its test, gone
// before the fixture is.
class MultiTableExportSheetTest : public SheetServerTest
{
protected:
    // Tables "b", "A" and "a" with a few rows each and two views, in the test's schema.
    void makeTables()
    {
        // Created in an order that is not the listed one, and with row counts that add up to 3 + 2
        // + 700 = 705, the total a full export reports.
        makeNumbers(QStringLiteral("b"), 3);
        makeNumbers(QStringLiteral("A"), 2);
        makeNumbers(QStringLiteral("a"), 700);
        run(QStringLiteral("CREATE VIEW %T(v) AS SELECT 1 AS one"));
        run(QStringLiteral("CREATE MATERIALIZED VIEW %T(m) AS SELECT 1 AS one"));
        // Loaded last, after the statements above, so that the catalog knows the tables and views.
        // A table dropped later in a test stays listed, because nothing loads the catalog again.
        workspace = loadedWorkspace();
    }

    // Finds a box by its accessible name, the table's display name. Null means that no visible box
    // exists, which is how a test shows that a view is not offered.
    QCheckBox *box(const MultiTableExportSheet &sheet, const QString &name) const
    {
        for (QCheckBox *candidate : sheet.findChildren<QCheckBox *>()) {
            if (candidate->accessibleName() == table(name).displayName() && candidate->isVisibleTo(&sheet))
                return candidate;
        }
        return nullptr;
    }

    QToolButton *allOfSchema(const MultiTableExportSheet &sheet) const
    {
        for (QToolButton *candidate : sheet.findChildren<QToolButton *>()) {
            if (candidate->accessibleName() == QStringLiteral("All of ") + schema)
                return candidate;
        }
        return nullptr;
    }

    // The schema's tables in the order the catalog lists them.
    QStringList catalogOrder() const
    {
        // This local hides the free function names() for the rest of the method.
        QStringList names;
        // Needs makeTables() first: both the workspace and its loaded catalog are used without a
        // check.
        for (const DatabaseObject &object : workspace->catalog()->objects(schema)) {
            if (object.kind == DatabaseObjectKind::Table)
                names.append(object.name);
        }
        return names;
    }

    // Null until makeTables() runs; the test without a catalog builds a workspace of its own
    // instead.
    std::unique_ptr<ConnectionWorkspace> workspace;
};

} // namespace

// The schema's tables are preselected (no views) and listed by name case-insensitively, names
// that compare equal in the catalog's order; the buttons change the selection as they say.
TEST_F(MultiTableExportSheetTest, PicksTheSchemasTables)
{
    makeTables();
    MultiTableExportSheet sheet(workspace.get(), schema, onClose, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    saveSheetScreenshots(&sheet, QStringLiteral("multi-table-export-picker"));

    const QList<CatalogTables::Group> groups = sheet.tablesBySchema();
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.schema == schema; });
    // Stops the test here, since the loop below dereferences the iterator.
    ASSERT_NE(group, groups.end());
    QStringList listed;
    for (const TableIdentifier &table : group->tables)
        listed.append(table.name);
    // "A" and "a" are equal when case is ignored, so the catalog decides between them. If it lists
    // A, b, a, taking out "b" leaves A, a, and adding it at the end gives the expected A, a, b.
    QStringList upperAndLower = catalogOrder();
    upperAndLower.removeAll(QStringLiteral("b"));
    EXPECT_EQ(listed, upperAndLower + QStringList{QStringLiteral("b")});

    EXPECT_EQ(countText(sheet), QStringLiteral("3 selected"));
    for (const QString &name : listed)
        EXPECT_TRUE(box(sheet, name)->isChecked()) << name.toStdString();
    EXPECT_EQ(box(sheet, QStringLiteral("v")), nullptr);
    EXPECT_EQ(box(sheet, QStringLiteral("m")), nullptr);

    click(SheetParts::visibleButton(&sheet, QStringLiteral("Select None")));
    EXPECT_EQ(countText(sheet), QStringLiteral("0 selected"));
    EXPECT_FALSE(SheetParts::visibleButton(&sheet, exportTablesButton)->isEnabled());
    EXPECT_FALSE(box(sheet, QStringLiteral("b"))->isChecked());

    // "All" adds the rest of the schema and removes nothing.
    tick(box(sheet, QStringLiteral("b")));
    // Only "b" is ticked at this point, so the button adds "A" and "a" to make three. One that
    // inverted the boxes would leave two.
    click(allOfSchema(sheet));
    EXPECT_EQ(countText(sheet), QStringLiteral("3 selected"));
    EXPECT_TRUE(box(sheet, QStringLiteral("b"))->isChecked());

    click(SheetParts::visibleButton(&sheet, QStringLiteral("Select All")));
    // "Select All" reaches beyond the test's schema to every listed group, and the server may hold
    // other tables, so the expected count comes from the groups rather than a fixed number.
    const qsizetype everything = CatalogTables::flattened(groups).size();
    EXPECT_EQ(countText(sheet), QString::number(everything) + QStringLiteral(" selected"));
    // The box is ticked by now, so this click clears it and the selection shrinks by one.
    tick(box(sheet, QStringLiteral("a")));
    EXPECT_EQ(sheet.selection().size(), everything - 1);
    EXPECT_FALSE(sheet.selection().contains(table(QStringLiteral("a"))));

    click(SheetParts::visibleButton(&sheet, QStringLiteral("Cancel")));
    EXPECT_EQ(closes, 1);
}

TEST_F(MultiTableExportSheetTest, TableBoxesToggledByAssistiveTechnologyChangeTheSelection)
{
    makeTables();
    MultiTableExportSheet sheet(workspace.get(), schema, onClose, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    // No mouse click is involved here, so the selection and its count must follow a change that
    // reaches the box another way: 3, then 2, then 3 again.
    ASSERT_TRUE(toggleAccessibly(box(sheet, QStringLiteral("a"))));
    EXPECT_FALSE(sheet.selection().contains(table(QStringLiteral("a"))));
    EXPECT_EQ(countText(sheet), QStringLiteral("2 selected"));
    ASSERT_TRUE(toggleAccessibly(box(sheet, QStringLiteral("a"))));
    EXPECT_TRUE(sheet.selection().contains(table(QStringLiteral("a"))));
    EXPECT_EQ(countText(sheet), QStringLiteral("3 selected"));
}

// Without a catalog nothing is listed and "Export…" stays disabled.
TEST_F(MultiTableExportSheetTest, NothingWithoutACatalog)
{
    // Unlike loadedWorkspace(), this does not call activate() or wait for a catalog, so the sheet
    // meets a workspace that has none.
    ConnectionWorkspace unloaded(
        QUuid::createUuid(), pg.database, dialect, EnvironmentTag::Dev, [] { return AppPreferences{}; }, std::nullopt,
        providerOf(connection), 8);
    MultiTableExportSheet sheet(&unloaded, schema, onClose, AppFonts::defaultFonts(), seams.seams());
    EXPECT_TRUE(sheet.tablesBySchema().isEmpty());
    EXPECT_EQ(countText(sheet), QStringLiteral("0 selected"));
    EXPECT_FALSE(SheetParts::visibleButton(&sheet, exportTablesButton)->isEnabled());
}

// The tables go into the chosen folder in listed order, not in the order they were ticked, with
// progress by table; a cancelled run reads "Export cancelled." and "Back" returns to the picker.
TEST_F(MultiTableExportSheetTest, ExportsIntoTheFolderInListedOrder)
{
    makeTables();
    // Without a schema nothing is preselected, so the ticks below make up the whole selection and
    // their order is known.
    MultiTableExportSheet sheet(workspace.get(), std::nullopt, onClose, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    EXPECT_EQ(countText(sheet), QStringLiteral("0 selected"));
    // Ticked with "b" first, although the sheet lists it last; a selection kept in click order
    // would fail the comparison below.
    for (const char *name : {"b", "a", "A"})
        tick(box(sheet, QString::fromLatin1(name)));
    QList<TableIdentifier> listed;
    for (const CatalogTables::Group &group : sheet.tablesBySchema()) {
        if (group.schema == schema)
            listed = group.tables;
    }
    EXPECT_EQ(names(sheet.orderedSelection()), names(listed));

    // A closed panel changes nothing.
    click(SheetParts::visibleButton(&sheet, exportTablesButton));
    // No answer has been queued for the file chooser yet, so its request is recorded but yields no
    // folder and no run begins.
    EXPECT_EQ(sheet.pageText(), QStringLiteral("picker"));
    ASSERT_EQ(seams.fileChooser->requests.size(), 1);
    EXPECT_EQ(seams.fileChooser->requests.first().mode, FileChooserRequest::Mode::ChooseFolder);
    EXPECT_EQ(seams.fileChooser->requests.first().acceptLabel, QStringLiteral("Export Here"));

    // Cancelled as the second table begins.
    seams.fileChooser->answers.push_back(folder.path());
    click(SheetParts::visibleButton(&sheet, exportTablesButton));
    // A QPointer turns null when its store is destroyed, which matters because "Back" discards the
    // store of a run.
    QPointer<ExportStore> store = sheet.exportStore();
    ASSERT_TRUE(store);
    // The click has already started the run, so this relies on the second table beginning later,
    // while waitUntil processes events. The sheet as context object ends the connection when the
    // sheet goes.
    QObject::connect(store, &ExportStore::multiProgressChanged, &sheet, [&] {
        const auto &progress = store->multiProgress();
        // One finished table plus a current one marks the start of the second of three, before any
        // of its rows are counted: "1/3 tables", then the table's name and "0 rows".
        if (progress && progress->finishedTables == 1 && progress->currentTable) {
            EXPECT_TRUE(showsLabel(sheet, QStringLiteral("1/3 tables \u2014 ") + progress->currentTable->displayName()
                                              + QStringLiteral(": 0 rows")));
            saveSheetScreenshots(&sheet, QStringLiteral("multi-table-export-running"));
            // During a run "Cancel" stops the export and leaves the sheet open; the single close
            // counted at the end of the test confirms it.
            click(SheetParts::visibleButton(&sheet, QStringLiteral("Cancel")));
        }
    });
    // Waits for any end state, not just the expected one, so a run that fails shows up in the next
    // comparison instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return sheet.pageText() != QStringLiteral("running"); }));
    EXPECT_EQ(sheet.pageText(), QStringLiteral("cancelled"));
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("Export cancelled.")));
    // The first table's file stays and the interrupted second leaves nothing behind. files() lists
    // hidden files too, so a hidden partial file would also be counted.
    EXPECT_EQ(files().size(), 1);
    saveSheetScreenshots(&sheet, QStringLiteral("multi-table-export-cancelled"));
    click(SheetParts::visibleButton(&sheet, QStringLiteral("Back")));
    EXPECT_EQ(sheet.pageText(), QStringLiteral("picker"));
    EXPECT_EQ(countText(sheet), QStringLiteral("3 selected"));

    // Run to the end: one file per table.
    QDir().mkpath(path(QStringLiteral("out")));
    // A folder of its own keeps the file left by the cancelled run out of the count of three. The
    // answer must be queued before the click that asks for it.
    seams.fileChooser->answers.push_back(path(QStringLiteral("out")));
    click(SheetParts::visibleButton(&sheet, exportTablesButton));
    // The second run has a new store, so the pointer is set again and the handler connected again.
    store = sheet.exportStore();
    QList<TableIdentifier> begun;
    QObject::connect(store, &ExportStore::multiProgressChanged, &sheet, [&] {
        const auto &progress = store->multiProgress();
        // The signal can repeat for the same table as its rows advance, so a table is added only
        // when it differs from the last: A, A, a, b is recorded as A, a, b.
        if (progress && progress->currentTable && (begun.isEmpty() || begun.last() != *progress->currentTable))
            begun.append(*progress->currentTable);
    });
    ASSERT_TRUE(waitUntil([&] { return sheet.pageText() != QStringLiteral("running"); }));
    EXPECT_EQ(sheet.pageText(), QStringLiteral("finished"));
    EXPECT_EQ(names(begun), names(listed));
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("Exported 705 row(s).")));
    EXPECT_EQ(files(path(QStringLiteral("out"))).size(), 3);
    saveSheetScreenshots(&sheet, QStringLiteral("multi-table-export-finished"));
    QTest::keyClick(&sheet, Qt::Key_Return);
    // One close in total: neither cancelling the first run nor going back reached the host.
    EXPECT_EQ(closes, 1);
}

// A failure shows the store's text; "Back" keeps the chosen tables and format.
TEST_F(MultiTableExportSheetTest, BackAfterAFailureKeepsTheChoice)
{
    makeTables();
    MultiTableExportSheet sheet(workspace.get(), schema, onClose, AppFonts::defaultFonts(), seams.seams());
    sheet.show();
    // Chosen before the run so that there is a format to look for once "Back" has rebuilt nothing
    // but the picker page.
    click(SheetParts::visibleButton(&sheet, QStringLiteral("JSON")));
    // Listed still, gone from the server.
    run(QStringLiteral("DROP TABLE %T(b)"));
    seams.fileChooser->answers.push_back(folder.path());
    click(SheetParts::visibleButton(&sheet, exportTablesButton));
    ASSERT_TRUE(waitUntil([&] { return sheet.pageText() != QStringLiteral("running"); }));
    ASSERT_EQ(sheet.pageText(), QStringLiteral("failed"));
    // Taken from the store because the wording comes from the failure itself; the sheet has to
    // show it unchanged.
    const QString message = sheet.exportStore()->phase().message();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(showsLabel(sheet, message));
    // "b" is listed last, so "A" and "a" are already written when it fails, and the failed table
    // leaves no file.
    EXPECT_EQ(files().size(), 2);
    saveSheetScreenshots(&sheet, QStringLiteral("multi-table-export-failed"));

    click(SheetParts::visibleButton(&sheet, QStringLiteral("Back")));
    EXPECT_EQ(sheet.pageText(), QStringLiteral("picker"));
    // The failed run's store is gone after "Back", while the choices below live on in the sheet.
    EXPECT_EQ(sheet.exportStore(), nullptr);
    EXPECT_EQ(countText(sheet), QStringLiteral("3 selected"));
    EXPECT_TRUE(box(sheet, QStringLiteral("b"))->isChecked());
    // The form's value and the checked button are tested separately, since one could be kept
    // without the other.
    EXPECT_EQ(sheet.optionsForm()->options().kind, ExportFormatKind::Json);
    EXPECT_TRUE(SheetParts::visibleButton(&sheet, QStringLiteral("JSON"))->isChecked());

    // Escape answers nothing; "Close" after a failure is the host's close action.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    // The first run used up its answer, so another is queued. "b" is still missing on the server,
    // so this run ends in a failure too.
    seams.fileChooser->answers.push_back(folder.path());
    click(SheetParts::visibleButton(&sheet, exportTablesButton));
    ASSERT_TRUE(waitUntil([&] { return sheet.pageText() != QStringLiteral("running"); }));
    click(SheetParts::visibleButton(&sheet, QStringLiteral("Close")));
    EXPECT_EQ(closes, 1);
}
