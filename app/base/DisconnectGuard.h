#pragma once

#include "app/base/AlertQuestion.h"
#include "app/base/AppSeams.h"
#include "core/workspace/UnsavedWork.h"

#include <QCoroTask>
#include <QList>
#include <QUuid>

class QWidget;

namespace pelidor {

class ConnectionsManager;

// The one question asked before the user ends a connection's sessions while its SQL tabs hold
// open transactions, which the server then rolls back (UnsavedWork::droppedByDisconnecting):
// every disconnect (the sidebar's, the detail pane's, cancelling a connect) and saving the
// connection, which disconnects it. It only answers; callers disconnect or save.
namespace DisconnectGuard {

// What ends the sessions.
enum class Route { Disconnect, Save };

// In the quit question's words: "Discard unsaved work in N tab(s)?", a line per tab, and
// "Discard and Disconnect" (or "Discard and Save") and "Cancel". `dropped` must not be empty.
AlertQuestion question(const QList<UnsavedWork> &dropped, Route route = Route::Disconnect);

// True when the connection's sessions may end: nothing would be dropped, or the user chose to
// discard it. What its tabs hold typed is staged first; false, asking nothing, while a value
// there cannot be staged (it says why where it is typed). Asks over `parent` and resumes after the answer; without a question it is done
// before it returns.
QCoro::Task<bool> confirm(ConnectionsManager &manager, QUuid connectionID, AppSeams seams, QWidget *parent,
                          Route route = Route::Disconnect);

} // namespace DisconnectGuard

} // namespace pelidor
