// The stores of the export, import, backup and restore sheets, made for the views that show them.

#include "core/workspace/ConnectionWorkspace.h"

#include "core/workspace/BackupStore.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"
#include "core/workspace/RestoreStore.h"
#include "core/workspace/TableTabStore.h"

namespace pelidor {

std::unique_ptr<ExportStore> ConnectionWorkspace::makeTabExport(const QUuid &tabID) const
{
    // Null when the tab has no table store, so callers must check the result.
    const TableTabStore *store = m_tableStores.value(tabID);
    if (!store)
        return nullptr;
    // The rows exported follow the tab's own filters and sort. The connection is likewise for the
    // tab's database, which need not be the selected one that the other exports here use.
    TableExportRequest request{store->table(), store->predicates(), store->rawWhere(), store->sort()};
    return std::make_unique<ExportStore>(ExportStore::Target::table(std::move(request), store->hasFilters()), m_dialect,
                                         connectionSupplier(store->database()));
}

std::unique_ptr<ExportStore> ConnectionWorkspace::makeTableExport(const TableIdentifier &table) const
{
    // The request names just the table, with no filter or sort from a tab, hence false where
    // makeTabExport() passes hasFilters().
    return std::make_unique<ExportStore>(ExportStore::Target::table(TableExportRequest{table}, false), m_dialect,
                                         connectionSupplier(m_selectedDatabase));
}

std::unique_ptr<ExportStore> ConnectionWorkspace::makeTablesExport(const QList<TableIdentifier> &tables) const
{
    return std::make_unique<ExportStore>(ExportStore::Target::tables(tables), m_dialect,
                                         connectionSupplier(m_selectedDatabase));
}

std::unique_ptr<ImportStore> ConnectionWorkspace::makeImportStore(const std::optional<TableIdentifier> &table)
{
    auto store = std::make_unique<ImportStore>(m_dialect, connectionSupplier(m_selectedDatabase));
    // Without a table, the sheet starts with no target selected here.
    if (table)
        store->selectExistingTable(*table);
    // The caller owns the store and may keep it longer than the workspace, so the callback holds a
    // weak pointer and does nothing once the workspace is gone. The flag given to didImport() is
    // true only when the import created its table.
    store->onImported = [workspace = QPointer(this)](const TableIdentifier &imported, ImportTargetMode mode) {
        if (workspace)
            workspace->didImport(imported, mode == ImportTargetMode::CreateTable);
    };
    return store;
}

std::unique_ptr<BackupStore> ConnectionWorkspace::makeBackupStore(ExternalToolContextSupplier context) const
{
    // Schemas and tables are gathered when the sheet is made, and only the visible ones, so the
    // backup store is given no hidden schema.
    QStringList schemas;
    for (const SchemaInfo &schema : visibleSchemas())
        schemas.append(schema.name);
    const QList<TableIdentifier> tables = CatalogTables::flattened(visibleTables());
    return std::make_unique<BackupStore>(m_selectedDatabase, schemas, tables, std::move(context));
}

std::unique_ptr<RestoreStore> ConnectionWorkspace::makeRestoreStore(ExternalToolContextSupplier context)
{
    auto store = std::make_unique<RestoreStore>(m_selectedDatabase, std::move(context));
    // A restore can change what the database contains, so the workspace refreshes after it. The
    // pointer is weak for the same reason as in makeImportStore().
    store->onRestored = [workspace = QPointer(this)] {
        if (workspace)
            workspace->refresh();
    };
    return store;
}

} // namespace pelidor
