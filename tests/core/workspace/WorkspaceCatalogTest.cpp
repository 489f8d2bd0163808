/*
 * Checks how a workspace loads, caches and replaces database catalogs, against a real PostgreSQL
 * server. The tests that need control over timing give the workspace a probe that counts its
 * requests per database and can hold one until the test releases it or makes it fail, which places
 * an event in the middle of a load. Loads run from the event loop, so a test triggers one, waits
 * for the workspace to settle, and then reads its phase, catalog and cache. Where nothing is
 * supposed to happen, the event loop is run for a short while before the counts are compared.
 */
#include "WorkspaceTestSupport.h"

namespace pelidor::test {
namespace {

using Kind = DatabaseObjectKind;
using CatalogLoadTest = WorkspaceTest;

QStringList schemaNames(const QList<SchemaInfo> &schemas)
{
    QStringList names;
    for (const SchemaInfo &schema : schemas)
        names.append(schema.name);
    return names;
}

// Names carry their schema, so objects of the same name in different schemas stay apart. Functions
// that differ just in their arguments do not.
QStringList objectNames(const QList<DatabaseObject> &objects)
{
    QStringList names;
    for (const DatabaseObject &object : objects)
        names.append(object.schema + "." + object.name);
    return names;
}

// The phases a workspace passes through from now on.
std::shared_ptr<QList<LoadPhase>> recordPhases(ConnectionWorkspace &workspace)
{
    // Shared between the caller and the connected lambda, so the list lives as long as either
    // needs it. The workspace is also the context of the connection, which therefore ends with it.
    auto phases = std::make_shared<QList<LoadPhase>>();
    QObject::connect(&workspace, &ConnectionWorkspace::phaseChanged, &workspace,
                     [&workspace, phases] { phases->append(workspace.phase()); });
    return phases;
}

void spin()
{
    // The condition is never met, so this runs the event loop for the full 50 ms. That gives an
    // unwanted request or signal the chance to show up before a test claims there was none.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
}

TEST_F(CatalogLoadTest, ActivatingLoadsTheCatalogOnceWithoutTheSystemSchemasObjects)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 2);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    const auto phases = recordPhases(*workspace);
    EXPECT_TRUE(workspace->visibleTables().isEmpty()) << "no catalog yet";

    workspace->activate();
    // The phase changes within the call itself, before any request has been made.
    EXPECT_EQ(workspace->phase(), LoadPhase::loading());
    EXPECT_EQ(probe.requests(), 0); // the load begins from the event loop
    // Activating again during the load must not start a second one; the phase list and the request
    // count below would both show it.
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    EXPECT_EQ(*phases, (QList<LoadPhase>{LoadPhase::loading(), LoadPhase::loaded()}));
    EXPECT_EQ(probe.requests(database(0)), 1);

    EXPECT_TRUE(workspace->databases().contains(database(0)));
    EXPECT_TRUE(workspace->databases().contains(database(1)));
    const DatabaseCatalog catalog = *workspace->catalog();
    // The system schemas are listed in the catalog, but without their objects. The visible schemas
    // leave them out altogether.
    EXPECT_FALSE(catalog.includesSystemObjects);
    const QStringList schemas = schemaNames(catalog.schemas);
    for (const char *name : {"information_schema", "only_0", "pg_catalog", "public", "sales"})
        EXPECT_TRUE(schemas.contains(name)) << name;
    EXPECT_EQ(schemaNames(workspace->visibleSchemas()), (QStringList{"only_0", "public", "sales"}));
    // The visible schemas' tables, schema by schema: no group for "only_0", no view or sequence.
    EXPECT_EQ(CatalogTables::flattened(workspace->visibleTables()),
              (QList<TableIdentifier>{{"public", "customers"}, {"sales", "orders"}}));
    // The three keys are only_0, public and sales. A schema with no objects still has its entry,
    // while asking for pg_catalog, which has none, gives an empty list.
    EXPECT_EQ(catalog.objectsBySchema.keys().size(), 3);
    EXPECT_TRUE(catalog.objects("pg_catalog").isEmpty());
    EXPECT_TRUE(catalog.objectsBySchema.contains("only_0"));
    const QList<DatabaseObject> sales = catalog.objects("sales");
    ASSERT_EQ(sales.size(), 6);
    // Objects come sorted by name whatever their kind, as the kinds checked next show: a sequence,
    // a materialized view, a table, a view.
    EXPECT_EQ(objectNames(sales.first(4)),
              (QStringList{"sales.invoice_numbers", "sales.order_totals", "sales.orders", "sales.recent_orders"}));
    EXPECT_EQ((QList<Kind>{sales[0].kind, sales[1].kind, sales[2].kind, sales[3].kind, sales[4].kind}),
              (QList<Kind>{Kind::Sequence, Kind::MaterializedView, Kind::Table, Kind::View, Kind::Function}));
    // The last two entries are told apart by their arguments, one with none and one with "min
    // numeric". They are compared as a set, so either order passes.
    EXPECT_EQ((QSet<QString>{*sales[4].identityArguments, *sales[5].identityArguments}),
              (QSet<QString>{"", "min numeric"}));
    EXPECT_EQ(workspace->cache().databases(), QStringList{database(0)});

