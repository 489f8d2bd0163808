/*
 * Checks what happens to tabs, their stores and the catalog when database objects are opened,
 * defined, created from templates, dropped, truncated or imported into. Two tests run without a
 * server; the others use PostgreSQL databases set up by prepare and a probe that can hold, fail or
 * release a connection, which makes the states in between observable. Drops and truncates return
 * an optional error text, where nullopt means success. Loads finish later, so the tests wait for a
 * condition, or drain for a fixed time to show that nothing more happens.
 */
#include "WorkspaceTestSupport.h"

#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QTemporaryDir>

namespace pelidor::test {
namespace {

using WorkspaceObjectActionsTest = WorkspaceTest;
using Kind = DatabaseObjectKind;

const TableIdentifier recentOrders{QStringLiteral("sales"), QStringLiteral("recent_orders")};

// For a function, an empty arguments string means one without parameters and still differs from
// nullopt, which the other kinds use.
DatabaseObject object(Kind kind, const QString &name, std::optional<QString> arguments = std::nullopt,
                      const QString &schema = QStringLiteral("sales"))
{
    return DatabaseObject{kind, schema, name, std::move(arguments)};
}

// Both names are substituted in one arg call, so a percent marker inside the first name would not
// be replaced by the second. Line breaks are left as they are; a caller that expects them
// flattened must do that first.
QString loadingLine(const QString &schema, const QString &name)
{
    return QStringLiteral("-- Loading definition of %1.%2\u2026").arg(schema, name);
}

// Runs queued work for a while.
void drain()
{
    // The condition never holds, so the wait lasts the full 100 ms.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
}

bool isLoaded(const ConnectionWorkspace &workspace)
{
    return workspace.phase().kind == LoadPhase::Kind::Loaded;
}

// The one rule of what opening an object does, for the object browser and quick open alike.
TEST(WorkspaceOpenObjectTest, RelationsOpenTheirTableTabFunctionsTheirDefinitionSequencesNothing)
{
    const auto workspace = offlineWorkspace();
    const struct {
        DatabaseObject object;
        std::optional<WorkspaceTab::Kind> opens; // the new active tab's kind; none: nothing opens
    } cases[] = {
        {object(Kind::Table, "orders"), WorkspaceTab::Kind::table(orders)},
        {object(Kind::View, "recent_orders"), WorkspaceTab::Kind::table(recentOrders)},
        {object(Kind::MaterializedView, "order_totals"),
         WorkspaceTab::Kind::table({QStringLiteral("sales"), QStringLiteral("order_totals")})},
        {object(Kind::Function, "order_count", QStringLiteral("min numeric")), WorkspaceTab::Kind::sql()},
        {object(Kind::Sequence, "invoice_numbers"), std::nullopt},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.object.name.toStdString());
        // The cases share one workspace and their tabs pile up, so the count is taken anew for
        // each case.
        const qsizetype before = workspace->tabs().tabs().size();
        workspace->openObject(test.object);
        if (!test.opens) {
            EXPECT_EQ(workspace->tabs().tabs().size(), before);
            continue;
        }
        ASSERT_EQ(workspace->tabs().tabs().size(), before + 1);
        const std::optional<WorkspaceTab> tab = workspace->tabs().activeTab();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->kind, *test.opens);
        EXPECT_EQ(tab->database, workspace->selectedDatabase());
        EXPECT_EQ(tab->title, test.object.name);
        // Table tabs and SQL tabs keep their stores in separate maps, both keyed by tab id.
        // Nothing waits between opening and checking, so a function's tab still shows its loading
        // line here.
        if (test.opens->which() == WorkspaceTab::Kind::Case::Table)
            EXPECT_NE(workspace->tableStores().value(tab->id), nullptr);
        else
            EXPECT_EQ(workspace->sqlStores().value(tab->id)->text(), loadingLine("sales", test.object.name));
    }
    // Opening a relation again shows its tab.
    workspace->openObject(object(Kind::Table, "orders"));
    // Four of the five cases opened a tab, and orders goes back to the one it has, so the count
    // stays at 4.
    EXPECT_EQ(workspace->tabs().tabs().size(), 4);
    EXPECT_EQ(workspace->tabs().activeTab()->kind, WorkspaceTab::Kind::table(orders));
    workspace->teardown();
}

