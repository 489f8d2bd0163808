/*
 * Checks how a workspace keeps tabs and their stores together, mostly with a Postgres server
 * behind it. Opening a tab makes the store its kind needs, the ensure calls return it or make one
 * that is missing, and closing the tab lets its stores go. Reopening brings the tab back under its
 * old id with new stores. Creating or renaming a table replaces the tab it came from, whether the
 * workspace is told directly or by a structure store that has persisted. A Signals object counts
 * announcements from the moment it is made, and the probe counts requests to the server, so a test
 * can also show that nothing happened.
 */
#include "WorkspaceTestSupport.h"

#include "core/persistence/QueryHistoryStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

namespace pelidor::test {
namespace {

using WorkspaceTabsTest = WorkspaceTest;

// Counts each of a workspace's signals.
struct Signals {
    int tabs = 0;
    int tableStores = 0;
    int structureStores = 0;
    int changed = 0;

    // The lambdas capture this, so the object must stay where it was made, neither copied nor
    // moved, while the workspace can still emit.
    explicit Signals(ConnectionWorkspace &workspace)
    {
        QObject::connect(&workspace, &ConnectionWorkspace::tabsChanged, [this] { ++tabs; });
        QObject::connect(&workspace, &ConnectionWorkspace::tableStoresChanged, [this] { ++tableStores; });
        QObject::connect(&workspace, &ConnectionWorkspace::structureStoresChanged, [this] { ++structureStores; });
        // The general signal comes along with each specific one: closing a tab that has a table
        // store and a structure store adds 3 here, one each for the two store maps and the strip.
        QObject::connect(&workspace, &ConnectionWorkspace::changed, [this] { ++changed; });
    }
};

// Runs queued work, so stores let go are deleted.
void drainBriefly()
{
    // The condition never holds, so the event loop runs for the full 30 ms; the false result is
    // expected and dropped.
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
}

// A tab is looked up by table and database together. Without a database the selected one counts,
// which is database(0) here.
TEST_F(WorkspaceTabsTest, ATableOpensOnceInEachDatabaseWithTheSettingsOfTheMoment)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 2);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe, 8, AppPreferences{.gridPageSize = 25, .exactCountThreshold = 900});
    Signals seen(*workspace);

    workspace->openTable(orders);
    ASSERT_EQ(workspace->tableStores().size(), 1);
    const QUuid tabID = *workspace->tabs().activeTabID();
    TableTabStore *store = workspace->tableStores().value(tabID);
    EXPECT_EQ(store->database(), database(0));
    EXPECT_EQ(store->table(), orders);
    EXPECT_EQ(store->pageSize(), 25);
    // Opening a table starts no load; that waits for an activation or a change such as new
    // filters.
    EXPECT_EQ(store->phase().kind, TableTabStore::Phase::Kind::Idle);
    EXPECT_EQ(seen.tabs, 1);
    EXPECT_EQ(seen.tableStores, 1);

    // Reused without filters: the store keeps its browse state. Filters replace the store's,
    // an empty list too.
    const FilterPredicate big{QStringLiteral("total"), FilterOperator::GreaterThan, QStringLiteral("10"), true};
    // Gives the store a filter and a raw condition, so that the calls below show which of the two
    // survive.
    store->setPredicates({big}, QStringLiteral("id > 0"));
    workspace->openSQLTab();
    workspace->openTable(orders, database(0));
    EXPECT_EQ(workspace->tabs().activeTabID(), tabID);
    EXPECT_EQ(workspace->tableStores().value(tabID), store);
    EXPECT_EQ(store->predicates(), QList<FilterPredicate>{big});
    // The list holds the same filter twice, so its size of 2 tells it from the single filter set
    // before. The raw condition goes too, because filters passed in replace both.
    workspace->openTable(orders, std::nullopt, QList<FilterPredicate>{big, big});
    EXPECT_EQ(store->predicates().size(), 2);
    EXPECT_EQ(store->rawWhere(), std::nullopt);
    // An empty list is not the same as none: std::nullopt leaves the filters alone, an empty list
    // clears them.
    workspace->openTable(orders, std::nullopt, QList<FilterPredicate>{});
    EXPECT_TRUE(store->predicates().isEmpty());
    EXPECT_EQ(workspace->tableStores().size(), 1);

    // Another database: another tab and store; the settings are read again.
    workspace->openTable(orders, database(1));
    EXPECT_EQ(workspace->tableStores().size(), 2);
    EXPECT_EQ(workspace->tableStores().value(*workspace->tabs().activeTabID())->database(), database(1));
    // The filter changes started loads in the first store. They go on while the other database's
    // tab is active, and the test waits for them to land.
    ASSERT_TRUE(waitUntil([&] { return store->phase().kind == TableTabStore::Phase::Kind::Loaded; }));
}