    // Loaded: activating asks nothing.
    workspace->activate();
    // A load would start from the event loop, so the count means something only after the loop has
    // run.
    spin();
    EXPECT_EQ(probe.requests(), 1);
}

TEST_F(CatalogLoadTest, SystemSchemasAreLoadedWhenShownAndKeptWhenHidden)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    EXPECT_TRUE(workspace->searchObjects("pg_class").isEmpty());
    EXPECT_EQ(objectNames(workspace->searchObjects("recent")), QStringList{"sales.recent_orders"});

    const auto phases = recordPhases(*workspace);
    // Kept to show that fetching the system objects later leaves the objects already loaded as
    // they were.
    const QList<DatabaseObject> sales = workspace->catalog()->objects("sales");
    workspace->setShowsSystemSchemas(true);
    // Shown at once, with their objects once they arrive.
    EXPECT_TRUE(schemaNames(workspace->visibleSchemas()).contains("pg_catalog"));
    // The phase stays loaded during this fetch, so the wait has to watch the catalog itself for
    // the change.
    ASSERT_TRUE(waitUntil([&] { return workspace->catalog()->includesSystemObjects; }));
    EXPECT_TRUE(phases->isEmpty());
    // One request for the first load and one for the system objects.
    EXPECT_EQ(probe.requests(), 2);
    EXPECT_EQ(workspace->catalog()->objects("sales"), sales);
    EXPECT_FALSE(workspace->catalog()->objects("pg_catalog").isEmpty());
    EXPECT_TRUE(workspace->catalog()->objectsBySchema.contains("information_schema"));
    EXPECT_TRUE(objectNames(workspace->searchObjects("pg_class")).contains("pg_catalog.pg_class"));
    const QString db = database(0);
    // The lookup is made on a copy, which leaves the workspace's own cache as it was.
    CatalogCache cache = workspace->cache();
    EXPECT_TRUE(cache.catalog(db)->includesSystemObjects);

    // Hiding is a matter of filtering: the visible schemas and the search leave the system objects
    // out, but the catalog keeps them. That is why showing them again costs no request.
    workspace->setShowsSystemSchemas(false);
    spin();
    EXPECT_EQ(probe.requests(), 2);
    EXPECT_TRUE(workspace->catalog()->includesSystemObjects);
    EXPECT_EQ(schemaNames(workspace->visibleSchemas()), (QStringList{"only_0", "public", "sales"}));
    EXPECT_TRUE(workspace->searchObjects("pg_class").isEmpty());
    workspace->setShowsSystemSchemas(true); // already there: nothing to ask
    spin();
    EXPECT_EQ(probe.requests(), 2);
}

TEST_F(CatalogLoadTest, SystemSchemasShownDuringALoadFollowIt)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    // Held before activation, so that the load is certain to be still under way when the setting
    // changes.
    probe.hold(database(0));
    workspace->activate();
    ASSERT_TRUE(waitUntil([&] { return probe.isHeld(database(0)); }));
    workspace->setShowsSystemSchemas(true);
    probe.release(database(0));
    ASSERT_TRUE(settle(*workspace));
    EXPECT_EQ(workspace->phase(), LoadPhase::loaded());
    // The load that was already running finishes as it was started, without the system objects.
    // The second request follows from the event loop, so it cannot have completed yet.
    EXPECT_FALSE(workspace->catalog()->includesSystemObjects);
    ASSERT_TRUE(waitUntil([&] { return workspace->catalog()->includesSystemObjects; }));
    EXPECT_EQ(probe.requests(), 2);
}