// The parameters are shared or passed by value because a coroutine may outlive its caller's
// temporaries; its frame then holds its own copies.
QCoro::Task<std::shared_ptr<DatabaseConnection>> refuse(std::shared_ptr<QStringList> asked, QString database)
{
    asked->append(database);
    throw DBError(DBError::Stage::Sql, QStringLiteral("refused ") + database);
    // Never reached, but a co_return in the body is what makes this a coroutine. The throw above
    // therefore surfaces when the task is awaited, not from the call that creates it.
    co_return std::shared_ptr<DatabaseConnection>();
}

// The message of the DBError the supplier's connection fails with.
QString failure(const ConnectionSupplier &supplier, DBError::Stage stage)
{
    try {
        await(supplier());
    } catch (const DBError &error) {
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(error.stage(), stage);
        return error.message();
    }
    // A connection that succeeds gives this marker, which matches none of the expected messages
    // and so fails the comparison.
    return QStringLiteral("<connected>");
}

TEST(WorkspaceConnectionSupplierTest, AsksForItsOwnDatabaseAndFailsClearlyOnceTheWorkspaceIsGone)
{
    const auto asked = std::make_shared<QStringList>();
    // The provider lambda holds its own reference to the list, and so does the test, which can
    // read it after the workspace is gone.
    auto workspace = std::make_unique<ConnectionWorkspace>(
        QUuid::createUuid(), QStringLiteral("app"), std::make_shared<PostgresSQLDialect>(), EnvironmentTag::Dev,
        [] { return AppPreferences(); }, std::nullopt,
        [asked](QString database) { return refuse(asked, std::move(database)); }, CatalogCache::defaultLimit);
    // The name differs from the workspace's own "app", so the check below shows that the supplier
    // asks for the database it was made with.
    const ConnectionSupplier supplier = workspace->connectionSupplier(QStringLiteral("reports"));
    // The provider's own failure passes unchanged, for the database named when it was made.
    EXPECT_EQ(failure(supplier, DBError::Stage::Sql), QStringLiteral("refused reports"));
    EXPECT_EQ(*asked, QStringList{QStringLiteral("reports")});

    workspace.reset();
    EXPECT_EQ(failure(supplier, DBError::Stage::Network), QStringLiteral("connection no longer exists"));
    // Still 1: with the workspace gone, the supplier fails by itself and the provider is not asked
    // again.
    EXPECT_EQ(asked->size(), 1);
}