// Table tabs get a table store when opened and a structure store only on request. New-table tabs
// get a structure store in create mode at once and never a table store.
TEST_F(WorkspaceTabsTest, StoresAreMadeByTheTabsKind)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    workspace->openTable(orders);
    const QUuid tableTab = *workspace->tabs().activeTabID();
    const QUuid newTableTab = workspace->openNewTable(QStringLiteral("sales"));

    StructureEditorStore *design = workspace->structureStores().value(newTableTab);
    ASSERT_TRUE(design);
    EXPECT_TRUE(design->isCreateMode());
    EXPECT_EQ(design->draft().schema, "sales");
    EXPECT_EQ(design->database(), database(0));
    // A second call returns the store that exists; a new one would lose the design drawn so far.
    EXPECT_EQ(workspace->ensureStructureStore(newTableTab), design);
    EXPECT_FALSE(workspace->ensureTableStore(newTableTab));

    // Made after the tabs were opened, so it counts only what the ensure calls announce.
    Signals seen(*workspace);
    StructureEditorStore *structure = workspace->ensureStructureStore(tableTab);
    ASSERT_TRUE(structure);
    EXPECT_FALSE(structure->isCreateMode());
    EXPECT_EQ(structure->table(), orders);
    EXPECT_EQ(seen.structureStores, 1);
    EXPECT_EQ(workspace->tableStores().size(), 1);

    EXPECT_FALSE(workspace->ensureTableStore(QUuid::createUuid()));
    EXPECT_FALSE(workspace->ensureStructureStore(QUuid::createUuid()));
    // The one change is the structure store made above. The calls with unknown ids returned null
    // and announced nothing.
    EXPECT_EQ(seen.changed, 1);
    // Making stores sends nothing to the server.
    EXPECT_EQ(probe.requests(), 0);
}