TEST_F(CatalogLoadTest, SwitchingBackIsServedFromTheCacheAndRefreshReplacesOnlyTheSelectedCatalog)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 3);
    ProviderProbe probe = this->probe();
    // The cache is limited to two databases, so that the third one selected at the end forces an
    // eviction.
    const auto workspace = makeWorkspace(probe, 2);
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    // A copy to compare with later: first with what the cache returns, then with what a forced
    // reload reads anew.
    const DatabaseCatalog first = *workspace->catalog();

    workspace->selectDatabase(database(1));
    EXPECT_EQ(workspace->selectedDatabase(), database(1));
    EXPECT_EQ(workspace->phase(), LoadPhase::loading());
    // The previous database's catalog is gone at once, so it is not shown under the new name while
    // the load runs.
    EXPECT_FALSE(workspace->catalog());
    ASSERT_TRUE(settle(*workspace));
    // Each prepared database has a schema of its own, so "only_1" proves that this catalog came
    // from the second one.
    EXPECT_TRUE(workspace->catalog()->objectsBySchema.contains("only_1"));
    EXPECT_EQ(probe.requests(database(1)), 1);
    // Other tests make and drop databases on the server meanwhile: the list to keep is the last one read.
    const QStringList databases = workspace->databases();

    // Back: at once, without a request, the database list as it was.
    const auto watch = QObject::connect(workspace.get(), &ConnectionWorkspace::databasesChanged,
                                        [] { ADD_FAILURE() << "databases"; });
    // A cached catalog is in place by the time the call returns, with no loading phase in between.
    workspace->selectDatabase(database(0));
    EXPECT_EQ(workspace->phase(), LoadPhase::loaded());
    EXPECT_EQ(workspace->catalog(), first);
    EXPECT_EQ(workspace->databases(), databases);
    spin();
    EXPECT_EQ(probe.requests(), 2);
    QObject::disconnect(watch); // other tests make and drop databases on the server meanwhile

    // The same name again does nothing at all.
    int changes = 0;
    QObject::connect(workspace.get(), &ConnectionWorkspace::changed, [&] { ++changes; });
    // Counting the general change signal shows that selecting the current database is not even
    // announced.
    workspace->selectDatabase(database(0));
    EXPECT_EQ(changes, 0);

    // A forced reload drops the catalog while it runs and replaces only its own cache entry.
    workspace->refresh();
    EXPECT_FALSE(workspace->catalog());
    EXPECT_EQ(workspace->phase(), LoadPhase::loading());
    ASSERT_TRUE(settle(*workspace));
    EXPECT_EQ(workspace->catalog(), first);
    EXPECT_EQ(probe.requests(database(0)), 2);
    // The list runs from least to most recently used. The reload stored database 0 again and so
    // moved it behind database 1, whose entry was left alone.
    EXPECT_EQ(workspace->cache().databases(), (QStringList{database(1), database(0)}));

    // A third database with a limit of two evicts the least recently used.
    workspace->selectDatabase(database(2));
    ASSERT_TRUE(settle(*workspace));
    // Before this load the cache held 1 and then 0; storing 2 pushes out 1.
    EXPECT_EQ(workspace->cache().databases(), (QStringList{database(0), database(2)}));
    // Going back to the evicted database has to load again, where a cached one would be loaded at
    // once.
    workspace->selectDatabase(database(1));
    EXPECT_EQ(workspace->phase(), LoadPhase::loading());
}

TEST_F(CatalogLoadTest, AResultForADatabaseNoLongerSelectedIsDropped)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 2);
    // The late answer is tried both as a success and as an error, since either could disturb the
    // database selected in the meantime.
    for (const bool fails : {false, true}) {
        ProviderProbe probe = this->probe();
        const auto workspace = makeWorkspace(probe);
        probe.hold(database(0));
        workspace->activate();
        ASSERT_TRUE(waitUntil([&] { return probe.isHeld(database(0)); }));
        // Switches away while the first request is still held, so its answer will arrive for a
        // database that is no longer selected.
        workspace->selectDatabase(database(1));
        ASSERT_TRUE(settle(*workspace));
        const DatabaseCatalog second = *workspace->catalog();
        const QStringList databases = workspace->databases();

        // Counting starts after the second load has settled, so whatever is counted comes from the
        // late answer.
        int changes = 0;
        QObject::connect(workspace.get(), &ConnectionWorkspace::changed, [&] { ++changes; });
        if (fails)
            probe.fail(database(0), DBError(DBError::Stage::Network, "late failure"));
        else
            probe.release(database(0));
        // Lets the late answer travel through the event loop; checking right away would pass
        // before it had arrived.
        spin();
        EXPECT_EQ(changes, 0) << fails;
        EXPECT_EQ(workspace->phase(), LoadPhase::loaded());
        EXPECT_EQ(workspace->catalog(), second);
        EXPECT_EQ(workspace->databases(), databases);
        // The late result is not even kept for later: a successful one leaves no cache entry for
        // database 0.
        EXPECT_EQ(workspace->cache().databases(), QStringList{database(1)});
    }
}