TEST_F(WorkspaceObjectActionsTest, DefinitionTabsShowTheLoadingLineThenTheDefinition)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    const struct {
        DatabaseObject object;
        QString startsWith;
        QString contains;
        // Set for the view and the function, whose text is CREATE OR REPLACE. The materialized
        // view, the objects without an editable definition and the failed load stay unbound.
        std::optional<QString> boundTo;
    } cases[] = {
        {object(Kind::View, "recent_orders"), "CREATE OR REPLACE VIEW \"sales\".\"recent_orders\" AS\n",
         "FROM sales.orders", QStringLiteral("sales.recent_orders")},
        {object(Kind::MaterializedView, "order_totals"),
         "-- Materialized views cannot be replaced in place; drop and\n"
         "-- recreate to change the definition.\n"
         "CREATE MATERIALIZED VIEW \"sales\".\"order_totals\" AS\n",
         "SELECT sum(", std::nullopt},
        // The overload named by its arguments.
        {object(Kind::Function, "order_count", QStringLiteral("min numeric")),
         "CREATE OR REPLACE FUNCTION sales.order_count(min numeric)", "total >= min",
         QStringLiteral("sales.order_count")},
        {object(Kind::Table, "orders"), "-- orders has no editable definition", "", std::nullopt},
        {object(Kind::Sequence, "invoice_numbers"), "-- invoice_numbers has no editable definition", "", std::nullopt},
        // Names from outside stay on their comment line, in the loading line and the failure.
        {object(Kind::View, "gone\nDROP TABLE sales.orders; --"),
         "-- could not load definition: introspection error: view sales.gone DROP TABLE sales.orders; -- not found", "",
         std::nullopt},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.object.name.toStdString());
        workspace->openDefinition(test.object);
        const std::optional<WorkspaceTab> tab = workspace->tabs().activeTab();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->title, test.object.name);
        EXPECT_EQ(tab->database, database(0));
        const SQLEditorStore *store = workspace->sqlStores().value(tab->id);
        // A line break in the name becomes a space. Otherwise the part after it, here a DROP
        // TABLE, would start a line of its own outside the comment and would run with the tab's
        // text. The tab title keeps the name unchanged.
        const QString loading = loadingLine(QStringLiteral("sales"), QString(test.object.name).replace('\n', ' '));
        // Checked before any waiting: the loading line is there as soon as the tab opens, and the
        // definition replaces it later.
        EXPECT_EQ(store->text(), loading);
        ASSERT_TRUE(waitUntil([&] { return store->text() != loading; }));
        EXPECT_TRUE(store->text().startsWith(test.startsWith)) << store->text().toStdString();
        EXPECT_TRUE(store->text().contains(test.contains)) << store->text().toStdString();
        EXPECT_EQ(store->boundDefinitionName(), test.boundTo);
        // By the time the text has changed, the finished load is no longer counted.
        EXPECT_EQ(ConnectionWorkspaceTestAccess::definitionLoads(*workspace), 0u);
    }
    // Each took a "Query" number.
    workspace->openSQLTab();
    // The six definition tabs are titled after their objects but still used up numbers 1 to 6.
    EXPECT_EQ(workspace->tabs().activeTab()->title, QStringLiteral("Query 7"));
}

TEST_F(WorkspaceObjectActionsTest, ADefinitionLoadEndsWithItsTabAndShowsAFailedConnection)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    QTemporaryDir buffers;
    // With a buffer directory the editor stores have a file path, which the closing check below
    // needs.
    const auto workspace = makeWorkspace(probe, 8, {}, buffers.path());

    // The connection cannot be made: the failure line, also for a table.
    probe.hold(database(0));
    workspace->openDefinition(object(Kind::Table, "orders"));
    const SQLEditorStore *failing = workspace->sqlStores().value(*workspace->tabs().activeTabID());
    ASSERT_TRUE(waitUntil([&] { return probe.isHeld(database(0)); }));
    probe.fail(database(0), DBError(DBError::Stage::Network, QStringLiteral("connection refused\nretry")));
    ASSERT_TRUE(waitUntil([&] { return failing->text() != loadingLine("sales", "orders"); }));
    // The break in "refused\nretry" turns into a space, so the whole message stays on the comment
    // line.
    EXPECT_EQ(failing->text(), QStringLiteral("-- could not load definition: network error: connection refused retry"));

    // Closed before the answer: nothing arrives anywhere, and the buffer file stays deleted.
    probe.hold(database(0));
    workspace->openDefinition(object(Kind::View, "recent_orders"));
    const QUuid closing = *workspace->tabs().activeTabID();
    // Read while the tab is still open, because the store is looked up by the tab's id.
    const QString buffer = *workspace->sqlStores().value(closing)->bufferFileURL();
    ASSERT_TRUE(waitUntil([&] { return probe.isHeld(database(0)); }));
    workspace->closeTab(closing);
    // Closing drops the load at once, while its connection is still held.
    EXPECT_EQ(ConnectionWorkspaceTestAccess::definitionLoads(*workspace), 0u);
    drain();
    probe.release(database(0));
    // Twice the save debounce, so a save left over from the closed tab would have had time to
    // write the file again.
    waitUntil([] { return false; }, SQLEditorStore::bufferSaveDebounce * 2);
    EXPECT_FALSE(QFile::exists(buffer));

    // A teardown ends the loads still waiting.
    probe.hold(database(0));
    workspace->openDefinition(object(Kind::View, "recent_orders"));
    // A QPointer becomes null if its object is deleted. The text is read after the teardown, so
    // the store has to exist until then.
    const QPointer<SQLEditorStore> waiting = workspace->sqlStores().value(*workspace->tabs().activeTabID());
    ASSERT_TRUE(waitUntil([&] { return probe.isHeld(database(0)); }));
    workspace->teardown();
    EXPECT_EQ(ConnectionWorkspaceTestAccess::definitionLoads(*workspace), 0u);
    probe.release(database(0));
    drain();
    // The connection was released after the teardown, yet the loading line remains: the ended load
    // writes no result.
    EXPECT_EQ(waiting->text(), loadingLine("sales", "recent_orders"));
}

