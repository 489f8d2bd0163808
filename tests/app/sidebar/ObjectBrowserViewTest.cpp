/*
 * Runs the object browser against a live PostgreSQL server and follows clicks, keys, menus and
 * confirmation sheets to the workspace, the database and back to the rows. start() prepares the
 * databases and then builds probe, workspace and harness on top of each other; activate() loads
 * the catalog, and rows can be used only after that. Loads, searches and destructive statements
 * finish later, so a test waits for a visible result before its next step. Rows are found by their
 * text, in which an open schema ends with a plus sign. TearDown() takes the browser away before
 * the workspace it looks at.
 */
#include "ObjectBrowserTestSupport.h"

#include "app/kit/SymbolLabel.h"
#include "support/app/AccessibleToggle.h"
#include "support/app/SearchPaste.h"

#include "app/base/DialogAlertAsker.h"
#include "app/base/TextStyles.h"
#include "app/sidebar/TypedConfirmationSheet.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QToolButton>

namespace pelidor::test {
namespace {

// Both databases have a schema sales, so this identifier alone does not tell which database a tab
// belongs to.
const TableIdentifier orders{QStringLiteral("sales"), QStringLiteral("orders")};

// The workspace test's databases (schema "sales" with a table, a view and a materialized view
// on it, a sequence and two overloads of a function; "public" with a table), and in the first
// one a schema of mixed-case names and sixty tables whose names match one search.
class ObjectBrowserTest : public WorkspaceTest
{
protected:
    // Without an asker, alerts are recorded; a test that wants the real dialog passes its own. The
    // SQL runs before the workspace exists, so the first load already sees all of it.
    void start(const PostgresService &pg, std::shared_ptr<AlertAsker> alertAsker = nullptr)
    {
        // Two are needed by the tests that switch databases or open the same table in another one.
        const int databaseCount = 2;
        prepare(pg, databaseCount);
        // Quotes keep the capitals of Gamma and Beta, which the sort order check relies on. Sixty
        // matching tables exceed the fifty results that a search shows, and the two rows in orders
        // are what the truncate test waits to see and then to lose.
        execute({
            "CREATE SCHEMA \"Mixed\"",
            "CREATE TABLE \"Mixed\".\"Gamma\" (id int)",
            "CREATE TABLE \"Mixed\".alpha (id int)",
            "CREATE TABLE \"Mixed\".\"Beta\" (id int)",
            "DO $$ BEGIN FOR i IN 1..60 LOOP "
            "EXECUTE format('CREATE TABLE only_0.zq_match_%s (id int)', i); END LOOP; END $$",
            "INSERT INTO sales.orders VALUES (1, 10), (2, 20)",
        });
        // The workspace reaches the server through the probe, with which a test can hold a
        // database's load and release it.
        m_probe = std::make_unique<ProviderProbe>(probe());
        workspace = makeWorkspace(*m_probe);
        browser = std::make_unique<BrowserHarness>(workspace.get(), std::nullopt, std::move(alertAsker));
    }

    void TearDown() override
    {
        // The view has a plain pointer to the workspace, so it goes first. The workspace is then
        // torn down and destroyed before the base class does its own cleanup.
        browser.reset();
        // A test that ended before start() has no workspace.
        if (workspace)
            workspace->teardown();
        workspace.reset();
        WorkspaceTest::TearDown();
    }

    // Uses a connection of its own to the first database. The workspace does not learn of the
    // change from it, so tests call this before loading or refresh afterwards. The statements run
    // one after another because later ones build on earlier ones, such as tables on their schema.
    void execute(std::initializer_list<const char *> statements)
    {
        ConnectionConfig config = configFor(m_pg, m_pg.tlsPort, TLSMode::Require);
        config.database = database(0);
        const auto connection = connectAs(config, m_pg.password);
        for (const char *statement : statements)
            await(connection->execute(QString::fromUtf8(statement)));
        await(connection->close());
    }