TEST_F(CatalogLoadTest, AFailedLoadShowsTheErrorAndTheNextActivationTriesAgain)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const TestDatabases databases(pg, 1);
    const auto manager = makeManager(std::make_shared<PostgresDriver>());
    // No saved record yet: the manager's provider refuses.
    const QUuid id = QUuid::createUuid();
    // The manager hands out a workspace even for an id with no saved record. It reports the Local
    // tag and fails when it is activated.
    ConnectionWorkspace *workspace = manager->workspace(id);
    EXPECT_EQ(workspace->selectedDatabase(), QString());
    EXPECT_EQ(workspace->environmentTag(), EnvironmentTag::Local);
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    EXPECT_EQ(workspace->phase(), LoadPhase::failed("network error: connection no longer exists"));
    EXPECT_FALSE(workspace->catalog());
    EXPECT_TRUE(workspace->databases().isEmpty());
    // Asking for a connection directly fails with the same error that the load reported.
    EXPECT_EQ(errorOf(workspace->connection(databases[0])).errorDescription(),
              "network error: connection no longer exists");

    ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require);
    // Saving under the same id is what ties the record to the existing workspace, which then shows
    // the new tag without being made again.
    config.id = id;
    config.environmentTag = EnvironmentTag::Production;
    await(manager->save(config, SecretValues{.dbPassword = pg.password}));
    EXPECT_EQ(workspace->environmentTag(), EnvironmentTag::Production);
    EXPECT_EQ(workspace->selectedDatabase(), QString()); // kept: an empty name reaches the saved database

    // After a failure activation starts a new load, whereas after a success it asks for nothing.
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    EXPECT_EQ(workspace->phase(), LoadPhase::loaded());
    EXPECT_TRUE(workspace->databases().contains(databases[0]));
    EXPECT_EQ(workspace->cache().databases(), QStringList{QString()});
    // A connection can be asked for by database name whatever is selected in the workspace; the
    // server itself confirms which database it reached.
    const auto connection = await(workspace->connection(databases[0]));
    EXPECT_EQ(scalar(connection, "SELECT current_database()").displayString(), databases[0]);
}

TEST_F(CatalogLoadTest, AFailureAfterASuccessKeepsTheDatabaseListAndTheCache)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    const QStringList databases = workspace->databases();

    // Held first, so that the reload is stopped midway and can be made to fail after the catalog
    // has been dropped.
    probe.hold(database(0));
    workspace->refresh();
    ASSERT_TRUE(waitUntil([&] { return probe.isHeld(database(0)); }));
    probe.fail(database(0), DBError(DBError::Stage::Network, "connection unavailable"));
    ASSERT_TRUE(settle(*workspace));
    EXPECT_EQ(workspace->phase(), LoadPhase::failed("network error: connection unavailable"));
    EXPECT_FALSE(workspace->catalog());
    EXPECT_EQ(workspace->databases(), databases);
    // The failed reload took the catalog off the workspace but left the cache entry of the earlier
    // success in place.
    EXPECT_EQ(workspace->cache().databases(), QStringList{database(0)});

    // Activation loads again: the cache serves it.
    workspace->activate();
    EXPECT_EQ(workspace->phase(), LoadPhase::loaded());
    EXPECT_TRUE(workspace->catalog());

    // A connect abandoned below the workspace fails the load rather than leaving it loading.
    probe.hold(database(0));
    // A refresh goes past the cache, so it makes a request that can be held even though the
    // catalog is cached.
    workspace->refresh();
    ASSERT_TRUE(waitUntil([&] { return probe.isHeld(database(0)); }));
    // A cancellation is a different type from DBError and must also end the load, with its own
    // text in the failed phase.
    probe.fail(database(0), CancellationError());
    ASSERT_TRUE(settle(*workspace));
    EXPECT_EQ(workspace->phase(), LoadPhase::failed("the operation was cancelled"));
}

} // namespace
} // namespace pelidor::test