TEST_F(WorkspaceObjectActionsTest, TemplatesAndStatementsQuoteEveryNameOnTheServer)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    // The name has spaces, quotes and letters outside ASCII. Inside a quoted identifier each quote
    // is doubled, so "Q" appears as ""Q"" in the SQL below.
    const QString schema = QStringLiteral("Ünï \"Q\" s");
    const auto connection = await(workspace->connection(database(0)));
    await(connection->execute(QStringLiteral("CREATE SCHEMA \"Ünï \"\"Q\"\" s\"")));
    await(connection->execute(QStringLiteral("CREATE TABLE \"Ünï \"\"Q\"\" s\".\"Tää \"\"x\"\"\" (n int)")));
    await(connection->execute(QStringLiteral("INSERT INTO \"Ünï \"\"Q\"\" s\".\"Tää \"\"x\"\"\" VALUES (1)")));

    workspace->openNewViewTab(schema);
    EXPECT_EQ(workspace->tabs().activeTab()->title, QStringLiteral("New View"));
    const SQLEditorStore *view = workspace->sqlStores().value(*workspace->tabs().activeTabID());
    EXPECT_EQ(view->text(), QStringLiteral("CREATE VIEW \"Ünï \"\"Q\"\" s\".\"my_view\" AS\nSELECT 1;\n"));
    // The text comes from a template and not from an existing object, so there is no definition to
    // bind to.
    EXPECT_EQ(view->boundDefinitionName(), std::nullopt);
    workspace->openNewFunctionTab(schema);
    EXPECT_EQ(workspace->tabs().activeTab()->title, QStringLiteral("New Function"));
    const SQLEditorStore *function = workspace->sqlStores().value(*workspace->tabs().activeTabID());
    EXPECT_EQ(function->text(),
              QStringLiteral("CREATE FUNCTION \"Ünï \"\"Q\"\" s\".\"my_function\"()\nRETURNS integer\n"
                             "LANGUAGE sql\nAS $$ SELECT 1 $$;"));
    workspace->openSQLTab();
    // The two template tabs have titles of their own but took numbers 1 and 2.
    EXPECT_EQ(workspace->tabs().activeTab()->title, QStringLiteral("Query 3"));

    // Running the generated texts unchanged lets the server judge the quoting, beyond the string
    // comparisons above.
    await(connection->execute(view->text()));
    await(connection->execute(function->text()));
    // Asks the server again on every call, so the same lambda serves before and after the drops.
    const auto names = [&] {
        QStringList found;
        for (const DatabaseObject &listed : await(connection->listObjects(schema)))
            found.append(listed.name);
        return found;
    };
    EXPECT_EQ(names(), (QStringList{"Tää \"x\"", "my_view", "my_function"}));

    // Takes the raw name; quoting is left to the workspace's own statements.
    const TableIdentifier odd{schema, QStringLiteral("Tää \"x\"")};
    EXPECT_EQ(await(workspace->truncateTable(odd)), std::nullopt);
    // The row inserted at the start is gone, so the truncate reached the oddly named table and no
    // other.
    EXPECT_EQ(rowsOf(connection, QStringLiteral("SELECT count(*) FROM \"Ünï \"\"Q\"\" s\".\"Tää \"\"x\"\"\""))
                  .at(0)
                  .at(0),
              DBValue::integer(0));
    for (const DatabaseObject &dropped :
         {object(Kind::View, "my_view", std::nullopt, schema), object(Kind::Function, "my_function", QString(), schema),
          object(Kind::Table, odd.name, std::nullopt, schema)})
        EXPECT_EQ(await(workspace->dropObject(dropped)), std::nullopt) << dropped.name.toStdString();
    // An empty list shows that the drops took effect on the server, beyond returning no error.
    EXPECT_EQ(names(), QStringList{});
}