    // Loads the catalog and insists on success: waitForLoad() also ends on a failed load, so the
    // phase has to be checked after it.
    void activate()
    {
        workspace->activate();
        ASSERT_TRUE(browser->waitForLoad());
        ASSERT_EQ(workspace->phase().kind, LoadPhase::Kind::Loaded);
    }

    ObjectBrowserView &view() const { return *browser->view; }

    // Declared before the workspace that uses it, and so destroyed after it.
    std::unique_ptr<ProviderProbe> m_probe;
    std::unique_ptr<ConnectionWorkspace> workspace;
    std::unique_ptr<BrowserHarness> browser;
};

TEST_F(ObjectBrowserTest, HeaderFollowsTheLoadAndTheTreeGroupsEachSchemasObjects)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg);
    // The picker knows its database before anything has been loaded.
    EXPECT_EQ(view().databasePicker()->databaseName(), database(0));

    // Holding must come before activate(). Otherwise the load could be over before the checks of
    // the loading state run.
    m_probe->hold(database(0));
    workspace->activate();
    // From here until the release the load stands still, so the label and the disabled refresh
    // button can be read without a race.
    ASSERT_TRUE(waitUntil([&] { return m_probe->isHeld(database(0)); }));
    EXPECT_EQ(view().currentContent()->objectName(), QStringLiteral("loadingObjects"));
    EXPECT_EQ(view().currentContent()->findChild<QLabel *>()->text(), QStringLiteral("Loading objects…"));
    EXPECT_EQ(view().searchField()->placeholderText(), QStringLiteral("Search objects"));
    EXPECT_EQ(view().systemSchemasCheckBox()->text(), QStringLiteral("Show System Schemas"));
    EXPECT_FALSE(view().refreshButton()->isEnabled());
    m_probe->release(database(0));
    ASSERT_TRUE(browser->waitForLoad());
    EXPECT_TRUE(view().refreshButton()->isEnabled());
    // The list sits inside a page, and the page is what the view shows.
    EXPECT_EQ(view().currentContent(), view().objectList()->parentWidget());

    // The picker offers the server's databases, the selected one checked.
    const QList<QAction *> databases = view().databasePicker()->menu()->actions();
    // Other databases may exist on the server, so the offer is checked only for the second one.
    // The checked entries are compared as a whole, which also rules out two check marks.
    QStringList checked, offered;
    for (const QAction *action : databases) {
        offered.append(action->text());
        if (action->isChecked())
            checked.append(action->text());
    }
    EXPECT_TRUE(offered.contains(database(1)));
    EXPECT_EQ(checked, QStringList{database(0)});

    // Only public is open at first; schemas in catalog order.
    EXPECT_EQ(browser->rows(), (QStringList{"schema:Mixed", "schema:only_0", "schema:public+", "# Tables", "customers",
                                            "schema:sales"}));
    // A click toggles, and the text must match the row's state at that moment: public is open from
    // the start and therefore needs its plus sign.
    browser->click(QStringLiteral("schema:sales"));
    browser->click(QStringLiteral("schema:Mixed"));
    browser->click(QStringLiteral("schema:public+"));
    // order_totals is a materialized view but stands under Views. Both overloads of order_count
    // have the same text, so rowOf() finds the first of them.
    EXPECT_EQ(browser->rows(),
              (QStringList{"schema:Mixed+", "# Tables", "alpha", "Beta", "Gamma", "schema:only_0", "schema:public",
                           "schema:sales+", "# Tables", "orders", "# Views", "order_totals", "recent_orders",
                           "# Sequences", "invoice_numbers", "# Functions", "order_count", "order_count"}));
    EXPECT_TRUE(saveScreenshot(&view(), QStringLiteral("object-browser-tree")));

    view().systemSchemasCheckBox()->click();
    // Showing the system schemas takes a moment and is waited for; hiding them below takes effect
    // at once.
    ASSERT_TRUE(waitUntil([&] { return browser->rows().contains(QStringLiteral("schema:pg_catalog")); }));
    EXPECT_LT(browser->rowOf(QStringLiteral("schema:information_schema")),
              browser->rowOf(QStringLiteral("schema:pg_catalog")));
    view().systemSchemasCheckBox()->click();
    EXPECT_EQ(browser->rowOf(QStringLiteral("schema:pg_catalog")), -1);
}

