// The close guard's counts and the new-table editor's Create Table against the test server.

#include "app/kit/BusyIndicator.h"
#include "app/tabs/NewTableEditor.h"
#include "app/tabs/TabCloseGuard.h"
#include "app/tabs/TabContentView.h"
#include "TabsTestSupport.h"
#include "support/AwaitTask.h"
#include "support/ConnectionHandOver.h"
#include "support/QtPrinters.h"
#include "support/ServerSchemaTest.h"
#include "support/WaitUntil.h"
#include "support/app/ActiveTabWindow.h"
#include "support/app/RecordingSeams.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <algorithm>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Three rows are enough for the rows the guard tests touch: the grid edits rows 0 and 1 and
// deletes row 2, and a query for id > 1 still returns ids 2 and 3.
const char *const FixtureStatements[] = {
    "CREATE TABLE %1.items (id int PRIMARY KEY, name text)",
    "INSERT INTO %1.items VALUES (1, 'a'), (2, 'b'), (3, 'c')",
};

// Gives each test the items table and, once it calls makeWorkspace, a workspace on the fixture's
// own connection. The tests drive the stores or the shown widgets, then compare them with the
// questions that seams recorded. A number put in alertAsker->answers beforehand is the index of
// the button that answers: 0 goes ahead, 1 cancels.
class TabsServerTest : public ServerSchemaTest
{
protected:
    TabsServerTest() : ServerSchemaTest(QStringLiteral("tabs_")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        // This return ends only SetUp, not the test, so each test body checks serverReady again
        // before it touches the workspace.
        if (!serverReady())
            return;
        runInSchema(connection, FixtureStatements);
    }

    void TearDown() override
    {
        // Members are destroyed in reverse order of declaration, which would take views and seams
        // before the window that uses them. Resetting the window here avoids that, and the base
        // class comes last because the workspace works on its connection.
        contentWindow.window.reset(); // the tab views before their workspace
        workspace.reset();
        ServerSchemaTest::TearDown();
    }

    // Each test picks its tag, since the tag decides whether Create Table asks first: Dev runs at
    // once, Production puts a question.
    void makeWorkspace(EnvironmentTag tag)
    {
        workspace = std::make_unique<ConnectionWorkspace>(
            QUuid::createUuid(), pg.database, std::make_shared<PostgresSQLDialect>(), tag,
            [] { return AppPreferences(); }, std::nullopt, providerOf(connection), 8);
    }

    // The tab content of the workspace, in a window as the tab area shows it.
    TabContentView *shownContent()
    {
        // Call makeWorkspace before this, because the view receives the raw workspace pointer at
        // construction.
        return contentWindow.show(new TabContentView(workspace.get(), nullptr, views.views(), seams.seams()));
    }

    // Null until makeWorkspace runs, and again after TearDown.
    std::unique_ptr<ConnectionWorkspace> workspace;
    ActiveTabWindow contentWindow;
    RecordingSeams seams;
    LabelledTabViews views;
};

} // namespace