TEST_F(WorkspaceObjectActionsTest, ADropClosesTheRelationsTabsInItsDatabaseOnly)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 2);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    // Nothing has been activated yet, so there is no catalog to find the kind in.
    EXPECT_EQ(workspace->objectKind("sales", "orders"), std::nullopt);
    const auto connection = await(workspace->connection(database(0)));
    // Created before activation, so that the catalog load sees both a table and a function called
    // orders.
    await(connection->execute(QStringLiteral("CREATE FUNCTION sales.orders() RETURNS int LANGUAGE sql AS 'SELECT 1'")));
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    // The relation comes before the function of the same name.
    EXPECT_EQ(workspace->objectKind("sales", "orders"), Kind::Table);
    EXPECT_EQ(workspace->objectKind("sales", "recent_orders"), Kind::View);
    // The lookup is case-sensitive and tied to the schema, as the next check shows with "public".
    EXPECT_EQ(workspace->objectKind("sales", "Recent_Orders"), std::nullopt);
    EXPECT_EQ(workspace->objectKind("public", "recent_orders"), std::nullopt);

    workspace->openTable(recentOrders);
    const QUuid viewHere = *workspace->tabs().activeTabID();
    // The same view in the second database gets a tab of its own, which has to survive the drop in
    // the first.
    workspace->openTable(recentOrders, database(1));
    const QUuid viewThere = *workspace->tabs().activeTabID();
    workspace->openTable(orders);
    const QUuid ordersTab = *workspace->tabs().activeTabID();
    TableTabStore *ordersStore = workspace->tableStores().value(ordersTab);
    ordersStore->activate();
    ASSERT_TRUE(waitUntil([&] { return ordersStore->phase().kind == TableTabStore::Phase::Kind::Loaded; }));
    // A staged insert would be lost if the tab were closed or reloaded, so it reveals an unwanted
    // refresh.
    ASSERT_TRUE(ordersStore->addInsertRow());
    workspace->openSQLTab();
    const int tabCount = workspace->tabs().tabs().size();

    // A failed drop returns the server's text and changes nothing.
    const std::optional<QString> refused = await(workspace->dropObject(object(Kind::Table, "orders")));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(QStringLiteral("SQL error: cannot drop table sales.orders")))
        << refused->toStdString();
    EXPECT_EQ(workspace->tabs().tabs().size(), tabCount);
    // The catalog is still loaded, so the failed drop started no reload.
    EXPECT_TRUE(isLoaded(*workspace));

    // A function named like the table leaves the table's tab and its staged insert alone.
    EXPECT_EQ(await(workspace->dropObject(object(Kind::Function, "orders", QString()))), std::nullopt);
    EXPECT_EQ(workspace->tableStores().value(ordersTab), ordersStore);
    EXPECT_EQ(ordersStore->edits().changeCount(), 1);
    // A successful drop reloads the catalog. Waiting for that here makes the Loading phase checked
    // further down belong to the view's drop.
    ASSERT_TRUE(settle(*workspace));

    EXPECT_EQ(await(workspace->dropObject(object(Kind::View, "recent_orders"))), std::nullopt);
    EXPECT_FALSE(workspace->tabs().tab(viewHere));
    EXPECT_TRUE(workspace->tabs().tab(viewThere));
    // One tab fewer: the view's tab in the selected database closed, while the orders tab, the SQL
    // tab and the view's tab in the other database stayed.
    EXPECT_EQ(workspace->tabs().tabs().size(), tabCount - 1);
    EXPECT_EQ(workspace->phase().kind, LoadPhase::Kind::Loading);
    ASSERT_TRUE(settle(*workspace));
    EXPECT_EQ(workspace->objectKind("sales", "recent_orders"), std::nullopt);
}

