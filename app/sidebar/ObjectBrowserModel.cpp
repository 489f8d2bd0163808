#include "app/sidebar/ObjectBrowserModel.h"

#include "app/sidebar/ObjectTreeModel.h"
#include "core/util/Debouncer.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"
#include "core/workspace/TableTabStore.h"

namespace pelidor {

ObjectBrowserModel::ObjectBrowserModel(ConnectionWorkspace *workspace, std::shared_ptr<const SQLDialect> dialect,
                                       QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_dialect(std::move(dialect))
    , m_tree(new ObjectTreeModel(this))
    , m_search(new Debouncer(
          searchDelay, [this] { runSearch(); }, this))
{
    connect(workspace, &ConnectionWorkspace::selectedDatabaseChanged, this,
            &ObjectBrowserModel::selectedDatabaseChanged);
    connect(workspace, &ConnectionWorkspace::databasesChanged, this, &ObjectBrowserModel::headerChanged);
    connect(workspace, &ConnectionWorkspace::phaseChanged, this, &ObjectBrowserModel::phaseChanged);
    connect(workspace, &ConnectionWorkspace::catalogChanged, this, &ObjectBrowserModel::catalogChanged);
    connect(workspace, &ConnectionWorkspace::showsSystemSchemasChanged, this, [this] {
        rebuildRows();
        Q_EMIT headerChanged();
    });
    connect(workspace, &ConnectionWorkspace::tabsChanged, this, &ObjectBrowserModel::updateActiveObjectKey);
    rebuildRows();
    updateActiveObjectKey();
}

ObjectBrowserModel::~ObjectBrowserModel() = default;

ConnectionWorkspace *ObjectBrowserModel::workspace() const
{
    return m_workspace;
}

QStringList ObjectBrowserModel::pickerDatabases(const QStringList &databases, const QString &selected)
{
    if (databases.contains(selected))
        return databases;
    return QStringList{selected} + databases;
}

QStringList ObjectBrowserModel::pickerDatabases() const
{
    return m_workspace ? pickerDatabases(m_workspace->databases(), m_workspace->selectedDatabase()) : QStringList();
}

QString ObjectBrowserModel::selectedDatabase() const
{
    return m_workspace ? m_workspace->selectedDatabase() : QString();
}

void ObjectBrowserModel::chooseDatabase(const QString &database)
{
    if (m_workspace)
        m_workspace->selectDatabase(database);
}

bool ObjectBrowserModel::canRefresh() const
{
    return m_workspace && m_workspace->phase().kind != LoadPhase::Kind::Loading;
}

void ObjectBrowserModel::refresh()
{
    if (m_workspace)
        m_workspace->refresh();
}

ObjectBrowserModel::Content ObjectBrowserModel::content() const
{
    if (!m_workspace)
        return Content::Unavailable;
    switch (m_workspace->phase().kind) {
    case LoadPhase::Kind::Idle:
    case LoadPhase::Kind::Loading:
        return Content::Loading;
    case LoadPhase::Kind::Failed:
        return Content::Unavailable;
    case LoadPhase::Kind::Loaded:
        return Content::List;
    }
    return Content::Loading;
}

bool ObjectBrowserModel::showsSystemSchemas() const
{
    return m_workspace && m_workspace->showsSystemSchemas();
}

void ObjectBrowserModel::setShowsSystemSchemas(bool shows)
{
    if (m_workspace)
        m_workspace->setShowsSystemSchemas(shows);
}

void ObjectBrowserModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    const bool switchesList = query.isEmpty() != m_query.isEmpty();
    m_query = query;
    Q_EMIT queryChanged();
    // The list follows the query at once: the tree when it is empty, else the last results
    // until the new search has run.
    if (switchesList)
        rebuildRows();
    restartSearch();
}

void ObjectBrowserModel::setObjectsModeShown(bool shown)
{
    if (shown == m_objectsModeShown)
        return;
    m_objectsModeShown = shown;
    restartSearch();
}

bool ObjectBrowserModel::isListShown() const
{
    return m_objectsModeShown && content() == Content::List;
}

void ObjectBrowserModel::restartSearch()
{
    m_search->cancel();
    if (!isListShown())
        return;
    if (m_query.isEmpty())
        setSearchResults({});
    else
        m_search->schedule();
}

void ObjectBrowserModel::runSearch()
{
    if (!m_workspace || m_query.isEmpty())
        return;
    setSearchResults(m_workspace->searchObjects(m_query, searchResultLimit));
}

void ObjectBrowserModel::setSearchResults(QList<DatabaseObject> results)
{
    if (results == m_searchResults)
        return;
    m_searchResults = std::move(results);
    Q_EMIT searchResultsChanged();
    if (!m_query.isEmpty())
        rebuildRows();
}

void ObjectBrowserModel::toggleSchema(const QString &schema)
{
    if (!m_expandedSchemas.remove(schema))
        m_expandedSchemas.insert(schema);
    rebuildRows();
}

std::optional<QString> ObjectBrowserModel::activeObjectKey() const
{
    if (!m_workspace)
        return std::nullopt;
    const std::optional<WorkspaceTab> tab = m_workspace->tabs().activeTab();
    if (!tab || tab->database != m_workspace->selectedDatabase())
        return std::nullopt;
    const std::optional<TableIdentifier> table = tab->kind.tableIdentifier();
    if (!table)
        return std::nullopt;
    return ObjectBrowserRow::objectKey(table->schema, table->name);
}

void ObjectBrowserModel::updateActiveObjectKey()
{
    m_tree->setActiveObjectKey(activeObjectKey());
}

void ObjectBrowserModel::pointerEntered(const QString &key)
{
    m_hoveredObjectID = key;
    m_tree->setHoveredKey(m_hoveredObjectID);
}

void ObjectBrowserModel::pointerLeft(const QString &key, bool isSchemaRow)
{
    if (!isSchemaRow && m_hoveredObjectID != key)
        return;
    m_hoveredObjectID.reset();
    m_tree->setHoveredKey(m_hoveredObjectID);
}

void ObjectBrowserModel::selectedDatabaseChanged()
{
    Q_EMIT headerChanged();
    m_expandedSchemas = {QStringLiteral("public")};
    if (!m_query.isEmpty()) {
        m_query.clear();
        Q_EMIT queryChanged();
    }
    restartSearch();
    rebuildRows();
    updateActiveObjectKey();
}

void ObjectBrowserModel::phaseChanged()
{
    Q_EMIT headerChanged();
    // A load that ends shows the list anew, which searches again for the query.
    restartSearch();
}

void ObjectBrowserModel::catalogChanged()
{
    m_groups.clear();
    rebuildRows();
}

const QList<ObjectKindGroup> &ObjectBrowserModel::groups(const QString &schema)
{
    auto found = m_groups.find(schema);
    if (found == m_groups.end()) {
        const std::optional<DatabaseCatalog> &catalog = m_workspace->catalog();
        found = m_groups.insert(schema,
                                catalog ? ObjectKindGroup::group(catalog->objects(schema)) : QList<ObjectKindGroup>());
    }
    return *found;
}

void ObjectBrowserModel::rebuildRows()
{
    QList<ObjectBrowserRow> rows;
    if (!m_query.isEmpty()) {
        rows.reserve(m_searchResults.size());
        for (const DatabaseObject &object : std::as_const(m_searchResults))
            rows.append(ObjectBrowserRow::objectRow(object, true));
    } else if (m_workspace) {
        const QList<SchemaInfo> schemas = m_workspace->visibleSchemas();
        for (qsizetype i = 0; i < schemas.size(); ++i) {
            const QString &name = schemas.at(i).name;
            const bool expanded = m_expandedSchemas.contains(name);
            rows.append(ObjectBrowserRow::schemaRow(name, expanded, i > 0));
            if (!expanded)
                continue;
            for (const ObjectKindGroup &group : groups(name)) {
                rows.append(ObjectBrowserRow::heading(name, group.label));
                for (const DatabaseObject &object : group.objects)
                    rows.append(ObjectBrowserRow::objectRow(object, false));
            }
        }
    }
    m_tree->setRows(std::move(rows));
}

void ObjectBrowserModel::open(const DatabaseObject &object)
{
    if (m_workspace)
        m_workspace->openObject(object);
}

ConnectionSupplier ObjectBrowserModel::supplierForSelectedDatabase() const
{
    // The database selected now, for the store's whole life.
    return m_workspace->connectionSupplier(m_workspace->selectedDatabase());
}

void ObjectBrowserModel::handleMenuAction(ObjectMenuAction action, const DatabaseObject &object)
{
    if (!m_workspace)
        return;
    ConnectionWorkspace *workspace = m_workspace;
    const TableIdentifier table{object.schema, object.name};
    switch (action) {
    case ObjectMenuAction::OpenStructure:
        workspace->openTable(table);
        if (const std::optional<QUuid> tabID = workspace->tabs().activeTabID()) {
            workspace->ensureStructureStore(*tabID);
            if (TableTabStore *store = workspace->tableStores().value(*tabID))
                store->setShowsStructure(true);
        }
        break;
    case ObjectMenuAction::NewTable:
        workspace->openNewTable(object.schema);
        break;
    case ObjectMenuAction::EditDefinition:
        workspace->openDefinition(object);
        break;
    case ObjectMenuAction::NewView:
        workspace->openNewViewTab(object.schema);
        break;
    case ObjectMenuAction::NewFunction:
        workspace->openNewFunctionTab(object.schema);
        break;
    case ObjectMenuAction::Truncate:
        m_pendingDestructive = DestructiveAction::truncate(table);
        Q_EMIT pendingDestructiveChanged();
        break;
    case ObjectMenuAction::Drop:
        m_pendingDestructive = DestructiveAction::drop(object);
        Q_EMIT pendingDestructiveChanged();
        break;
    case ObjectMenuAction::ExportTable: {
        auto store = std::make_unique<ExportStore>(ExportStore::Target::table(TableExportRequest{table,
                                                                                                 {},
                                                                                                 std::nullopt,
                                                                                                 std::nullopt},
                                                                              false),
                                                   m_dialect, supplierForSelectedDatabase());
        if (m_presenters.exportTable)
            m_presenters.exportTable(std::move(store));
        break;
    }
    case ObjectMenuAction::ImportTable: {
        auto store = std::make_unique<ImportStore>(m_dialect, supplierForSelectedDatabase());
        store->selectExistingTable(table);
        store->onImported = [workspace = m_workspace](const TableIdentifier &imported, ImportTargetMode mode) {
            if (workspace)
                workspace->didImport(imported, mode == ImportTargetMode::CreateTable);
        };
        if (m_presenters.importTable)
            m_presenters.importTable(std::move(store));
        break;
    }
    }
}

void ObjectBrowserModel::handleSchemaMenuAction(SchemaMenuAction action, const QString &schema)
{
    if (!m_workspace)
        return;
    switch (action) {
    case SchemaMenuAction::NewSQLScript:
        m_workspace->openSQLScript(schema);
        break;
    case SchemaMenuAction::NewTable:
        m_workspace->openNewTable(schema);
        break;
    case SchemaMenuAction::NewView:
        m_workspace->openNewViewTab(schema);
        break;
    case SchemaMenuAction::NewFunction:
        m_workspace->openNewFunctionTab(schema);
        break;
    case SchemaMenuAction::ExportTables:
        if (m_presenters.exportTables)
            m_presenters.exportTables(schema);
        break;
    }
}

bool ObjectBrowserModel::isProduction() const
{
    return m_workspace && m_workspace->environmentTag() == EnvironmentTag::Production;
}

void ObjectBrowserModel::confirmDestructive()
{
    std::optional<DestructiveAction> action = std::exchange(m_pendingDestructive, std::nullopt);
    if (!action)
        return;
    Q_EMIT pendingDestructiveChanged();
    run(this, m_workspace, std::move(*action));
}

void ObjectBrowserModel::cancelDestructive()
{
    if (!m_pendingDestructive)
        return;
    m_pendingDestructive.reset();
    Q_EMIT pendingDestructiveChanged();
}

QCoro::Task<> ObjectBrowserModel::run(QPointer<ObjectBrowserModel> self, QPointer<ConnectionWorkspace> workspace,
                                      DestructiveAction action)
{
    if (!workspace)
        co_return;
    std::optional<QString> error;
    if (action.isDrop())
        error = co_await workspace->dropObject(action.object());
    else
        error = co_await workspace->truncateTable(action.table());
    if (error && self)
        self->setDestructiveError(*error);
}

void ObjectBrowserModel::setDestructiveError(std::optional<QString> error)
{
    if (error == m_destructiveError)
        return;
    m_destructiveError = std::move(error);
    Q_EMIT destructiveErrorChanged();
}

void ObjectBrowserModel::clearDestructiveError()
{
    setDestructiveError(std::nullopt);
}

} // namespace pelidor