// Grid edits and structure changes of one tab add up; a draft that differs only where its
// change count does not look still counts one; an empty staged insert counts.
TEST_F(TabsServerTest, TheGuardCountsEveryStoreOfTheTab)
{
    if (!serverReady())
        return;
    makeWorkspace(EnvironmentTag::Dev);
    workspace->openTable(table(QStringLiteral("items")));
    const QUuid tab = *workspace->tabs().activeTabID();
    TableTabStore *grid = workspace->tableStores().value(tab);
    // Loading is asynchronous, so row indexes mean nothing until the phase is loaded.
    grid->activate();
    ASSERT_TRUE(waitUntil([&] { return grid->phase() == TableTabStore::Phase::loaded(); }));
    // The braces list rows, not a cell: one call edits the name of rows 0 and 1, which counts as
    // two changes, and the delete of row 2 makes three.
    ASSERT_EQ(grid->stageEdit({0, 1}, QStringLiteral("name"), QStringLiteral("x")), std::nullopt);
    grid->toggleDelete({2});
    ASSERT_EQ(grid->edits().changeCount(), 3);

    // The same tab now has a second store beside its grid; the guard has to add up both.
    StructureEditorStore *structure = workspace->ensureStructureStore(tab);
    structure->activate();
    ASSERT_TRUE(waitUntil([&] { return structure->phase() == StructureEditorStore::Phase::loaded(); }));
    ASSERT_TRUE(structure->addColumn());
    ASSERT_TRUE(structure->addColumn());
    ASSERT_EQ(structure->draft().changeCount(), 2);

    // Three grid changes plus two added columns.
    EXPECT_EQ(UnsavedWork::stagedChangeCount(*workspace, tab), 5);
    // Button 1 declines, so the tab must keep the very same grid store, and both stores their
    // changes.
    seams.alertAsker->answers = {1};
    TabCloseGuard::closeTab(workspace.get(), tab, seams.seams(), nullptr);
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    EXPECT_EQ(seams.alertAsker->questions[0].title, QStringLiteral("Discard 5 staged change(s)?"));
    EXPECT_EQ(workspace->tableStores().value(tab), grid);
    EXPECT_EQ(grid->edits().changeCount(), 3);
    EXPECT_EQ(structure->draft().changeCount(), 2);

    // Both stores start over from zero here, so the next count can come only from the changed
    // column.
    grid->discardEdits();
    structure->discardEdits();
    ColumnDraft column = structure->draft().columns.first();
    // A conversion expression alone leaves changeCount at 0 while hasPendingChanges is true.
    // Summing the counts would give 0 and let the tab close without a question, hence the guard's
    // minimum of one.
    column.usingExpression = QStringLiteral("id::int");
    structure->setColumn(column);
    ASSERT_TRUE(structure->hasPendingChanges());
    ASSERT_EQ(structure->draft().changeCount(), 0);
    EXPECT_EQ(UnsavedWork::stagedChangeCount(*workspace, tab), 1);

    structure->discardEdits();
    // No cell of the new row is filled in, yet closing would lose the row.
    ASSERT_TRUE(grid->addInsertRow());
    EXPECT_EQ(UnsavedWork::stagedChangeCount(*workspace, tab), 1);
}

// An SQL tab's staged result edits count across all its result sets.
TEST_F(TabsServerTest, TheGuardCountsTheResultEditsOfEverySet)
{
    if (!serverReady())
        return;
    makeWorkspace(EnvironmentTag::Dev);
    const QUuid tab = workspace->openSQLTab();
    SQLEditorStore *sql = workspace->ensureSQLStore(tab);
    // Both %1 markers are replaced by the one arg call. ORDER BY fixes which record a row index
    // means in each set.
    sql->setText(QStringLiteral("SELECT * FROM %1 ORDER BY id;\nSELECT * FROM %1 WHERE id > 1 ORDER BY id")
                     .arg(qualified(QStringLiteral("items"))));
    sql->runAll();
    // The size is checked as well because all_of is true for an empty list, which would end the
    // wait before any result arrived. Editability is filled in separately, so its presence is
    // awaited for both sets.
    ASSERT_TRUE(waitUntil([&] {
        return !sql->isRunning() && sql->results().size() == 2
               && std::ranges::all_of(sql->results(),
                                      [](const SQLResultSet &set) { return set.editability.has_value(); });
    }));
    const qint64 first = sql->results()[0].id;
    const qint64 second = sql->results()[1].id;
    // Row 1 of the first set and row 0 of the second are both the record with id 2. The guard
    // counts per set and does not merge them: two edits plus one delete give 3.
    ASSERT_EQ(sql->stageResultEdit(first, 0, QStringLiteral("name"), QStringLiteral("x")), std::nullopt);
    ASSERT_EQ(sql->stageResultEdit(first, 1, QStringLiteral("name"), QStringLiteral("y")), std::nullopt);
    sql->toggleResultDelete(second, {0});

    EXPECT_EQ(UnsavedWork::stagedChangeCount(*workspace, tab), 3);
    // Button 0 accepts the discard, so this time the tab goes.
    seams.alertAsker->answers = {0};
    TabCloseGuard::closeTab(workspace.get(), tab, seams.seams(), nullptr);
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    EXPECT_EQ(seams.alertAsker->questions[0].title, QStringLiteral("Discard 3 staged change(s)?"));
    EXPECT_FALSE(workspace->tabs().tab(tab));
}

