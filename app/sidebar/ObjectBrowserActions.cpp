/*
 * Turns choices on object rows and in the object and schema menus into calls on the workspace, the
 * view's presenters and the typed confirmation. Both menu handlers return at once when the
 * workspace has gone, then switch on the chosen item. Tabs open directly through the workspace,
 * while truncating and dropping only hand an action to the confirmation and execute nothing here.
 * Exports and imports end in a presenter, which has to be set beforehand or the item does nothing.
 */
#include "app/sidebar/ObjectBrowserActions.h"

#include "app/sidebar/DestructiveConfirmation.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"
#include "core/workspace/TableTabStore.h"

namespace pelidor {

ObjectBrowserActions::ObjectBrowserActions(ConnectionWorkspace *workspace, DestructiveConfirmation *confirmation,
                                           QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_confirmation(confirmation)
{}

void ObjectBrowserActions::open(const DatabaseObject &object)
{
    if (m_workspace)
        m_workspace->openObject(object);
}

void ObjectBrowserActions::handleMenuAction(ObjectMenuAction action, const DatabaseObject &object)
{
    if (!m_workspace)
        return;
    ConnectionWorkspace *workspace = m_workspace;
    // Holds schema and name only, for example {public, users}; the calls that need the object's
    // kind as well, such as drop, get the whole object.
    const TableIdentifier table{object.schema, object.name};
    switch (action) {
    case ObjectMenuAction::OpenStructure:
        workspace->openTable(table);
        // The active tab is read after openTable so that it is the table's own. The structure
        // store is ensured before the tab is switched to its structure, and without an active tab
        // or a store for it the switch is skipped.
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
        if (m_confirmation)
            m_confirmation->ask(DestructiveAction::truncate(table));
        break;
    case ObjectMenuAction::Drop:
        if (m_confirmation)
            m_confirmation->ask(DestructiveAction::drop(object));
        break;
    case ObjectMenuAction::ExportTable:
        // The presenter is tested first, so the open inputs are not taken when no sheet could
        // follow. A true result from takeOpenInputs means a value was refused; the export store is
        // built only after that check.
        if (m_presenters.exportTable && !workspace->takeOpenInputs())
            m_presenters.exportTable(workspace->makeTableExport(table));
        break;
    case ObjectMenuAction::ImportTable:
        if (m_presenters.importTable && !workspace->takeOpenInputs())
            m_presenters.importTable(workspace->makeImportStore(table));
        break;
    }
}

void ObjectBrowserActions::handleSchemaMenuAction(SchemaMenuAction action, const QString &schema)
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
        // Only the schema's name is passed on here; unlike the single-table export, no store is
        // made.
        if (m_presenters.exportTables && !m_workspace->takeOpenInputs())
            m_presenters.exportTables(schema);
        break;
    }
}

} // namespace pelidor
