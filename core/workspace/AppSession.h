#pragma once

#include "core/persistence/SessionBufferWrite.h"
#include "core/persistence/SessionSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelidor {

class ConnectionsManager;
class PreferencesStore;
class SessionAutosaver;
class SessionStore;

// The application's session: the open tabs of every workspace of the manager as one snapshot,
// and the autosaving that keeps the session file in step with them. The application's root
// model owns one.
//
// Autosaving watches what the snapshot is made of: the manager's workspaces, each workspace's
// tabs and its maps of table and SQL stores, each table store's browse state and each SQL
// store's bindings. A change of any of them is checked from the event loop (a burst once): the
// autosaver hears of it only when the snapshot taken then differs from the last one, so SQL
// text, results and staged edits never cause a write, nor does a change undone before the
// check. The watched objects follow the workspaces and stores of each check.
//
// Lives on the GUI thread, like the manager and its workspaces.
class AppSession : public QObject
{
    Q_OBJECT
public:
    AppSession(ConnectionsManager *manager, std::shared_ptr<SessionStore> store, QObject *parent = nullptr);
    ~AppSession() override;

    const std::shared_ptr<SessionStore> &store() const { return m_store; }
    // None until autosaving started.
    SessionAutosaver *autosaver() const { return m_autosaver; }

    // Each workspace's session state that has a tab, under its connection id as upper-case
    // UUID text, and the carried entries under their own keys (a workspace's state with a tab
    // wins over one). Empty once the manager is gone.
    SessionSnapshot sessionSnapshot() const;
    // What the session file needs on disk before it may name the SQL tabs open now: the buffer
    // write of each whose text is not in its buffer file yet (SQLEditorStore::
    // bufferWriteForSession), to go with sessionSnapshot() into the store's save.
    QList<SessionBufferWrite> bufferWritesForSession() const;

    // The session entries of connections the saved list does not hold, which every snapshot
    // holds unchanged for the rest of the run (SessionRestorePlan::carried). Set once at
    // start-up, before autosaving starts. The manager reads "connections.json" once, so such a
    // connection cannot come back, nor be deleted, while the program runs.
    void carryOver(QMap<QString, ConnectionSessionState> entries);
    const QMap<QString, ConnectionSessionState> &carried() const { return m_carried; }

    // Makes the autosaver over the store and starts it; once only. What the session holds at
    // this moment is the starting point: restoring the workspaces before this call writes
    // nothing. From then on every SQL store, as soon as it is made, hands the deletion of its
    // buffer at its close to the session store (SessionStore::removeBufferOnceUnnamed), which
    // keeps the buffer while the file on disk names the tab.
    void startSessionAutosaving();

    // Hands every workspace's history store the order to write what waits for its delayed
    // write. The writes are finished before the stores are destroyed, so at termination the
    // manager (and with it the workspaces) must be destroyed before the process ends.
    void flushQueryHistories() const;

    // Lines every window shows until the user dismisses one (then it is gone from all): what
    // became of a stored file that could not be read, at start-up or later (a workspace's
    // `storedFileNotice` adds its line as it comes), and of files the program could not write
    // while it runs (an SQL tab's buffer, the session file).
    const QStringList &notices() const { return m_notices; }
    void dismissNotice(qsizetype index);
    // Adds a line, unless the same line is shown already (several tabs failing alike say it
    // once).
    void addNotice(const QString &notice);
    // Why the last save of the session file failed; none once a later save succeeds (or none
    // failed). Quitting then would leave the last session written in place of the open tabs.
    const std::optional<QString> &sessionSaveFailure() const { return m_sessionSaveFailure; }
    // Takes the notices of the files read at start-up, once: the settings' (when `preferences`
    // is given), then the session file's, from the store's load. From then on, each new notice
    // of the settings is added as it comes.
    void collectStartupNotices(const PreferencesStore *preferences);

Q_SIGNALS:
    void noticesChanged();

private Q_SLOTS:
    void noteSessionChange();
    // An SQL store's buffer write failed (or succeeded again): a failure is told in the windows,
    // and its line is taken down once no store fails so any more.
    void noteBufferWriteFailure();
    void noteSessionSaveFailure(const QString &reason);
    void noteSessionSaved();
    // Gives every SQL store of the manager's workspaces the session store as the keeper of its
    // buffer's deletion, and watches each workspace for the stores it makes.
    void keepBufferRemovals();

private:
    void checkForChange();
    // Connects the notices of the manager's workspaces as they are now, each once.
    void watchNoticeSources();
    // Connects the change signals of the manager, its workspaces and their stores as they are
    // now; objects already connected stay connected once.
    void watchSessionSources();
    // Takes down a line this session added, unless the user already dismissed it.
    void removeNotice(const QString &notice);

    QPointer<ConnectionsManager> m_manager;
    std::shared_ptr<SessionStore> m_store;
    QMap<QString, ConnectionSessionState> m_carried;
    SessionAutosaver *m_autosaver = nullptr; // a child
    SessionSnapshot m_lastSnapshot;
    bool m_checkQueued = false;
    QStringList m_notices;
    bool m_startupNoticesCollected = false;
    // The lines about failed writes shown now, to be taken down when the file is written.
    QSet<QString> m_bufferFailureNotices;
    std::optional<QString> m_sessionSaveFailure;
    std::optional<QString> m_sessionFailureNotice;
};

} // namespace pelidor