TEST_F(WorkspaceTabsTest, ClosingATabEndsItsStoresAndReopeningMakesNewOnes)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    workspace->openTable(orders);
    const QUuid tabID = *workspace->tabs().activeTabID();
    // QPointer turns null when its object is deleted, which lets the test see the end of stores it
    // does not own.
    QPointer<TableTabStore> store = workspace->ensureTableStore(tabID);
    QPointer<StructureEditorStore> structure = workspace->ensureStructureStore(tabID);
    // Setting filters starts a load at once, so the tab is closed below in the middle of one.
    store->setPredicates({{QStringLiteral("id"), FilterOperator::Equals, QStringLiteral("1"), true}}, std::nullopt);
    EXPECT_EQ(store->phase().kind, TableTabStore::Phase::Kind::Loading);
    store->setColumnHidden(QStringLiteral("total"), true);
    // The colour belongs to the tab and not to its store, so it should survive the close while
    // filters and hidden columns do not.
    workspace->mutateTabs([&](TabStrip &tabs) { tabs.setColor(TabColor::Blue, tabID); });

    Signals seen(*workspace);
    workspace->closeTab(tabID);
    EXPECT_TRUE(workspace->tableStores().isEmpty());
    EXPECT_TRUE(workspace->structureStores().isEmpty());
    EXPECT_TRUE(workspace->tabs().tabs().isEmpty());
    EXPECT_EQ(seen.tableStores, 1);
    EXPECT_EQ(seen.structureStores, 1);
    EXPECT_EQ(seen.tabs, 1);
    // The load it had started is cancelled: it never lands.
    EXPECT_EQ(store->phase().kind, TableTabStore::Phase::Kind::Loading);
    // Stores taken out of the maps are deleted by queued work. Until it runs they still exist,
    // which the read of the phase just above relies on.
    drainBriefly();
    EXPECT_FALSE(store);
    EXPECT_FALSE(structure);

    // Unknown ids and an empty reopen stack change nothing.
    workspace->closeTab(QUuid::createUuid());
    workspace->closeActiveTab();
    // Still the three from the close: table stores, structure stores and tabs.
    EXPECT_EQ(seen.changed, 3);

    EXPECT_EQ(workspace->reopenLastClosedTab(), tabID);
    const WorkspaceTab reopened = *workspace->tabs().activeTab();
    EXPECT_EQ(reopened.color, TabColor::Blue);
    TableTabStore *fresh = workspace->tableStores().value(tabID);
    ASSERT_TRUE(fresh);
    // The reopened tab has its old id but a new store, without the filter on id or the hidden
    // column total.
    EXPECT_TRUE(fresh->predicates().isEmpty());
    EXPECT_TRUE(fresh->hiddenColumns().isEmpty());
    EXPECT_EQ(fresh->phase().kind, TableTabStore::Phase::Kind::Idle);
    // The structure store was made on request the first time, so reopening does not bring one
    // back.
    EXPECT_TRUE(workspace->structureStores().isEmpty());

    // A new-table tab comes back with a fresh design.
    const QUuid design = workspace->openNewTable(QStringLiteral("sales"));
    workspace->closeActiveTab();
    EXPECT_EQ(workspace->tabs().activeTabID(), tabID);
    EXPECT_EQ(workspace->reopenLastClosedTab(), design);
    EXPECT_TRUE(workspace->structureStores().value(design)->isCreateMode());

    const int before = seen.changed;
    workspace->closeTab(design);
    workspace->closeTab(tabID);
    // Ends at the first empty result. Two tabs were closed, so it reopens two and leaves the stack
    // empty.
    while (workspace->reopenLastClosedTab()) {
    }
    EXPECT_EQ(workspace->tabs().tabs().size(), 2);
    EXPECT_EQ(workspace->reopenLastClosedTab(), std::nullopt);
    EXPECT_GT(seen.changed, before);
}

TEST_F(WorkspaceTabsTest, ACreatedOrRenamedTableOpensInItsOwnTab)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 2);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    // The catalog is loaded first, so that a loading phase seen later can only mean a reload.
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));

    // The design was started in the second database; the selection has moved back since.
    workspace->selectDatabase(database(1));
    // The design tab takes the database selected at this moment, database(1).
    const QUuid design = workspace->openNewTable(QStringLiteral("sales"));
    workspace->selectDatabase(database(0));
    const TableIdentifier created{QStringLiteral("sales"), QStringLiteral("refunds")};
    // Nothing is created on the server here. The call only reports a new table, and the test looks
    // at how the workspace reacts.
    workspace->didCreateTable(design, created);
    EXPECT_EQ(workspace->phase(), LoadPhase::loading()); // past the cache
    EXPECT_FALSE(workspace->tabs().tab(design));
    EXPECT_FALSE(workspace->structureStores().contains(design));
    const WorkspaceTab opened = *workspace->tabs().activeTab();
    EXPECT_EQ(opened.kind, WorkspaceTab::Kind::table(created));
    // The database comes from the design tab; the selection, back at database(0), has no say.
    EXPECT_EQ(opened.database, database(1));
    EXPECT_FALSE(workspace->tableStores().value(opened.id)->showsStructure());
    ASSERT_TRUE(settle(*workspace));

    const TableIdentifier renamed{QStringLiteral("sales"), QStringLiteral("refunds_2024")};
    // A rename is handled as closing the old tab and opening another, so the id changes and must
    // be read again from the active tab.
    workspace->didRenameTable(opened.id, renamed);
    EXPECT_FALSE(workspace->tabs().tab(opened.id));
    const WorkspaceTab shown = *workspace->tabs().activeTab();
    EXPECT_EQ(shown.kind, WorkspaceTab::Kind::table(renamed));
    EXPECT_EQ(shown.database, database(1));
    // After a rename the structure shows, since that is where the user was working; a created
    // table opened on its data above.
    EXPECT_TRUE(workspace->tableStores().value(shown.id)->showsStructure());
    EXPECT_EQ(workspace->tabs().tabs().size(), 1);

    // A tab that is gone: the selected database.
    workspace->didCreateTable(QUuid::createUuid(), created);
    // An unknown id gives no database to take over, so the selected one, database(0), is used.
    EXPECT_EQ(workspace->tabs().activeTab()->database, database(0));
    ASSERT_TRUE(settle(*workspace));
}

