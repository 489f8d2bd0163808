/*
 * Builds the flat list of rows for the object list and hands it whole to the tree model. Signals
 * from the workspace and the search, and the toggling of a schema, lead to rebuild(), which takes
 * the search results while a query is set and otherwise walks the visible schemas. Groups are
 * sorted only for expanded schemas and kept until the catalog changes. Hover and the active object
 * take a separate path: they only pass a key to the model and build no rows.
 */
#include "app/sidebar/ObjectListRows.h"

#include "app/sidebar/ObjectSearchModel.h"
#include "app/sidebar/ObjectTreeModel.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

ObjectListRows::ObjectListRows(ConnectionWorkspace *workspace, const ObjectSearchModel *search, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_search(search)
    , m_tree(new ObjectTreeModel(this))
    , m_searching(!search->query().isEmpty())
{
    connect(workspace, &ConnectionWorkspace::catalogChanged, this, [this] {
        // The cached groups go first, or rebuild() would show the old catalog's objects.
        m_groups.clear();
        rebuild();
    });
    connect(workspace, &ConnectionWorkspace::showsSystemSchemasChanged, this, &ObjectListRows::rebuild);
    connect(workspace, &ConnectionWorkspace::tabsChanged, this, &ObjectListRows::updateActiveObjectKey);
    connect(search, &ObjectSearchModel::queryChanged, this, &ObjectListRows::queryChanged);
    // New results replace the rows of a search; the tree has none.
    connect(search, &ObjectSearchModel::resultsChanged, this, [this] {
        if (m_searching)
            rebuild();
    });
    rebuild();
    updateActiveObjectKey();
}

void ObjectListRows::queryChanged()
{
    // The list follows the query at once when it switches between the tree and the search; a
    // search shows the last results until the new one has run.
    const bool searching = !m_search->query().isEmpty();
    // Going from "u" to "us" stays in the search, so the rows wait for resultsChanged.
    if (searching == m_searching)
        return;
    m_searching = searching;
    rebuild();
}

void ObjectListRows::toggleSchema(const QString &schema)
{
    // remove() tells whether the schema was in the set; if not, it was collapsed and is now added.
    if (!m_expandedSchemas.remove(schema))
        m_expandedSchemas.insert(schema);
    rebuild();
}

void ObjectListRows::resetForSelectedDatabase()
{
    m_expandedSchemas = {QStringLiteral("public")};
    rebuild();
    updateActiveObjectKey();
}

std::optional<QString> ObjectListRows::activeObjectKey() const
{
    if (!m_workspace)
        return std::nullopt;
    const std::optional<WorkspaceTab> tab = m_workspace->tabs().activeTab();
    // The key holds only schema and table name, so a tab on another database would otherwise mark
    // a table of the same name here.
    if (!tab || tab->database != m_workspace->selectedDatabase())
        return std::nullopt;
    const std::optional<TableIdentifier> table = tab->kind.tableIdentifier();
    if (!table)
        return std::nullopt;
    return ObjectBrowserRow::objectKey(table->schema, table->name);
}

void ObjectListRows::updateActiveObjectKey()
{
    m_tree->setActiveObjectKey(activeObjectKey());
}

void ObjectListRows::pointerEntered(const QString &key)
{
    m_hoveredObjectID = key;
    m_tree->setHoveredKey(m_hoveredObjectID);
}

void ObjectListRows::pointerLeft(const QString &key, bool isSchemaRow)
{
    // When the pointer has already entered "b", a late leave of "a" must not clear it.
    if (!isSchemaRow && m_hoveredObjectID != key)
        return;
    m_hoveredObjectID.reset();
    m_tree->setHoveredKey(m_hoveredObjectID);
}

const QList<ObjectKindGroup> &ObjectListRows::groups(const QString &schema)
{
    auto found = m_groups.find(schema);
    if (found == m_groups.end()) {
        const std::optional<DatabaseCatalog> &catalog = m_workspace->catalog();
        found = m_groups.insert(schema,
                                catalog ? ObjectKindGroup::group(catalog->objects(schema)) : QList<ObjectKindGroup>());
    }
    // Refers into the hash, so it holds only until the next insertion or clear; rebuild() finishes
    // one schema's groups before it asks for the next.
    return *found;
}

void ObjectListRows::rebuild()
{
    QList<ObjectBrowserRow> rows;
    if (m_searching) {
        rows.reserve(m_search->results().size());
        for (const DatabaseObject &object : m_search->results())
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

} // namespace pelidor
