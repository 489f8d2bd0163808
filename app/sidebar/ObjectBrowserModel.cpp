/*
 * Builds the parts of the object browser and resets the search and the rows when the workspace
 * selects another database. The parts are handed to one another at construction: the rows read the
 * search, and the actions ask the confirmation.
 */
#include "app/sidebar/ObjectBrowserModel.h"

#include "app/sidebar/DestructiveConfirmation.h"
#include "app/sidebar/ObjectBrowserActions.h"
#include "app/sidebar/ObjectBrowserHeaderModel.h"
#include "app/sidebar/ObjectListRows.h"
#include "app/sidebar/ObjectSearchModel.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

// Members initialise in the order the header declares them, so m_search must stay declared before
// m_rows, and m_destructive before m_actions.
ObjectBrowserModel::ObjectBrowserModel(ConnectionWorkspace *workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_header(new ObjectBrowserHeaderModel(workspace, this))
    , m_search(new ObjectSearchModel(workspace, this))
    , m_rows(new ObjectListRows(workspace, m_search, this))
    , m_destructive(new DestructiveConfirmation(workspace, this))
    , m_actions(new ObjectBrowserActions(workspace, m_destructive, this))
{
    // The rows follow the emptied query first, then show the new database's tree.
    connect(workspace, &ConnectionWorkspace::selectedDatabaseChanged, this, [this] {
        m_search->clear();
        m_rows->resetForSelectedDatabase();
    });
}

// The parts are QObject children of this model, which deletes them.
ObjectBrowserModel::~ObjectBrowserModel() = default;

ConnectionWorkspace *ObjectBrowserModel::workspace() const
{
    return m_workspace;
}

} // namespace pelidor
