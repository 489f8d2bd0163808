#pragma once

#include "app/base/AlertQuestion.h"
#include "app/base/AppSeams.h"
#include "app/base/BrowserTab.h"
#include "app/sidebar/ReorderSession.h"
#include "core/driver/ConnectionStateMachine.h"
#include "core/models/ConnectionConfig.h"
#include "core/models/ConnectionSections.h"
#include "core/persistence/SavedSecrets.h"
#include "core/workspace/UnsavedWork.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace pelidor {

class AppRoot;
class ConnectionsManager;
class UnreachableSecretsError;

// What the connections list decides, without widgets: the two runs of rows (pinned first), the
// band of each row (selection over hover), each row's menu and what its items do, the delete
// question, the drag of a row within its run and the browser mode switcher. The saved
// connections, their order and states are the manager's; the selection, backup and restore the
// root's; the browser mode the window's.
class ConnectionsSidebarModel : public QObject
{
    Q_OBJECT
public:
    using SectionID = ConnectionSections::SectionID;
    using State = ConnectionStateMachine::State;

    enum class Band { None, Hovered, Selected };
    enum class MenuAction { Connect, Disconnect, Edit, Duplicate, Pin, Unpin, BackUp, Restore, Delete };
    struct MenuItem {
        QString title;
        MenuAction action;
        bool destructive = false;
        bool separatorBefore = false;
        friend bool operator==(const MenuItem &, const MenuItem &) = default;
    };

    ConnectionsSidebarModel(AppRoot *root, BrowserTabSelection *browserTab, AppSeams seams, QObject *parent = nullptr);

    ConnectionsManager *manager() const;
    bool isEmpty() const;
    // The run's connections in stored order, and in the order they are drawn during a drag.
    QList<ConnectionConfig> run(SectionID section) const;
    QList<ConnectionConfig> displayedRun(SectionID section) const;
    State state(const QUuid &id) const;

    // --- Selection and hover.
    std::optional<QUuid> selection() const;
    // Shows the connection in the window, once the tabs of the one shown have staged what their
    // views hold typed; while a value there refuses, the selection stays.
    void select(const QUuid &id);
    std::optional<QUuid> hoveredID() const { return m_hoveredID; }
    void hoverEntered(const QUuid &id);
    // Only the row that is still the hovered one clears the hover.
    void hoverLeft(const QUuid &id);
    Band band(const QUuid &id) const;

    // --- The row's menu, by its state and pinning.
    QList<MenuItem> menuItems(const QUuid &id) const;
    // `dialogParent` hosts the delete question and the question before a disconnect drops open
    // transactions (DisconnectGuard).
    void trigger(const QUuid &id, MenuAction action, QWidget *dialogParent = nullptr);
    // The question "Delete…" asks, naming what goes with the connection: the secrets saved for
    // it in the keyring (none named when it has none; "if any" for a record of an older file,
    // which does not tell), its open SQL tabs and their texts, and a line per tab for what its
    // tabs have not persisted (`dropped`, UnsavedWork::droppedByDeleting: open transactions,
    // staged edits). The first button deletes.
    static AlertQuestion deleteQuestion(const ConnectionConfig &config, const SavedSecrets &saved,
                                        qsizetype openSQLTabs = 0, const QList<UnsavedWork> &dropped = {});
    // When the keyring cannot be reached for the connection's secrets: whether to delete it all
    // the same and leave them there, named so they can be removed there ("Delete Connection"
    // first), or to keep it.
    static AlertQuestion deleteLeavingSecretsQuestion(const ConnectionConfig &config,
                                                      const UnreachableSecretsError &unreachable);
    // When the keyring does not give the secrets to copy: whether to save the copy without them
    // ("Duplicate" first).
    static AlertQuestion duplicateWithoutSecretsQuestion(const ConnectionConfig &config,
                                                         const UnreachableSecretsError &unreachable);
    // The connection the delete question is open for.
    const std::optional<ConnectionConfig> &deleteCandidate() const { return m_deleteCandidate; }

    // --- Dragging a row within its run.
    double rowHeight() const { return m_rowHeight; }
    // Only a positive height is taken; until one is, no drag begins.
    void setRowHeight(double height);
    const std::optional<ReorderSession> &session(SectionID section) const;
    // The pointer moved `translation` pixels (downwards positive) since the drag of the row began.
    void dragMoved(SectionID section, const QUuid &id, double translation);
    // The drag ended: a row that would land elsewhere is moved in the manager's order.
    void dragReleased(SectionID section);
    // How far the row is drawn from its displayed slot.
    double offset(SectionID section, const QUuid &id) const;

    // --- The browser mode switcher, shown only while a connection is selected.
    bool showsBrowserSwitcher() const { return selection().has_value(); }
    BrowserTab browserTab() const;
    void setBrowserTab(BrowserTab tab);

Q_SIGNALS:
    // The saved connections, their order or pinning changed.
    void rowsChanged();
    void rowStateChanged(const QUuid &id);
    // The selection or the hover moved.
    void bandsChanged();
    void browserSwitcherChanged();
    // A drag moved; `slotsMoved` when rows take other places (they slide), not only the pointer.
    void dragChanged(pelidor::ConnectionsSidebarModel::SectionID section, bool slotsMoved);
    // "Edit…" (a record) or "New Connection" (none) asks for the connection sheet.
    void sheetRequested(const std::optional<pelidor::ConnectionConfig> &existing);

private:
    std::optional<ReorderSession> &sessionRef(SectionID section);
    QList<QUuid> runIDs(SectionID section) const;
    void askToDelete(const ConnectionConfig &config, QWidget *dialogParent);
    void deleteConnection(const ConnectionConfig &config, QWidget *dialogParent);
    void duplicate(const ConnectionConfig &config, QWidget *dialogParent);
    // Runs the manager's operation, started from the list and not awaited; a failure is told in
    // an alert with the title, in the store's words (which say that nothing changed), but one
    // for secrets the keyring could not be reached for goes to `unreachable` when given.
    using UnreachableHandler = std::function<void(ConnectionsSidebarModel &, const UnreachableSecretsError &)>;
    void tellFailure(QCoro::Task<> operation, QString title, QWidget *dialogParent = nullptr,
                     UnreachableHandler unreachable = {});
    void clearSelectionIf(const QUuid &id);

    QPointer<AppRoot> m_root;
    QPointer<BrowserTabSelection> m_browserTab;
    AppSeams m_seams;
    std::optional<QUuid> m_hoveredID;
    std::optional<ConnectionConfig> m_deleteCandidate;
    std::optional<ReorderSession> m_pinnedDrag;
    std::optional<ReorderSession> m_ungroupedDrag;
    double m_rowHeight = 0;
};

} // namespace pelidor
