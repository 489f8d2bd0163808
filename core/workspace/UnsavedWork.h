#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

class ConnectionWorkspace;
class ConnectionsManager;

// What one open tab holds that lives only in the program until it is persisted: staged grid,
// result and structure edits, the work of a transaction open on its session, and text that
// could not be written to its buffer file. Closing the tab, or ending the program, loses it.
struct UnsavedWork {
    QUuid connectionID;
    // The saved connection's name, or its host when the name is empty.
    QString connectionName;
    QUuid tabID;
    QString tabTitle;
    // Staged grid and result edits, and the structure draft's changes (at least one when the
    // draft differs at all).
    qint64 stagedChanges = 0;
    // A transaction is open on the tab's session; the server rolls it back when the session ends.
    bool hasOpenTransaction = false;
    // The system's reason while the tab's text could not be written to its buffer file.
    std::optional<QString> bufferWriteFailure;

    bool isEmpty() const { return stagedChanges < 1 && !hasOpenTransaction && !bufferWriteFailure; }
    // What it holds, in the words of the questions asked before it is dropped: "2 staged
    // change(s), an open transaction".
    QString heldText() const;

    // The staged changes the tab's stores hold now: grid edits, result edits, and the structure
    // draft's changes (at least one when the draft differs at all). 0 for a tab without stores.
    static qint64 stagedChangeCount(const ConnectionWorkspace &workspace, const QUuid &tabID);
    // What the tab's stores hold now; empty for a tab without stores or an id naming no tab.
    // The connection's name is left empty: the workspace does not know it.
    static UnsavedWork ofTab(const ConnectionWorkspace &workspace, const QUuid &tabID);
    // What closing the tab would drop: what ofTab gives but the text that could not be written,
    // which goes onto the reopen stack with the tab. The server rolls an open transaction back
    // once it sees the tab's session closed.
    static UnsavedWork droppedByClosing(const ConnectionWorkspace &workspace, const QUuid &tabID);
    // What ending the program would drop: each open tab that holds something, of every
    // connection's workspace, connections in their saved order and tabs in strip order.
    static QList<UnsavedWork> droppedByQuitting(const ConnectionsManager &manager);
    // What ending the connection's sessions would drop (a disconnect, saving the connected
    // connection): each of its tabs with a transaction open on its SQL store, in strip order.
    // Staged edits and texts stay with the tabs.
    static QList<UnsavedWork> droppedByDisconnecting(const ConnectionsManager &manager, const QUuid &connectionID);
    // What deleting the connection would drop besides its texts, which go with it: what closing
    // each of its tabs would drop, in strip order.
    static QList<UnsavedWork> droppedByDeleting(const ConnectionsManager &manager, const QUuid &connectionID);

    bool operator==(const UnsavedWork &) const = default;
};

} // namespace pelidor
