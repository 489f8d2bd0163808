// The stores of the export, import, backup and restore sheets, made for the views that show them.

#include "core/workspace/ConnectionWorkspace.h"

#include "core/models/DBError.h"
#include "core/workspace/ConnectionSupplier.h"
#include "core/workspace/BackupStore.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"
#include "core/workspace/RestoreStore.h"
#include "core/workspace/TableTabStore.h"

namespace pelidor {

namespace {

QCoro::Task<std::shared_ptr<DatabaseConnection>> connectionOf(QPointer<const ConnectionWorkspace> workspace,
                                                              QString database)
{
    if (!workspace)
        throw DBError(DBError::Stage::Network, QStringLiteral("connection no longer exists"));
    co_return co_await workspace->connection(std::move(database));
}

// A plain lambda forwarding to a coroutine: the supplier may be copied while a call waits.
ConnectionSupplier supplierFor(const ConnectionWorkspace *workspace, QString database)
{
    return
        [workspace = QPointer(workspace), database = std::move(database)] { return connectionOf(workspace, database); };
}

} // namespace

std::unique_ptr<ExportStore> ConnectionWorkspace::makeTabExport(const QUuid &tabID) const
{
    const TableTabStore *store = m_tableStores.value(tabID);
    if (!store)
        return nullptr;
    TableExportRequest request{store->table(), store->predicates(), store->rawWhere(), store->sort()};
    return std::make_unique<ExportStore>(ExportStore::Target::table(std::move(request), store->hasFilters()), m_dialect,
                                         supplierFor(this, store->database()));
}

std::unique_ptr<ExportStore> ConnectionWorkspace::makeTableExport(const TableIdentifier &table) const
{
    return std::make_unique<ExportStore>(ExportStore::Target::table(TableExportRequest{table}, false), m_dialect,
                                         supplierFor(this, m_selectedDatabase));
}

std::unique_ptr<ExportStore> ConnectionWorkspace::makeTablesExport(const QList<TableIdentifier> &tables) const
{
    return std::make_unique<ExportStore>(ExportStore::Target::tables(tables), m_dialect,
                                         supplierFor(this, m_selectedDatabase));
}

std::unique_ptr<ImportStore> ConnectionWorkspace::makeImportStore(const std::optional<TableIdentifier> &table)
{
    auto store = std::make_unique<ImportStore>(m_dialect, supplierFor(this, m_selectedDatabase));
    if (table)
        store->selectExistingTable(*table);
    store->onImported = [workspace = QPointer(this)](const TableIdentifier &imported, ImportTargetMode mode) {
        if (workspace)
            workspace->didImport(imported, mode == ImportTargetMode::CreateTable);
    };
    return store;
}

std::unique_ptr<BackupStore> ConnectionWorkspace::makeBackupStore(ExternalToolContextSupplier context) const
{
    QStringList schemas;
    QList<TableIdentifier> tables;
    const QList<SchemaInfo> visible = visibleSchemas();
    for (const SchemaInfo &schema : visible) {
        schemas.append(schema.name);
        if (!m_catalog)
            continue;
        const QList<DatabaseObject> objects = m_catalog->objects(schema.name);
        for (const DatabaseObject &object : objects) {
            if (object.kind == DatabaseObjectKind::Table)
                tables.append(TableIdentifier{object.schema, object.name});
        }
    }
    return std::make_unique<BackupStore>(m_selectedDatabase, schemas, tables, std::move(context));
}

std::unique_ptr<RestoreStore> ConnectionWorkspace::makeRestoreStore(ExternalToolContextSupplier context)
{
    auto store = std::make_unique<RestoreStore>(m_selectedDatabase, std::move(context));
    store->onRestored = [workspace = QPointer(this)] {
        if (workspace)
            workspace->refresh();
    };
    return store;
}

} // namespace pelidor
