/*
 * Works out, tab by tab, what a user would lose by closing a tab, disconnecting, deleting a
 * connection or quitting. A full reading of one tab is taken from its table, SQL and structure
 * stores, and each way of ending then keeps the parts that it counts as lost. The connection-wide
 * queries pass that choice as a function to one shared walk over the workspace's tabs, which skips
 * tabs with nothing to report.
 */
#include "core/workspace/UnsavedWork.h"

#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QStringList>

#include <algorithm>
#include <functional>

namespace pelidor {

// Sums over the three kinds of store, where a kind with no store for the tab adds nothing. A table
// with 3 staged edits gives 3; a structure draft with pending changes but a change count of 0
// still gives 1.
qint64 UnsavedWork::stagedChangeCount(const ConnectionWorkspace &workspace, const QUuid &tabID)
{
    qint64 count = 0;
    if (const TableTabStore *table = workspace.tableStores().value(tabID); table && table->hasPendingEdits())
        count += table->edits().changeCount();
    if (const SQLEditorStore *sql = workspace.sqlStores().value(tabID); sql && sql->hasResultEdits())
        count += sql->totalResultEditCount();
    // A draft can differ in ways its change count does not count; it still has something to lose.
    if (const StructureEditorStore *structure = workspace.structureStores().value(tabID);
        structure && structure->hasPendingChanges())
        count += std::max<qint64>(structure->draft().changeCount(), 1);
    return count;
}

// Joins the parts in a fixed order, so 2 staged changes and an open transaction read "2 staged
// change(s), an open transaction"; with nothing held the text is empty.
QString UnsavedWork::heldText() const
{
    QStringList held;
    if (stagedChanges > 0)
        held.append(QStringLiteral("%1 staged change(s)").arg(stagedChanges));
    if (hasOpenTransaction)
        held.append(QStringLiteral("an open transaction"));
    if (bufferWriteFailure)
        held.append(QStringLiteral("text that could not be saved (%1)").arg(*bufferWriteFailure));
    return held.join(QStringLiteral(", "));
}

UnsavedWork UnsavedWork::ofTab(const ConnectionWorkspace &workspace, const QUuid &tabID)
{
    UnsavedWork work{.connectionID = workspace.connectionID(), .tabID = tabID};
    const std::optional<WorkspaceTab> tab = workspace.tabs().tab(tabID);
    // An unknown tab yields a result that carries only the two ids.
    if (!tab)
        return work;
    work.tabTitle = tab->title;
    work.stagedChanges = stagedChangeCount(workspace, tabID);
    if (const SQLEditorStore *sql = workspace.sqlStores().value(tabID)) {
        work.hasOpenTransaction = isOpen(sql->transactionState());
        work.bufferWriteFailure = sql->bufferWriteFailure();
    }
    return work;
}

UnsavedWork UnsavedWork::droppedByClosing(const ConnectionWorkspace &workspace, const QUuid &tabID)
{
    UnsavedWork work = ofTab(workspace, tabID);
    // Closing does not count text that failed to save as lost, unlike quitting, which reports the
    // full reading.
    work.bufferWriteFailure.reset();
    return work;
}

namespace {

// What `drops` says each tab of the connection's workspace would lose, for the tabs that lose
// anything, in strip order and named with the connection.
void appendDropped(QList<UnsavedWork> &dropped, const ConnectionsManager &manager, const ConnectionConfig &config,
                   const std::function<UnsavedWork(const ConnectionWorkspace &, const QUuid &)> &drops)
{
    const ConnectionWorkspace *workspace = manager.workspaces().value(config.id);
    if (!workspace)
        return;
    for (const WorkspaceTab &tab : workspace->tabs().tabs()) {
        UnsavedWork work = drops(*workspace, tab.id);
        if (work.isEmpty())
            continue;
        work.connectionName = config.nameOrHost();
        dropped.append(std::move(work));
    }
}

QList<UnsavedWork> droppedByEnding(const ConnectionsManager &manager, const QUuid &connectionID,
                                   const std::function<UnsavedWork(const ConnectionWorkspace &, const QUuid &)> &drops)
{
    QList<UnsavedWork> dropped;
    ConnectionConfig config = manager.connection(connectionID).value_or(ConnectionConfig{});
    // Set even when the manager does not know the connection, because the workspace is looked up
    // by this id.
    config.id = connectionID;
    appendDropped(dropped, manager, config, drops);
    return dropped;
}

} // namespace

QList<UnsavedWork> UnsavedWork::droppedByQuitting(const ConnectionsManager &manager)
{
    QList<UnsavedWork> dropped;
    for (const ConnectionConfig &config : manager.connections())
        appendDropped(dropped, manager, config, &UnsavedWork::ofTab);
    return dropped;
}

QList<UnsavedWork> UnsavedWork::droppedByDisconnecting(const ConnectionsManager &manager, const QUuid &connectionID)
{
    return droppedByEnding(manager, connectionID, [](const ConnectionWorkspace &workspace, const QUuid &tabID) {
        const UnsavedWork work = ofTab(workspace, tabID);
        // Only the transaction is carried over: staged changes and a failed buffer write are left
        // out, so they are not reported as lost by a disconnect.
        return UnsavedWork{.connectionID = work.connectionID,
                           .tabID = work.tabID,
                           .tabTitle = work.tabTitle,
                           .hasOpenTransaction = work.hasOpenTransaction};
    });
}

QList<UnsavedWork> UnsavedWork::droppedByDeleting(const ConnectionsManager &manager, const QUuid &connectionID)
{
    // Deleting a connection costs each of its tabs what closing that tab would.
    return droppedByEnding(manager, connectionID, &UnsavedWork::droppedByClosing);
}

} // namespace pelidor