TEST_F(ObjectBrowserTest, ShowSystemSchemasToggledByAssistiveTechnologyShowsThem)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg);
    activate();
    QCheckBox *box = view().systemSchemasCheckBox();
    // Works through the accessible interface instead of the mouse. Box and workspace are both
    // checked, since a change that merely ticked the box would leave the schemas hidden.
    ASSERT_TRUE(toggleAccessibly(box));
    EXPECT_TRUE(workspace->showsSystemSchemas());
    ASSERT_TRUE(waitUntil([&] { return browser->rows().contains(QStringLiteral("schema:pg_catalog")); }));
    EXPECT_TRUE(box->isChecked());

    ASSERT_TRUE(toggleAccessibly(box));
    EXPECT_FALSE(workspace->showsSystemSchemas());
    EXPECT_EQ(browser->rowOf(QStringLiteral("schema:pg_catalog")), -1);
}

TEST_F(ObjectBrowserTest, AnotherDatabaseEmptiesTheSearchAndOpensOnlyPublic)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg);
    activate();
    // Opens a second schema and types a search, so that there is something for the switch to
    // reset.
    browser->click(QStringLiteral("schema:sales"));
    QTest::keyClicks(view().searchField(), QStringLiteral("ord"));

    QAction *other = nullptr;
    // Keeps the earlier match when an action's text differs, so the pointer stays null only if the
    // second database is not offered.
    for (QAction *action : view().databasePicker()->menu()->actions())
        other = action->text() == database(1) ? action : other;
    ASSERT_TRUE(other);
    other->trigger();
    // The search text and the open schemas are reset by the switch itself, before the new catalog
    // has arrived.
    EXPECT_EQ(view().searchField()->text(), QString());
    EXPECT_EQ(view().model()->rows()->expandedSchemas(), QSet<QString>{QStringLiteral("public")});
    ASSERT_TRUE(browser->waitForLoad());
    EXPECT_EQ(view().databasePicker()->databaseName(), database(1));
    // Assistive technology hears what the picker does and its key, whichever database it shows.
    QAccessibleInterface *picker = QAccessible::queryAccessibleInterface(view().databasePicker());
    ASSERT_NE(picker, nullptr);
    // The name says what the button does; the database it shows is not part of it.
    EXPECT_EQ(picker->text(QAccessible::Name), QStringLiteral("Switch database"));
    // The key is written in the platform's own notation, so the expected text is built with the
    // same conversion instead of being spelled out.
    EXPECT_EQ(picker->text(QAccessible::Description),
              QStringLiteral("Switch database (%1)")
                  .arg(QKeySequence(Qt::CTRL | Qt::Key_K).toString(QKeySequence::NativeText)));
    // only_1 in place of only_0 proves that the rows come from the second database, and sales is
    // closed again although it was open before.
    EXPECT_EQ(browser->rows(),
              (QStringList{"schema:only_1", "schema:public+", "# Tables", "customers", "schema:sales"}));
}

