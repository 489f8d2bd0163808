// The stores of the export, import, backup and restore sheets, made by the workspace: what they
// aim at, where they connect, and what follows their runs.
#include "WorkspaceTestSupport.h"

#include "core/workspace/BackupStore.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"
#include "core/workspace/RestoreStore.h"
#include "support/TransferPhasePrinter.h"

#include <QTemporaryDir>

namespace pelidor::test {
namespace {

using WorkspaceSheetStoresTest = WorkspaceTest;

bool ended(const ExportStore &store)
{
    return waitUntil([&] { return !store.isRunning(); });
}

TEST_F(WorkspaceSheetStoresTest, StoresConnectWhereTheyWereMadeAndTheirRunsReachTheWorkspace)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 2);
    ProviderProbe probe = this->probe();
    auto workspace = makeWorkspace(probe);
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    const QList<FilterPredicate> filters{{QStringLiteral("total"), FilterOperator::IsNotNull}};
    workspace->openTable(orders, std::nullopt, filters);
    const QUuid tab = *workspace->tabs().activeTabID();
    workspace->selectDatabase(database(1));
    ASSERT_TRUE(settle(*workspace));
    QTemporaryDir folder;

    // A table tab's export: its table as the tab filters it, from the tab's own database.
    EXPECT_EQ(workspace->makeTabExport(QUuid::createUuid()), nullptr);
    std::unique_ptr<ExportStore> tabExport = workspace->makeTabExport(tab);
    ASSERT_NE(tabExport, nullptr);
    EXPECT_EQ(tabExport->target(),
              ExportStore::Target::table(TableExportRequest{orders, filters, std::nullopt, std::nullopt}, true));
    const int tabDatabaseRequests = probe.requests(database(0));
    const int selectedRequests = probe.requests(database(1));
    tabExport->start(folder.filePath(QStringLiteral("tab.csv")));
    ASSERT_TRUE(ended(*tabExport));
    EXPECT_EQ(tabExport->phase(), ExportStore::Phase::finished(0));
    EXPECT_GT(probe.requests(database(0)), tabDatabaseRequests);
    EXPECT_EQ(probe.requests(database(1)), selectedRequests);

    // The browser's exports: whole tables, from the selected database.
    std::unique_ptr<ExportStore> tableExport = workspace->makeTableExport(orders);
    EXPECT_EQ(tableExport->target(), ExportStore::Target::table(TableExportRequest{orders}, false));
    tableExport->start(folder.filePath(QStringLiteral("table.csv")));
    ASSERT_TRUE(ended(*tableExport));
    EXPECT_EQ(tableExport->phase(), ExportStore::Phase::finished(0));
    EXPECT_GT(probe.requests(database(1)), selectedRequests);
    const QList<TableIdentifier> both{orders, {QStringLiteral("public"), QStringLiteral("customers")}};
    EXPECT_EQ(workspace->makeTablesExport(both)->target(), ExportStore::Target::tables(both));

    // An import is aimed at the table; a run that created a table reloads the catalog.
    std::unique_ptr<ImportStore> import = workspace->makeImportStore(orders);
    EXPECT_EQ(import->targetTable(), orders);
    ASSERT_TRUE(import->onImported);
    import->onImported({QStringLiteral("sales"), QStringLiteral("refunds")}, ImportTargetMode::CreateTable);
    EXPECT_EQ(workspace->phase(), LoadPhase::loading());
    ASSERT_TRUE(settle(*workspace));

    // A backup offers the visible schemas and their tables; a restore reloads the catalog.
    std::unique_ptr<BackupStore> backup = workspace->makeBackupStore({});
    EXPECT_EQ(backup->database(), database(1));
    QStringList schemas;
    for (const SchemaInfo &schema : workspace->visibleSchemas())
        schemas.append(schema.name);
    EXPECT_EQ(backup->availableSchemas(), schemas);
    EXPECT_TRUE(backup->availableTables().contains(orders));
    EXPECT_TRUE(backup->availableTables().contains(both[1]));
    std::unique_ptr<RestoreStore> restore = workspace->makeRestoreStore({});
    EXPECT_EQ(restore->database(), database(1));
    ASSERT_TRUE(restore->onRestored);
    restore->onRestored();
    EXPECT_EQ(workspace->phase(), LoadPhase::loading());
    ASSERT_TRUE(settle(*workspace));

    // Once the workspace is gone, a store made by it says so instead of connecting.
    std::unique_ptr<ExportStore> orphan = workspace->makeTableExport(orders);
    workspace.reset();
    orphan->start(folder.filePath(QStringLiteral("orphan.csv")));
    ASSERT_TRUE(ended(*orphan));
    EXPECT_EQ(orphan->phase().kind(), ExportStore::Phase::Kind::Failed);
    EXPECT_TRUE(orphan->phase().message().contains(QStringLiteral("connection no longer exists")))
        << orphan->phase().message().toStdString();
}

} // namespace
} // namespace pelidor::test
