/*
 * Decides whether a connection's sessions may end. Open inputs are staged first, then the work a
 * disconnect would drop is collected, and a question is asked only if there is some. The route
 * changes the wording, not the decision.
 */
#include "app/base/DisconnectGuard.h"

#include "app/base/UnsavedWorkQuestion.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"

namespace pelidor::DisconnectGuard {

AlertQuestion question(const QList<UnsavedWork> &dropped, Route route)
{
    switch (route) {
    case Route::Disconnect:
        return UnsavedWorkQuestion::question(dropped,
                                             QStringLiteral(
                                                 "Disconnecting discards what these tabs have not persisted:"),
                                             QStringLiteral("Discard and Disconnect"));
    case Route::Save:
        return UnsavedWorkQuestion::question(
            dropped,
            QStringLiteral("Saving the connection disconnects it, which discards what these tabs have not "
                           "persisted:"),
            QStringLiteral("Discard and Save"));
    }
    // Both routes return above; only a value outside the enum gets here.
    return {};
}

QCoro::Task<bool> confirm(ConnectionsManager &manager, QUuid connectionID, AppSeams seams, QWidget *parent, Route route)
{
    // What the connection's tabs hold typed is staged first, where it stays; a refused value
    // keeps the connection, saying why where it is typed.
    if (ConnectionWorkspace *workspace = manager.workspaces().value(connectionID);
        workspace && workspace->takeOpenInputs())
        co_return false;
    const QList<UnsavedWork> dropped = UnsavedWork::droppedByDisconnecting(manager, connectionID);
    if (dropped.isEmpty())
        co_return true;
    // Nothing but the answer is read after this suspension, so the manager reference need not
    // outlast the wait.
    const int answer = co_await seams.alertAsker->ask(parent, question(dropped, route));
    // Only answer 0, the discard button, lets the sessions end; any other answer keeps the
    // connection.
    co_return answer == 0;
}

} // namespace pelidor::DisconnectGuard