TEST_F(ObjectBrowserTest, SearchRunsAfterThePauseShowsFiftyAndClearingRestoresTheTree)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg);
    activate();
    browser->click(QStringLiteral("schema:sales"));
    // Kept for the comparison after the field is cleared.
    const QStringList tree = browser->rows();

    // Attached before the first key, so that a search started too early would be counted.
    QSignalSpy searches(view().model()->search(), &ObjectSearchModel::resultsChanged);
    QTest::keyClicks(view().searchField(), QStringLiteral("zqmat"));
    EXPECT_EQ(browser->rows(), QStringList()); // the last results until the search has run
    ASSERT_TRUE(waitUntil([&] { return !browser->rows().isEmpty(); }));
    // Five keystrokes led to one search: the pause starts again with each of them.
    EXPECT_EQ(searches.count(), 1);
    EXPECT_EQ(browser->rows().size(), 50);
    // The letters of zqmat match across the underscore in zq_match, and a result carries its
    // schema in front.
    EXPECT_TRUE(browser->rows().first().startsWith(QStringLiteral("only_0.zq_match_")));
    EXPECT_TRUE(saveScreenshot(&view(), QStringLiteral("object-browser-search")));

    // A megabyte pasted after it is searched by the field's first characters, and the field
    // says so.
    const QString pasted(1 << 20, u'o');
    // The field already holds the 5 characters of zqmat, so limit minus 5 of the pasted ones fit.
    pasteInto(view().searchField(), pasted);
    EXPECT_EQ(view().model()->search()->query(), QStringLiteral("zqmat") + pasted.left(kit::SearchField::textLimit - 5));
    EXPECT_TRUE(saysItWasCut(view().searchField()));
    // No name matches that text, so the fifty old results give way to none once the search has
    // run.
    ASSERT_TRUE(waitUntil([&] { return browser->rows().isEmpty(); }));

    // The tree is back without a wait and with sales still open: a search leaves the expanded
    // schemas alone.
    view().searchField()->clear();
    EXPECT_EQ(browser->rows(), tree);

    // A refresh with text in the field searches the new catalog once it has loaded.
    QTest::keyClicks(view().searchField(), QStringLiteral("orders"));
    ASSERT_TRUE(waitUntil([&] { return browser->rows().contains(QStringLiteral("sales.orders")); }));
    // Created behind the workspace's back, so the table can appear only through the refresh.
    execute({"CREATE TABLE sales.orders_archive (id int)"});
    view().refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return browser->rows().contains(QStringLiteral("sales.orders_archive")); }));
}

TEST_F(ObjectBrowserTest, ClicksOpenObjectsAndTheActiveTableIsHighlightedInItsDatabase)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg);
    activate();
    browser->click(QStringLiteral("schema:sales"));
    // Gives an empty title when no tab is active, where dereferencing the missing tab would be
    // undefined.
    const auto activeTitle = [&] { return workspace->tabs().activeTab().value_or(WorkspaceTab{}).title; };
    // Looks the row up on each call, because a row number does not survive changes to the list.
    const auto isSelected = [&](const QString &text) {
        return browser->tree().index(browser->rowOf(text)).data(ObjectTreeModel::IsSelectedRole).toBool();
    };

    // A view opens in the same kind of tab as a table and is identified in the same way.
    browser->click(QStringLiteral("recent_orders"));
    EXPECT_EQ(workspace->tabs().activeTab()->kind.tableIdentifier(),
              (TableIdentifier{QStringLiteral("sales"), QStringLiteral("recent_orders")}));
    browser->click(QStringLiteral("orders"));
    EXPECT_EQ(workspace->tabs().activeTab()->kind.tableIdentifier(), orders);
    // Selection follows the active tab, so opening orders has to take the highlight from
    // recent_orders.
    EXPECT_TRUE(isSelected(QStringLiteral("orders")));
    EXPECT_FALSE(isSelected(QStringLiteral("recent_orders")));
    EXPECT_TRUE(saveScreenshot(&view(), QStringLiteral("object-browser-active-table")));

    const qsizetype tabs = workspace->tabs().tabs().size();
    // A click on a sequence opens no tab, as the unchanged count shows.
    browser->click(QStringLiteral("invoice_numbers"));
    EXPECT_EQ(workspace->tabs().tabs().size(), tabs);
    // Both clicks land on the first overload, yet two tabs are added: a function's definition
    // opens afresh each time.
    browser->click(QStringLiteral("order_count"));
    browser->click(QStringLiteral("order_count"));
    EXPECT_EQ(workspace->tabs().tabs().size(), tabs + 2);
    EXPECT_EQ(activeTitle(), QStringLiteral("order_count"));
    EXPECT_FALSE(isSelected(QStringLiteral("orders"))); // an SQL tab is active

    // The same table open in another database highlights nothing here.
    workspace->openTable(orders, database(1));
    // The highlight needs the database to match as well as schema and name. Opening the table
    // below without naming a database means the current one, and the highlight returns.
    EXPECT_FALSE(isSelected(QStringLiteral("orders")));
    workspace->openTable(orders);
    EXPECT_TRUE(isSelected(QStringLiteral("orders")));
}