TEST_F(WorkspaceObjectActionsTest, TruncateAndImportRefreshTheTablesTabsInTheSelectedDatabase)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 2);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    // Adds one row to the given database, opens its orders tab and waits for the first load, so
    // both stores start with one row. The check inside is an EXPECT because the lambda returns a
    // value.
    const auto loadedStore = [&](const QString &database) {
        const auto connection = await(workspace->connection(database));
        await(connection->execute(QStringLiteral("INSERT INTO sales.orders VALUES (1, 10)")));
        workspace->openTable(orders, database);
        TableTabStore *store = workspace->tableStores().value(*workspace->tabs().activeTabID());
        store->activate();
        EXPECT_TRUE(waitUntil([&] { return store->phase().kind == TableTabStore::Phase::Kind::Loaded; }));
        return store;
    };
    TableTabStore *here = loadedStore(database(0));
    TableTabStore *there = loadedStore(database(1));
    const qint64 thereLoads = there->loadCount();

    // Staged edits: the user is asked first, and nothing reloads until they agree.
    ASSERT_TRUE(here->addInsertRow());
    int asked = 0;
    std::function<void()> proceed;
    // Keeps the continuation instead of calling it, so the test decides when the user agrees.
    here->setConfirmDiscard([&](int count, QObject *, std::function<void()> go) {
        asked = count;
        proceed = std::move(go);
    });
    const qint64 hereLoads = here->loadCount();
    EXPECT_EQ(await(workspace->truncateTable(orders)), std::nullopt);
    // The count passed in is the number of staged edits, here the one inserted row.
    EXPECT_EQ(asked, 1);
    drain();
    // The table is already empty on the server, but the tab waits for consent: its load count has
    // not moved even after the drain.
    EXPECT_EQ(here->loadCount(), hereLoads);
    proceed();
    ASSERT_TRUE(waitUntil([&] { return here->loadCount() == hereLoads + 1; }));
    // The row added by loadedStore is gone once the tab has reloaded.
    EXPECT_EQ(here->pageRowCount(), 0);

    // A failed truncate refreshes nothing.
    EXPECT_TRUE(
        await(workspace->truncateTable(TableIdentifier{"sales", "missing"}))->startsWith(QStringLiteral("SQL error: ")));

    // An import into an existing table refreshes its tabs; one that created it also reloads
    // the catalog.
    here->discardEdits();
    workspace->didImport(orders, false);
    EXPECT_TRUE(isLoaded(*workspace));
    // Load counts are compared with the same base throughout: 1 for the truncate, 2 for this
    // import, 3 for the next.
    ASSERT_TRUE(waitUntil([&] { return here->loadCount() == hereLoads + 2; }));
    workspace->didImport(orders, true);
    // The phase changes within the call itself, so it can be checked without waiting.
    EXPECT_EQ(workspace->phase().kind, LoadPhase::Kind::Loading);
    ASSERT_TRUE(waitUntil([&] { return here->loadCount() == hereLoads + 3; }));
    ASSERT_TRUE(settle(*workspace));
    drain();
    // The other database's tab has neither reloaded nor lost its row, since the truncate and both
    // imports concern the selected database.
    EXPECT_EQ(there->loadCount(), thereLoads);
    EXPECT_EQ(there->pageRowCount(), 1);
}

} // namespace
} // namespace pelidor::test