// The views only persist; what follows is the workspace's, told by the structure store.
TEST_F(WorkspaceTabsTest, WhatFollowsAStructurePersistComesFromTheWorkspace)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    const TableIdentifier refunds{QStringLiteral("sales"), QStringLiteral("refunds")};

    // A created table replaces its design tab by its own tab, and the catalog reloads with it.
    const QUuid design = workspace->openNewTable(QStringLiteral("sales"));
    StructureEditorStore *creating = workspace->ensureStructureStore(design);
    creating->activate();
    creating->setTableName(refunds.name);
    // Success closes the design tab and lets this store go, so creating must not be used
    // afterwards. The message after << is built only if the assertion fails, when the tab is still
    // there.
    ASSERT_TRUE(await(creating->persist())) << creating->persistError().value_or(QString()).toStdString();
    EXPECT_FALSE(workspace->tabs().tab(design));
    const WorkspaceTab created = *workspace->tabs().activeTab();
    EXPECT_EQ(created.kind, WorkspaceTab::Kind::table(refunds));
    ASSERT_TRUE(settle(*workspace));
    // The catalog knows the table only because the reload has finished; the settle before this
    // line is needed.
    EXPECT_EQ(workspace->objectKind(refunds.schema, refunds.name), DatabaseObjectKind::Table);

    // Any other change reloads the catalog and the tab's page; the tab stays.
    TableTabStore *page = workspace->tableStores().value(created.id);
    page->activate();
    // The page must have its column information before the change, or the check for two columns
    // below could pass on a first load instead of a reload.
    ASSERT_TRUE(waitUntil([&] { return page->info().has_value(); }));
    StructureEditorStore *editing = workspace->ensureStructureStore(created.id);
    editing->activate();
    // The draft is filled from the table's loaded structure, so editing has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return editing->phase() == LoadPhase::loaded(); }));
    ASSERT_TRUE(editing->addColumn());
    // addColumn() puts the new column last. It is edited as a copy and takes effect only when
    // setColumn() hands it back.
    ColumnDraft note = editing->draft().columns.last();
    note.name = QStringLiteral("note");
    note.typeName = QStringLiteral("text");
    editing->setColumn(note);
    ASSERT_TRUE(await(editing->persist())) << editing->persistError().value_or(QString()).toStdString();
    EXPECT_EQ(workspace->phase(), LoadPhase::loading()); // past the cache
    EXPECT_EQ(workspace->tabs().activeTabID(), created.id);
    // The table started with one column, and note makes two. The information is tested first
    // because it may be missing during the reload.
    EXPECT_TRUE(waitUntil([&] { return page->info() && page->info()->columns.size() == 2; }));
    ASSERT_TRUE(settle(*workspace));

    // A rename reopens the tab under the new name, in structure mode.
    ASSERT_TRUE(waitUntil([&] { return editing->phase() == LoadPhase::loaded(); }));
    // Only the name in the draft changes, so persisting is a plain rename and the schema stays
    // sales.
    editing->setTableName(QStringLiteral("refunds_2024"));
    ASSERT_TRUE(await(editing->persist())) << editing->persistError().value_or(QString()).toStdString();
    // The old tab took its stores with it, so page and editing are not to be used from here on.
    EXPECT_FALSE(workspace->tabs().tab(created.id));
    const WorkspaceTab renamed = *workspace->tabs().activeTab();
    EXPECT_EQ(renamed.kind, WorkspaceTab::Kind::table({refunds.schema, QStringLiteral("refunds_2024")}));
    EXPECT_TRUE(workspace->tableStores().value(renamed.id)->showsStructure());
    EXPECT_EQ(workspace->tabs().tabs().size(), 1);
    ASSERT_TRUE(settle(*workspace));
}