TEST_F(ObjectBrowserTest, MenusOpenTabsAndHandTheSheetsTheirStores)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg);
    activate();
    browser->click(QStringLiteral("schema:sales"));
    // The presenters below move the stores in here instead of showing sheets. That makes the test
    // their owner, and it has to tear them down at the end.
    std::unique_ptr<ExportStore> exported;
    std::unique_ptr<ImportStore> imported;
    QStringList exportedSchemas;
    view().model()->actions()->setPresenters({
        .exportTable = [&](std::unique_ptr<ExportStore> store) { exported = std::move(store); },
        .exportTables = [&](const QString &schema) { exportedSchemas.append(schema); },
        .importTable = [&](std::unique_ptr<ImportStore> store) { imported = std::move(store); },
    });

    // "Open Structure" and "Rename…" reuse the table's tab and show its structure.
    browser->click(QStringLiteral("orders"));
    // Remembered to tell a reused tab from a new one with the same table.
    const QUuid tab = *workspace->tabs().activeTabID();
    // Switched off first, so that a structure view found later must come from the menu item. The
    // SQL tab opened next puts the table's tab in the background, which makes its return visible.
    workspace->tableStores().value(tab)->setShowsStructure(false);
    workspace->openSQLTab();
    ASSERT_TRUE(trigger(browser->menuOf(QStringLiteral("orders")), QStringLiteral("Rename…")));
    EXPECT_EQ(workspace->tabs().activeTabID(), tab);
    EXPECT_TRUE(workspace->tableStores().value(tab)->showsStructure());
    EXPECT_TRUE(workspace->structureStores().contains(tab));

    // Without a plus sign the row would not be found, since public is open.
    ASSERT_TRUE(trigger(browser->menuOf(QStringLiteral("schema:public+")), QStringLiteral("New SQL Script Here")));
    const SQLEditorStore *script = workspace->sqlStores().value(*workspace->tabs().activeTabID());
    ASSERT_TRUE(script);
    // The schema name is quoted. Only the beginning is compared, because the script may go on
    // after it.
    EXPECT_TRUE(script->text().startsWith(QStringLiteral("SET search_path TO \"public\";")));

    // The other items open their tab for the row's schema.
    const auto activeInSales = [&] {
        // A tab for a new table carries its schema in its kind, while SQL tabs show it only in
        // their text. For the former the store is null, so it is tested before it is read.
        const WorkspaceTab tab = *workspace->tabs().activeTab();
        const SQLEditorStore *sql = workspace->sqlStores().value(tab.id);
        return tab.kind == WorkspaceTab::Kind::newTable(QStringLiteral("sales"))
               || (sql && sql->text().contains(QStringLiteral("sales")));
    };
    // Editing a definition names the tab after the object, and the other items after what they
    // create. Rows of objects and of schemas both lead to sales.
    const struct {
        const char *row, *item, *title;
    } opens[] = {
        {"recent_orders", "Edit Definition", "recent_orders"},
        {"recent_orders", "New View…", "New View"},
        {"order_count", "New Function…", "New Function"},
        {"orders", "New Table", "New Table"},
        {"schema:sales+", "New View…", "New View"},
        {"schema:sales+", "New Function…", "New Function"},
        {"schema:sales+", "New Table", "New Table"},
    };
    for (const auto &c : opens) {
        SCOPED_TRACE(std::string(c.row) + " / " + c.item);
        // Counted anew for each case: an item chosen a second time, such as New View… from the
        // schema row, must add a tab and not reuse the earlier one.
        const qsizetype before = workspace->tabs().tabs().size();
        ASSERT_TRUE(trigger(browser->menuOf(QString::fromUtf8(c.row)), QString::fromUtf8(c.item)));
        EXPECT_EQ(workspace->tabs().tabs().size(), before + 1);
        EXPECT_EQ(workspace->tabs().activeTab()->title, QString::fromUtf8(c.title));
        EXPECT_TRUE(activeInSales());
    }

    ASSERT_TRUE(trigger(browser->menuOf(QStringLiteral("schema:sales+")), QStringLiteral("Export Tables…")));
    // A schema's export passes on just the name, whereas the export of one table below hands over
    // a finished store.
    EXPECT_EQ(exportedSchemas, QStringList{QStringLiteral("sales")});
    ASSERT_TRUE(trigger(browser->menuOf(QStringLiteral("orders")), QStringLiteral("Export…")));
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->target(), ExportStore::Target::table(TableExportRequest{orders, {}, {}, {}}, false));

    ASSERT_TRUE(trigger(browser->menuOf(QStringLiteral("orders")), QStringLiteral("Import…")));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->targetTable(), orders);
    // The store reads its target table in the background; the callback is used only after that has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return imported->targetInfo().has_value(); }));
    // An import that created its table reloads the catalog.
    QSignalSpy phases(workspace.get(), &ConnectionWorkspace::phaseChanged);
    // Calls the callback as a finished import would, so no data has to be imported. The phase is
    // Loading right after it, which shows that the reload starts within the call.
    imported->onImported(orders, ImportTargetMode::CreateTable);
    EXPECT_EQ(workspace->phase().kind, LoadPhase::Kind::Loading);
    // Lets the reload end before the stores and the workspace are taken down.
    ASSERT_TRUE(browser->waitForLoad());
    // Both stores came from the workspace, so they are torn down while it still exists.
    exported->teardown();
    imported->teardown();
}

