/*
 * Gathers the open tabs of all workspaces into a snapshot, tells the autosaver when it changes,
 * and keeps the notices shown to the user. Change signals from the manager, its workspaces and
 * their stores lead to one queued check, which compares a fresh snapshot with the last one.
 * Carried entries and restored tabs have to be in place before autosaving starts, because the
 * first snapshot is the baseline. A failure line is remembered by its exact text, so that a later
 * success can find it and take it down.
 */
#include "core/workspace/AppSession.h"

#include "core/persistence/PreferencesStore.h"
#include "core/persistence/QueryHistoryStore.h"
#include "core/persistence/SessionStore.h"
#include "core/util/JsonReader.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/SessionAutosaver.h"
#include "core/workspace/TableTabStore.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

namespace pelidor {

AppSession::AppSession(ConnectionsManager *manager, std::shared_ptr<SessionStore> store, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_store(std::move(store))
{
    // The signal covers workspaces that come later, the direct call those the manager already has.
    if (m_manager) {
        connect(m_manager, &ConnectionsManager::workspacesChanged, this, &AppSession::watchNoticeSources);
        watchNoticeSources();
    }
}

AppSession::~AppSession() = default;

SessionSnapshot AppSession::sessionSnapshot() const
{
    SessionSnapshot snapshot;
    if (!m_manager)
        return snapshot;
    // Carried entries go in first, so the insert below replaces one with the same key. A workspace
    // without tabs inserts nothing and leaves such an entry standing.
    snapshot.connections = m_carried;
    const QHash<QUuid, ConnectionWorkspace *> &workspaces = m_manager->workspaces();
    for (auto entry = workspaces.cbegin(); entry != workspaces.cend(); ++entry) {
        ConnectionSessionState state = entry.value()->sessionState();
        if (!state.tabs.isEmpty())
            snapshot.connections.insert(uuidToJson(entry.key()), std::move(state));
    }
    return snapshot;
}

QList<SessionBufferWrite> AppSession::bufferWritesForSession() const
{
    QList<SessionBufferWrite> writes;
    if (!m_manager)
        return writes;
    for (const ConnectionWorkspace *workspace : m_manager->workspaces()) {
        const QHash<QUuid, SQLEditorStore *> &stores = workspace->sqlStores();
        for (auto entry = stores.cbegin(); entry != stores.cend(); ++entry) {
            // A write that tests false means the store has nothing to put on disk, so its tab gets
            // no entry.
            if (SessionBufferWrite::Write write = entry.value()->bufferWriteForSession())
                writes.append(SessionBufferWrite{entry.key(), std::move(write)});
        }
    }
    return writes;
}

// Runs again whenever workspaces or SQL stores change. Stores that already have a keeper are
// simply given an equal one, and the unique connection keeps repeated calls from piling up.
void AppSession::keepBufferRemovals()
{
    if (!m_manager)
        return;
    for (const ConnectionWorkspace *workspace : m_manager->workspaces()) {
        // At once, not from the event loop: a store closed before the next check must not
        // delete the buffer of a tab the file on disk names.
        connect(workspace, &ConnectionWorkspace::sqlStoresChanged, this, &AppSession::keepBufferRemovals,
                Qt::UniqueConnection);
        const QHash<QUuid, SQLEditorStore *> &stores = workspace->sqlStores();
        for (auto entry = stores.cbegin(); entry != stores.cend(); ++entry) {
            // The keeper holds the session store weakly, so an SQL store does not prolong its
            // life. It returns false when the session store is gone, which tells the caller that
            // nobody took `remove` over.
            entry.value()->keepBufferRemovalWith(
                [store = std::weak_ptr(m_store), tabID = entry.key()](std::function<void()> remove) {
                    const std::shared_ptr<SessionStore> kept = store.lock();
                    if (kept)
                        kept->removeBufferOnceUnnamed(tabID, std::move(remove));
                    return kept != nullptr;
                });
        }
    }
}

void AppSession::carryOver(QMap<QString, ConnectionSessionState> entries)
{
    m_carried = std::move(entries);
}

void AppSession::startSessionAutosaving()
{
    // A second autosaver would save the same session twice and connect its signals again.
    if (m_autosaver)
        return;
    // The autosaver is a child, deleted in ~QObject after this class's members are gone. The
    // QPointer is null by then, so a supplier called that late gives an empty result instead of
    // reading destroyed members.
    m_autosaver = new SessionAutosaver(
        m_store, [self = QPointer(this)] { return self ? self->sessionSnapshot() : SessionSnapshot{}; },
        [self = QPointer(this)] { return self ? self->bufferWritesForSession() : QList<SessionBufferWrite>{}; }, this);
    connect(m_autosaver, &SessionAutosaver::saveFailed, this, &AppSession::noteSessionSaveFailure);
    connect(m_autosaver, &SessionAutosaver::saved, this, &AppSession::noteSessionSaved);
    // checkForChange() compares with this, so it is taken before any check can run. Against an
    // empty snapshot, restored tabs would count as a change.
    m_lastSnapshot = sessionSnapshot();
    watchSessionSources();
    if (m_manager)
        connect(m_manager, &ConnectionsManager::workspacesChanged, this, &AppSession::keepBufferRemovals);
    // Covers the workspaces that exist already; the connection above brings in later ones.
    keepBufferRemovals();
    m_autosaver->start();
}

void AppSession::flushQueryHistories() const
{
    if (!m_manager)
        return;
    for (ConnectionWorkspace *workspace : m_manager->workspaces()) {
        if (const std::shared_ptr<QueryHistoryStore> &history = workspace->historyStore())
            history->flushAtTermination();
    }
}

void AppSession::dismissNotice(qsizetype index)
{
    if (index < 0 || index >= m_notices.size())
        return;
    // The records of failure lines are left alone: taking down a dismissed line later finds
    // nothing, and a new failure with the same text shows it again.
    m_notices.removeAt(index);
    Q_EMIT noticesChanged();
}

void AppSession::addNotice(const QString &notice)
{
    if (m_notices.contains(notice))
        return;
    m_notices.append(notice);
    Q_EMIT noticesChanged();
}

void AppSession::removeNotice(const QString &notice)
{
    if (m_notices.removeAll(notice) > 0)
        Q_EMIT noticesChanged();
}

namespace {

// The text depends on nothing but the folder and the reason, so stores that fail alike give equal
// strings, which noteBufferWriteFailure() can compare as a set.
std::optional<QString> bufferFailureNotice(const SQLEditorStore &store)
{
    if (!store.bufferWriteFailure())
        return std::nullopt;
    const QString folder = store.bufferFileURL() ? QFileInfo(*store.bufferFileURL()).path() : QString();
    // One arg() call fills both places, so a "%2" inside the folder name is not taken for a place
    // marker.
    return QStringLiteral("The text of an SQL tab could not be saved in \"%1\": %2. The tab keeps it; it is "
                          "saved again at the next edit and when the program quits.")
        .arg(QDir::toNativeSeparators(folder), *store.bufferWriteFailure());
}

} // namespace

void AppSession::noteBufferWriteFailure()
{
    // sender() gives the store whose signal is being handled; one slot can thus serve all SQL
    // stores.
    const auto *store = qobject_cast<const SQLEditorStore *>(sender());
    if (store) {
        if (const std::optional<QString> notice = bufferFailureNotice(*store)) {
            m_bufferFailureNotices.insert(*notice);
            addNotice(*notice);
        }
    }
    // A line stays while a store of an open tab still fails so; tabs failing alike share it.
    if (m_bufferFailureNotices.isEmpty() || !m_manager)
        return;
    // Collected afresh from all open stores, because a store that recovers or changes its reason
    // does not say which line it caused before.
    QSet<QString> current;
    for (const ConnectionWorkspace *workspace : m_manager->workspaces()) {
        for (const SQLEditorStore *open : workspace->sqlStores()) {
            if (const std::optional<QString> notice = bufferFailureNotice(*open))
                current.insert(*notice);
        }
    }
    // With lines {A, B} recorded and {B, C} current, A alone is taken down. The subtraction works
    // on a copy, as the loop below removes from the recorded set.
    const QSet<QString> gone = QSet<QString>(m_bufferFailureNotices).subtract(current);
    for (const QString &notice : gone) {
        m_bufferFailureNotices.remove(notice);
        removeNotice(notice);
    }
}

void AppSession::noteSessionSaveFailure(const QString &reason)
{
    m_sessionSaveFailure = reason;
    const QString notice = QStringLiteral("The open tabs could not be saved in \"%1\": %2. They are saved again at "
                                          "the next change and when the program quits.")
                               .arg(QDir::toNativeSeparators(m_store ? m_store->fileURL() : QString()), reason);
    // A new reason replaces the old line, so the session file has one line at a time. An unchanged
    // text stays where it is, without being removed and added again.
    if (m_sessionFailureNotice && *m_sessionFailureNotice != notice)
        removeNotice(*m_sessionFailureNotice);
    m_sessionFailureNotice = notice;
    addNotice(notice);
}

void AppSession::noteSessionSaved()
{
    m_sessionSaveFailure.reset();
    // The record is emptied in the same step, so the next successful save has no line to look for.
    if (const std::optional<QString> notice = std::exchange(m_sessionFailureNotice, std::nullopt))
        removeNotice(*notice);
}

void AppSession::collectStartupNotices(const PreferencesStore *preferences)
{
    // Also keeps the lambda below from being connected twice, which Qt::UniqueConnection cannot do
    // for a lambda.
    if (std::exchange(m_startupNoticesCollected, true))
        return;
    QStringList notices;
    if (preferences) {
        if (std::optional<QString> notice = preferences->unreadableFileNotice())
            notices.append(std::move(*notice));
        // The raw pointer is used just while its own signal is handled, and the connection ends
        // with either object.
        connect(preferences, &PreferencesStore::unreadableFileNoticeChanged, this, [this, preferences] {
            if (std::optional<QString> notice = preferences->unreadableFileNotice())
                addNotice(*notice);
        });
    }
    if (m_store) {
        if (std::optional<QString> notice = m_store->unreadableFileNotice())
            notices.append(std::move(*notice));
    }
    if (notices.isEmpty())
        return;
    // Appended together, so the windows are told once for both files.
    m_notices.append(notices);
    Q_EMIT noticesChanged();
}

// Uses m_manager unchecked: the callers are the constructor, after its null check, and the
// manager's own signal.
void AppSession::watchNoticeSources()
{
    for (const ConnectionWorkspace *workspace : m_manager->workspaces())
        connect(workspace, &ConnectionWorkspace::storedFileNotice, this, &AppSession::addNotice, Qt::UniqueConnection);
}

void AppSession::noteSessionChange()
{
    if (m_checkQueued)
        return;
    // Ten signals before the event loop runs again post one check: the first sets the flag, the
    // other nine return above.
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, &AppSession::checkForChange, Qt::QueuedConnection);
}

void AppSession::checkForChange()
{
    // Cleared before any return; left set, it would block all later checks. A signal that arrives
    // from here on queues a new one.
    m_checkQueued = false;
    if (!m_autosaver || !m_autosaver->isWatching())
        return;
    SessionSnapshot snapshot = sessionSnapshot();
    // Done even when the snapshots turn out equal, since a new store can appear without changing
    // the snapshot and its later signals are still needed.
    watchSessionSources();
    if (snapshot == m_lastSnapshot)
        return;
    m_lastSnapshot = std::move(snapshot);
    m_autosaver->noteChange();
}

// Nothing is disconnected here: Qt drops a connection when its sender is destroyed, so repeated
// calls just add the new objects.
void AppSession::watchSessionSources()
{
    if (!m_manager)
        return;
    const auto watch = [this](const auto *sender, auto signal) {
        connect(sender, signal, this, &AppSession::noteSessionChange, Qt::UniqueConnection);
    };
    // The lambda deduces a plain pointer, which a QPointer does not match, hence data().
    watch(m_manager.data(), &ConnectionsManager::workspacesChanged);
    for (const ConnectionWorkspace *workspace : m_manager->workspaces()) {
        watch(workspace, &ConnectionWorkspace::tabsChanged);
        watch(workspace, &ConnectionWorkspace::tableStoresChanged);
        watch(workspace, &ConnectionWorkspace::sqlStoresChanged);
        for (const TableTabStore *store : workspace->tableStores())
            watch(store, &TableTabStore::browseStateChanged);
        for (const SQLEditorStore *store : workspace->sqlStores()) {
            watch(store, &SQLEditorStore::fileBindingChanged);
            connect(store, &SQLEditorStore::bufferWriteFailureChanged, this, &AppSession::noteBufferWriteFailure,
                    Qt::UniqueConnection);
        }
    }
}

} // namespace pelidor