TEST_F(WorkspaceTabsTest, TheStripAnnouncesInPlaceChangesButNotAnEqualStrip)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    workspace->openTable(orders);
    workspace->openSQLTab();
    Signals seen(*workspace);
    // setTabs() compares the new strip with the current one and stays silent when they are equal.
    workspace->setTabs(workspace->tabs());
    EXPECT_EQ(seen.tabs, 0);
    workspace->mutateTabs([](TabStrip &tabs) { tabs.activateNext(); });
    workspace->mutateTabs([](TabStrip &) {});
    // Both mutateTabs() calls count, also the one whose callback changes nothing: unlike
    // setTabs(), it announces without comparing.
    EXPECT_EQ(seen.tabs, 2);
    TabStrip other = workspace->tabs();
    // With two tabs, 2 is the place after the last, so the first tab moves to the end and the
    // strip differs from the current one.
    other.move({0}, 2);
    workspace->setTabs(other);
    EXPECT_EQ(seen.tabs, 3);
    // The workspace took over this strip just above, so index 0 names the same tab in both.
    workspace->retitleTab(other.tabs()[0].id, QStringLiteral("notes.sql"));
    EXPECT_EQ(workspace->tabs().tabs()[0].title, "notes.sql");
}

TEST_F(WorkspaceTabsTest, ConstructionMakesTheHistoryStoreAndNothingElse)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    auto workspace = makeWorkspace(probe, 0, AppPreferences{.historyLimit = 77});
    // A limit of 0 is raised to 1, so the cache can hold at least one entry.
    EXPECT_EQ(workspace->cache().limit(), 1);
    EXPECT_EQ(workspace->historyLimit(), 77);
    ASSERT_TRUE(workspace->historyStore());
    EXPECT_EQ(workspace->historyStore()->fileURL(),
              m_home.path() + "/pelidor/History/" + m_record.id.toString(QUuid::WithoutBraces).toUpper() + ".json");
    EXPECT_EQ(workspace->historyStore()->limit(), 77);
    // The store knows its path, but construction writes no file.
    EXPECT_FALSE(QFile::exists(workspace->historyStore()->fileURL()));
    EXPECT_EQ(workspace->phase(), LoadPhase::idle());
    EXPECT_EQ(workspace->selectedDatabase(), database(0));
    EXPECT_EQ(workspace->environmentTag(), EnvironmentTag::Dev);

    // A recorder outliving its workspace does nothing.
    const HistoryRecorder recorder = ConnectionWorkspaceTestAccess::historyRecorder(*workspace);
    workspace.reset();
    // The recorder is called after the workspace was destroyed, so it has to notice that and must
    // not reach into it.
    recorder(QueryHistoryEntry{});
    EXPECT_EQ(probe.requests(), 0);

    // No history directory: no history store, everything else as usual.
    QFile blocker(m_home.path() + "/pelidor");
    // The directory gives way to a regular file of the same name, so no History folder can be made
    // below it.
    QDir(m_home.path() + "/pelidor").removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto without = makeWorkspace(probe);
    EXPECT_FALSE(without->historyStore());
    // The limit comes from the default preferences and is reported even without a store.
    EXPECT_EQ(without->historyLimit(), 1000);
}

} // namespace
} // namespace pelidor::test