TEST_F(ObjectBrowserTest, DropAsksForTheTypedNameOnProductionAndRunsOnlyOnConfirm)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg);
    activate();
    // Set before the sheet opens. The refused drop further down has no such tag and expects no
    // warning.
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    browser->click(QStringLiteral("schema:sales"));

    ASSERT_TRUE(trigger(browser->menuOf(QStringLiteral("order_totals")), QStringLiteral("Drop Materialized View…")));
    // The cast gives null both for a missing sheet and for one of another type, and the assert
    // below covers the two cases.
    auto *sheet = qobject_cast<TypedConfirmationSheet *>(view().confirmationSheet());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("title"))->text(),
              QStringLiteral("Drop materialized view sales.order_totals?"));
    const auto *warning = sheet->findChild<QWidget *>(QStringLiteral("productionWarning"));
    ASSERT_TRUE(warning);
    // Its symbol is drawn red, as its text, never the platform's yellow.
    const auto *symbol = warning->findChild<kit::SymbolLabel *>();
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->property("symbol").toString(), QStringLiteral("exclamationmark.triangle.fill"));
    const QImage drawn = symbol->pixmap().toImage();
    // Only fully opaque pixels are collected, since the smoothed edges of the symbol have partial
    // alpha. Equality with a set of one colour means that there are such pixels and that they are
    // all that red.
    QSet<QRgb> opaque;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qAlpha(drawn.pixel(x, y)) == 255)
                opaque.insert(drawn.pixel(x, y));
    EXPECT_EQ(opaque, QSet<QRgb>{TextStyles::red().rgb()});
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Drop"));
    // A megabyte pasted keeps what a name could still be, and the sheet says so.
    pasteInto(sheet->field(), QString(1 << 20, u'o'));
    EXPECT_EQ(sheet->field()->text().size(), kit::SearchField::textLimit);
    EXPECT_TRUE(saysItWasCut(sheet->field()));
    // Cutting the text does not make it count as the name.
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    const QLabel *note = sheet->findChild<kit::SearchField *>()->note();
    QCoreApplication::sendPostedEvents();                           // the layout's requests
    EXPECT_GE(note->height(), note->heightForWidth(note->width())); // the sheet grew to hold it whole
    // Empties the field, so that the name typed next stands alone in it.
    sheet->field()->clear();
    // One letter short of order_totals, to show that a prefix is not enough.
    QTest::keyClicks(sheet->field(), QStringLiteral("order_total"));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(view().confirmationSheet(), sheet); // not yet the name: Return does nothing
    QTest::keyClicks(sheet->field(), QStringLiteral("s"));
    // Taken with the full name in place, before Return closes the sheet.
    EXPECT_TRUE(saveScreenshot(sheet, QStringLiteral("object-browser-confirm-drop-production")));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    // The sheet closes at once, while the drop and the reload that follows it are still to come.
    EXPECT_EQ(view().confirmationSheet(), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        // Both conditions count: the row could be missing merely because a load is under way, and
        // the next step needs the finished list.
        return browser->rowOf(QStringLiteral("order_totals")) < 0 && workspace->phase().kind == LoadPhase::Kind::Loaded;
    }));

    // Escape cancels: nothing is dropped.
    ASSERT_TRUE(trigger(browser->menuOf(QStringLiteral("recent_orders")), QStringLiteral("Drop View…")));
    sheet = qobject_cast<TypedConfirmationSheet *>(view().confirmationSheet());
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet->field(), Qt::Key_Escape);
    EXPECT_EQ(view().confirmationSheet(), nullptr);
    // A cancelled action must not stay pending, or it could still be carried out later.
    EXPECT_FALSE(view().model()->destructive()->pending());

    // One overload goes; the other stays.
    const int functions = int(browser->rows().count(QStringLiteral("order_count")));
    ASSERT_EQ(functions, 2);
    const int first = browser->rowOf(QStringLiteral("order_count"));
    // A copy, because the row itself is gone after the reload. The two overloads look alike in the
    // list, so their arguments are the only way to tell which one was dropped.
    const DatabaseObject overload = browser->tree().rowAt(first)->object;
    // Uses the row number found above, so that the menu and the saved copy refer to the same
    // overload.
    ASSERT_TRUE(trigger(view().objectList()->makeContextMenu(first), QStringLiteral("Drop Function…")));
    sheet = qobject_cast<TypedConfirmationSheet *>(view().confirmationSheet());
    ASSERT_TRUE(sheet);
    // The title leaves the arguments out, and the name to type is the bare function name.
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("title"))->text(),
              QStringLiteral("Drop function sales.order_count?"));
    QTest::keyClicks(sheet->field(), QStringLiteral("order_count"));
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return browser->rows().count(QStringLiteral("order_count")) == 1; }));
    const DatabaseObject left = browser->tree().rowAt(browser->rowOf(QStringLiteral("order_count")))->object;
    // Different arguments prove that the chosen overload went and its namesake stayed.
    EXPECT_NE(left.identityArguments, overload.identityArguments);
}