// On production the question comes first; the table is created under the name the draft had
// at the click, and its own tab replaces the new-table tab.
TEST_F(TabsServerTest, CreateTableReplacesTheTabByTheCreatedTable)
{
    if (!serverReady())
        return;
    makeWorkspace(EnvironmentTag::Production);
    const QUuid tab = workspace->openNewTable(schema);
    StructureEditorStore *store = workspace->structureStores().value(tab);
    TabContentView *content = shownContent();
    auto *editor = qobject_cast<NewTableEditor *>(content->content());
    ASSERT_NE(editor, nullptr);

    // The field starts with a default name; selecting it makes the typed text replace it instead
    // of adding to it.
    editor->nameField()->selectAll();
    QTest::keyClicks(editor->nameField(), QStringLiteral("orders"));
    seams.alertAsker->answers = {0};
    QTest::mouseClick(editor->createButton(), Qt::LeftButton);
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    // These checks come before the wait below, while the run is still under way: the button is
    // locked and the indicator spins.
    EXPECT_TRUE(store->isPersisting());
    EXPECT_FALSE(editor->createButton()->isEnabled());
    EXPECT_TRUE(editor->progress()->isVisible());
    EXPECT_TRUE(editor->progress()->isSpinning());
    editor->persist(); // a second request while it runs does nothing
    EXPECT_EQ(seams.alertAsker->questions.size(), 1);
    // Changing the draft now must not reach the running statement; the checks below expect orders,
    // both in the tab and on the server.
    store->setTableName(QStringLiteral("renamed_while_running"));

    ASSERT_TRUE(waitUntil([&] { return !workspace->tabs().tab(tab); }));
    const WorkspaceTab created = *workspace->tabs().activeTab();
    EXPECT_EQ(created.kind.tableIdentifier(), table(QStringLiteral("orders")));
    EXPECT_EQ(created.title, QStringLiteral("orders"));
    // Asks the server itself, so the test does not rest on the tab's title alone.
    EXPECT_EQ(await(connection->tableInfo(table(QStringLiteral("orders")))).table, table(QStringLiteral("orders")));
    // The content follows the tab change later, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return content->content()->objectName() == QStringLiteral("table"); }));
}

// The server refuses the statement because the fixture already has a table of that name. The user
// must be able to correct the draft and try again, so the tab, the editor widget, the draft and an
// enabled button all have to survive the error.
TEST_F(TabsServerTest, AFailedCreateKeepsTheTabAndItsDraft)
{
    if (!serverReady())
        return;
    makeWorkspace(EnvironmentTag::Dev);
    const QUuid tab = workspace->openNewTable(schema);
    StructureEditorStore *store = workspace->structureStores().value(tab);
    TabContentView *content = shownContent();
    auto *editor = qobject_cast<NewTableEditor *>(content->content());
    ASSERT_NE(editor, nullptr);
    store->setTableName(QStringLiteral("items")); // already there

    QTest::mouseClick(editor->createButton(), Qt::LeftButton);
    // A Dev workspace runs the DDL without a question.
    EXPECT_TRUE(seams.alertAsker->questions.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !store->isPersisting(); }));
    EXPECT_TRUE(store->persistError().has_value());
    EXPECT_TRUE(workspace->tabs().tab(tab));
    EXPECT_EQ(store->draft().name, QStringLiteral("items"));
    EXPECT_EQ(content->content(), editor);
    EXPECT_TRUE(editor->toolbar()->isVisible());
    EXPECT_TRUE(editor->createButton()->isEnabled());
}
