#include "app/base/AppRoot.h"

#include "app/base/AppEnvironment.h"
#include "core/driver/ConnectionTuning.h"
#include "core/models/DBError.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/KeychainSecretsStore.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/persistence/SQLBuffersDirectory.h"
#include "core/persistence/SessionBuffers.h"
#include "core/persistence/SessionRestorePlan.h"
#include "core/persistence/SessionStore.h"
#include "core/util/Background.h"
#include "core/util/JsonReader.h"
#include "core/workspace/AppSession.h"
#include "core/workspace/BackupStore.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/RestoreStore.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/SessionAutosaver.h"

#include <QDir>
#include <QFileInfo>

namespace pelidor {

QCoro::Task<std::unique_ptr<AppRoot>> AppRoot::make(PreferencesStore *preferences, DriverList drivers,
                                                    std::optional<QString> dataFolderUnguarded)
{
    const bool guardsDataFolder = !dataFolderUnguarded;
    // The saved connections come first: every window lists them. Finding the directory and
    // reading the file touch the disk, so both run off the GUI thread.
    std::shared_ptr<ConnectionsStore> connectionsStore;
    {
        const QString appDirectory = co_await runInBackground([] { return AppSupportPaths::appDirectory(); });
        std::unique_ptr<ConnectionsStore> opened =
            co_await ConnectionsStore::open(appDirectory, std::make_shared<KeychainSecretsStore>());
        connectionsStore = std::move(opened);
    }

    // Without a driver no connection could ever open: refuse before anything is built on it.
    if (drivers.isEmpty())
        throw DBError(DBError::Stage::Persistence, QStringLiteral("no database driver registered"));

    // The manager reads the settings of the moment through the preferences store, which
    // outlives the root; its list is read before any window can show it.
    QPointer<PreferencesStore> preferencesStore(preferences);
    auto manager = std::make_unique<ConnectionsManager>(drivers.constFirst(), connectionsStore,
                                                        ConnectionTuning::defaultTuning(), [preferencesStore] {
                                                            return preferencesStore ? preferencesStore->current()
                                                                                    : AppPreferences{};
                                                        });
    co_await manager->loadConnections();

    // The saved queries' tree is scanned in the background; the sidebar shows it when it is in.
    const QString savedQueriesDirectory = co_await runInBackground(
        [] { return AppSupportPaths::savedQueriesDirectory(); });
    auto savedQueries = std::make_unique<SavedQueriesModel>(savedQueriesDirectory);
    savedQueries->reload();

    // The buffers' folder, made usable before anything is read from, moved into or written to it.
    const SQLBuffersDirectory buffersDirectory = co_await runInBackground([] { return SQLBuffersDirectory::prepare(); });
    const QString buffersPath = buffersDirectory.path.value_or(QString());

    // The last session is read before the root exists, so the restored tabs are there when the
    // first window shows; none when the file is missing, unreadable or undecodable (the store
    // then moves the buffers of one it kept aside into a folder of their own).
    const QString sessionFile = co_await runInBackground([] { return AppSupportPaths::sessionFileURL(); });
    auto sessionStore = std::make_shared<SessionStore>(sessionFile, buffersPath, guardsDataFolder);
    const std::optional<SessionSnapshot> loaded = co_await sessionStore->load();

    // What of it is restored, against the saved connections listed now: the entries of
    // connections the list does not hold are carried on unchanged, their buffers left alone.
    SessionRestorePlan plan;
    if (loaded) {
        QSet<QUuid> listed;
        for (const ConnectionConfig &config : manager->connections())
            listed.insert(config.id);
        plan = SessionRestorePlan::make(*loaded, listed);
    }

    // Its SQL tabs' buffers (and the files of bound tabs without one), off the GUI thread.
    // Buffers are cleared out only against a session that was read: without one, every buffer
    // file stays where it is. None is deleted: those no restored tab takes are kept aside, and a
    // run without the lock moves none of them.
    SessionBuffers buffers;
    if (loaded) {
        const SessionBuffers::Keeping keeping{.moveAside = guardsDataFolder,
                                              .formerIDs = plan.formerIDs,
                                              .notRestored = plan.sqlTabsPastLimit,
                                              .waiting = plan.carriedSQLTabs};
        auto read = [snapshot = plan.restored, directory = buffersPath, keeping] {
            return readBuffersAndKeepOrphansAside(snapshot, directory, keeping);
        };
        buffers = co_await runInBackground(std::move(read));
    }

    // From here on the root owns the manager and the saved queries.
    std::unique_ptr<AppRoot> root(
        new AppRoot(manager.release(), savedQueries.release(), preferences, std::move(sessionStore)));

    // The tabs of the saved connections that had any, in stored order. Nothing connects: a
    // connection opens when the user selects it.
    const QList<ConnectionConfig> connections = root->m_manager->connections();
    for (const ConnectionConfig &config : connections) {
        const auto entry = plan.restored.connections.constFind(uuidToJson(config.id));
        if (entry != plan.restored.connections.cend())
            root->m_manager->workspace(config.id)->restoreSession(*entry, buffers);
    }
    root->m_session->carryOver(plan.carried);

    // What became of stored files that could not be read, for every window to show.
    root->m_session->collectStartupNotices(preferences);
    if (const std::optional<QString> &notice = connectionsStore->openingNotice())
        root->m_session->addNotice(*notice);
    if (const std::optional<QString> notice = buffersDirectory.notice())
        root->m_session->addNotice(*notice);
    if (const std::optional<QString> notice = buffers.keptNotice())
        root->m_session->addNotice(*notice);
    if (const std::optional<QString> notice = plan.carriedNotice(connectionsStore->fileURL()))
        root->m_session->addNotice(*notice);
    root->setDataFolderUnguarded(dataFolderUnguarded);

    // Autosaving starts only now: what was restored is its starting point, so restoring wrote
    // nothing and only the user's changes are saved. Tabs given an id of their own are saved
    // under it at once: until then, the file names none of their new buffers.
    root->m_session->startSessionAutosaving();
    if (!plan.formerIDs.isEmpty())
        root->m_session->autosaver()->noteChange();
    co_return root;
}

AppRoot::AppRoot(ConnectionsManager *manager, SavedQueriesModel *savedQueries, PreferencesStore *preferences,
                 std::shared_ptr<SessionStore> sessionStore)
    : m_manager(manager)
    , m_savedQueries(savedQueries)
    , m_preferences(preferences)
    , m_session(new AppSession(manager, std::move(sessionStore), this))
    , m_environment(new AppEnvironment(preferences, this))
{
    m_manager->setParent(this);
    m_savedQueries->setParent(this);
    QObject::connect(m_manager, &ConnectionsManager::savedConnectionChanged, this, &AppRoot::savedConnectionChanged);
    QObject::connect(m_manager, &ConnectionsManager::connectionsChanged, this, [this] {
        if (m_toolSheetConfig)
            savedConnectionChanged(m_toolSheetConfig->id);
    });
}

AppRoot::~AppRoot()
{
    if (m_backupStore)
        m_backupStore->teardown();
    if (m_restoreStore)
        m_restoreStore->teardown();
    // The session and the manager's workspaces go before the manager they watch.
    delete m_session;
    delete m_manager;
}

const std::shared_ptr<SessionStore> &AppRoot::sessionStore() const
{
    return m_session->store();
}

void AppRoot::setDataFolderUnguarded(const std::optional<QString> &reason)
{
    std::optional<QString> notice;
    if (reason)
        notice = QStringLiteral(
                     "The data folder \"%1\" is not guarded: %2, so another run of the program may use it at "
                     "the same time. This run moves none of the SQL tabs' texts it did not open.")
                     .arg(QDir::toNativeSeparators(QFileInfo(m_session->store()->fileURL()).path()), *reason);
    if (notice == m_unguardedNotice)
        return;
    // Taken down, unless the user dismissed it already.
    if (m_unguardedNotice) {
        if (const qsizetype shown = m_session->notices().indexOf(*m_unguardedNotice); shown >= 0)
            m_session->dismissNotice(shown);
    }
    m_unguardedNotice = notice;
    if (notice)
        m_session->addNotice(*notice);
}

void AppRoot::setSelectedConnectionID(const std::optional<QUuid> &id)
{
    if (m_selectedConnectionID == id)
        return;
    m_selectedConnectionID = id;
    Q_EMIT selectedConnectionIDChanged();
}

void AppRoot::requestDatabasePickerFocus()
{
    ++m_focusDatabasePickerTick;
    Q_EMIT focusDatabasePickerTickChanged();
}

void AppRoot::setShowOpenAnything(bool show)
{
    if (m_showOpenAnything == show)
        return;
    m_showOpenAnything = show;
    Q_EMIT showOpenAnythingChanged();
}

ConnectionWorkspace *AppRoot::activeWorkspace() const
{
    return m_selectedConnectionID ? m_manager->workspaces().value(*m_selectedConnectionID) : nullptr;
}

std::optional<ConnectionConfig> AppRoot::selectedConfig() const
{
    return m_selectedConnectionID ? m_manager->connection(*m_selectedConnectionID) : std::nullopt;
}

SessionSnapshot AppRoot::sessionSnapshot() const
{
    return m_session->sessionSnapshot();
}

void AppRoot::flushSessionNow()
{
    if (SessionAutosaver *autosaver = m_session->autosaver())
        autosaver->stop();
    for (ConnectionWorkspace *workspace : m_manager->workspaces()) {
        for (SQLEditorStore *store : workspace->sqlStores())
            store->flushBufferNow();
    }
    m_session->store()->writeNowSynchronously(sessionSnapshot(), m_session->bufferWritesForSession());
    m_session->flushQueryHistories();
}

ConnectionWorkspace *AppRoot::prepareToolSheet(const QUuid &connectionID)
{
    if (m_backupStore || m_restoreStore)
        return nullptr;
    if (!m_manager->connection(connectionID))
        return nullptr;
    // What the views shown hold typed is staged first, as for every other action (and the sheet
    // may show another connection, which takes those views away): a refused value opens no sheet
    // and keeps its connection shown, saying why where it is typed.
    if (ConnectionWorkspace *shown = activeWorkspace(); shown && shown->takeOpenInputs())
        return nullptr;
    setSelectedConnectionID(connectionID);
    ConnectionWorkspace *workspace = m_manager->workspace(connectionID);
    workspace->activate();
    return workspace;
}

void AppRoot::presentBackup(const QUuid &connectionID)
{
    ConnectionWorkspace *workspace = prepareToolSheet(connectionID);
    if (!workspace)
        return;
    m_toolSheetConfig = m_manager->connection(connectionID);
    m_backupStore = workspace->makeBackupStore(m_manager->externalToolContextSupplier(connectionID)).release();
    m_backupStore->setParent(this);
    Q_EMIT toolSheetsChanged();
}

void AppRoot::presentRestore(const QUuid &connectionID)
{
    ConnectionWorkspace *workspace = prepareToolSheet(connectionID);
    if (!workspace)
        return;
    m_toolSheetConfig = m_manager->connection(connectionID);
    m_restoreStore = workspace->makeRestoreStore(m_manager->externalToolContextSupplier(connectionID)).release();
    m_restoreStore->setParent(this);
    Q_EMIT toolSheetsChanged();
}

void AppRoot::dismissToolSheets()
{
    if (!m_backupStore && !m_restoreStore && !m_toolSheetConfig)
        return;
    if (m_backupStore)
        m_backupStore->teardown();
    if (m_restoreStore)
        m_restoreStore->teardown();
    // Deleted from the event loop: the close may come from one of the stores' own signals.
    if (m_backupStore)
        m_backupStore->deleteLater();
    if (m_restoreStore)
        m_restoreStore->deleteLater();
    m_backupStore = nullptr;
    m_restoreStore = nullptr;
    m_toolSheetConfig.reset();
    Q_EMIT toolSheetsChanged();
}

void AppRoot::savedConnectionChanged(const QUuid &id)
{
    if (!m_toolSheetConfig || m_toolSheetConfig->id != id)
        return;
    std::optional<ConnectionConfig> current = m_manager->connection(id);
    // A deleted connection keeps the record the sheet opened with.
    if (!current || *current == *m_toolSheetConfig)
        return;
    m_toolSheetConfig = std::move(current);
    Q_EMIT toolSheetsChanged();
}

} // namespace pelidor