// A table whose name would read as "exe.png" shows its control as a mark in the list and in the
// drop sheet; typing the name as it is drops it on the server.
TEST_F(ObjectBrowserTest, NamesShowTheirBidiControlsAndReachTheServerAsTheyAre)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg);
    execute({"CREATE TABLE sales.\"\xE2\x80\xAEgnp.exe\" (id int)"});
    activate();
    browser->click(QStringLiteral("schema:sales"));
    const QString name = QStringLiteral("\u202Egnp.exe");
    const QString shown = QStringLiteral("\u27E8U+202E\u27E9gnp.exe");
    // The row keeps the true name, by which it is found here. Only the text handed out for display
    // carries the mark.
    const int row = browser->rowOf(name);
    ASSERT_GE(row, 0);
    EXPECT_EQ(view().objectList()->model()->index(row, 0).data().toString(), shown);

    ASSERT_TRUE(trigger(browser->menuOf(name), QStringLiteral("Drop Table…")));
    auto *sheet = qobject_cast<TypedConfirmationSheet *>(view().confirmationSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("title"))->text(),
              QStringLiteral("Drop table sales.") + shown + QLatin1Char('?'));
    // Window title and accessible name are read aloud or shown outside the sheet, so they need the
    // mark as much as the label does.
    EXPECT_EQ(sheet->windowTitle(), sheet->findChild<QLabel *>(QStringLiteral("title"))->text());
    EXPECT_EQ(sheet->field()->accessibleName(), QStringLiteral("Type “") + shown + QStringLiteral("” to confirm"));
    // Inserted as a whole, since the control character has no key to press. The sheet must accept
    // the true name and not the marked one that it displays.
    sheet->field()->insert(name);
    sheet->confirmButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return browser->rowOf(name) < 0 && workspace->phase().kind == LoadPhase::Kind::Loaded; }));
}

TEST_F(ObjectBrowserTest, RefusedDropShowsTheServersMessageAndChangesNothing)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg, std::make_shared<DialogAlertAsker>()); // the real alert, as the user sees it
    activate();
    browser->click(QStringLiteral("schema:sales"));
    // Opens the table's tab, so that the end of the test can show that it survived the refusal.
    browser->click(QStringLiteral("orders"));
    const QUuid tab = *workspace->tabs().activeTabID();

    ASSERT_TRUE(trigger(browser->menuOf(QStringLiteral("orders")), QStringLiteral("Drop Table…")));
    auto *sheet = qobject_cast<TypedConfirmationSheet *>(view().confirmationSheet());
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->findChild<QWidget *>(QStringLiteral("productionWarning")));
    QTest::keyClicks(sheet->field(), QStringLiteral("orders"));
    // The server refuses the drop because a view and a materialized view are built on orders.
    sheet->confirmButton()->click();

    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Searched for on each try, because the dialog appears only after the server has answered.
        alert = view().window()->findChild<QMessageBox *>();
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->text(), QStringLiteral("Destructive Action Failed"));
    // The text comes from the server, so only a part of the word about dependent objects is looked
    // for.
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("depend"))) << alert->informativeText().toStdString();
    EXPECT_TRUE(saveScreenshot(alert, QStringLiteral("object-browser-destructive-action-failed")));
    // The model holds the same text as long as the alert is open, and lets go of it once the alert
    // is dismissed.
    EXPECT_EQ(view().model()->destructive()->error(), alert->informativeText());
    QTest::keyClick(alert, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !view().model()->destructive()->error(); }));
    EXPECT_GE(browser->rowOf(QStringLiteral("orders")), 0);
    EXPECT_TRUE(workspace->tabs().tab(tab).has_value());
}

TEST_F(ObjectBrowserTest, TruncateRefreshesTheTablesTabsAndKeepsTheCatalog)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    start(pg);
    activate();
    browser->click(QStringLiteral("schema:sales"));
    browser->click(QStringLiteral("orders"));
    // The store belongs to the tab, which stays open throughout the test.
    TableTabStore *store = workspace->tableStores().value(*workspace->tabs().activeTabID());
    store->activate(); // as its tab does when shown
    // The two rows inserted by start(). Without seeing them first, the empty list at the end would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return store->rows().size() == 2; }));

    // Attached after the first load, so it counts only what the truncation causes.
    QSignalSpy catalogs(workspace.get(), &ConnectionWorkspace::catalogChanged);
    ASSERT_TRUE(trigger(browser->menuOf(QStringLiteral("orders")), QStringLiteral("Truncate…")));
    auto *sheet = qobject_cast<TypedConfirmationSheet *>(view().confirmationSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("title"))->text(),
              QStringLiteral("Truncate table sales.orders?"));
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Truncate"));
    EXPECT_EQ(sheet->field()->placeholderText(), QStringLiteral("Type “orders” to confirm"));
    EXPECT_EQ(sheet->field()->accessibleName(), QStringLiteral("Type “orders” to confirm"));
    QTest::keyClicks(sheet->field(), QStringLiteral("orders"));
    // Confirms with the keyboard; the name is complete, so Return is accepted.
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    // Nothing here asks the tab to reload: the finished action has to refresh it.
    ASSERT_TRUE(waitUntil([&] { return store->rows().isEmpty(); }));
    // Truncating changes rows and not the set of objects, so unlike a drop it must not reload the
    // catalog. Checked only after the tab is empty, when the action has run.
    EXPECT_EQ(catalogs.count(), 0);
    EXPECT_EQ(workspace->phase().kind, LoadPhase::Kind::Loaded);
}

} // namespace
} // namespace pelidor::test
