#pragma once

#include "core/driver/DatabaseDriver.h"
#include "core/driver/DriverRegistry.h"
#include "core/models/ConnectionConfig.h"
#include "core/persistence/SessionSnapshot.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

namespace pelidor {

class AppEnvironment;
class AppSession;
class BackupStore;
class ConnectionWorkspace;
class ConnectionsManager;
class PreferencesStore;
class RestoreStore;
class SavedQueriesModel;
class SessionStore;

// The one model behind every window: the connections manager with its workspaces, the saved
// queries, the user's settings, the session file and its autosaving, and what all windows share
// (the selected connection, the two requests menu commands send to views, the one open backup
// or restore sheet). Built only by make(); lives on the GUI thread until the program ends.
class AppRoot : public QObject
{
    Q_OBJECT
public:
    using DriverList = QList<std::shared_ptr<const DatabaseDriver>>;

    // Opens the stores in a fixed order (the file work off the GUI thread, one step after the
    // other), restores the last session's tabs without connecting (the tabs of connections the
    // saved list does not hold are carried on in the session, and every window is told), and
    // starts autosaving the session. No buffer file is deleted: those no restored tab takes are
    // kept aside. Throws the first step's error: FileSystemError when the application or
    // saved-queries directory cannot be made, DBError (persistence) when "connections.json"
    // does not decode or when `drivers` is empty ("no database driver registered"). The
    // secrets stores are created, never read, so start-up never waits on the keyring.
    // `preferences` must outlive the root.
    //
    // `dataFolderUnguarded` says why this run does not hold the data folder's lock; none when it
    // does. Without it another run may use the same files: start-up moves none of the SQL tabs'
    // buffers its session does not restore, and every window says that the folder is not
    // guarded, and why (setDataFolderUnguarded).
    static QCoro::Task<std::unique_ptr<AppRoot>> make(PreferencesStore *preferences,
                                                      DriverList drivers = DriverRegistry::allDrivers(),
                                                      std::optional<QString> dataFolderUnguarded = std::nullopt);
    ~AppRoot() override;

    ConnectionsManager *manager() const { return m_manager; }
    SavedQueriesModel *savedQueries() const { return m_savedQueries; }
    PreferencesStore *preferences() const { return m_preferences; }
    const std::shared_ptr<SessionStore> &sessionStore() const;
    AppSession *session() const { return m_session; }
    // The fonts and settings views read; changes announced by its own signal.
    AppEnvironment *environment() const { return m_environment; }

    const std::optional<QUuid> &selectedConnectionID() const { return m_selectedConnectionID; }
    void setSelectedConnectionID(const std::optional<QUuid> &id);
    // Only changes matter: each increment asks the active object browser to focus its
    // database picker.
    qint64 focusDatabasePickerTick() const { return m_focusDatabasePickerTick; }
    void requestDatabasePickerFocus();
    bool showOpenAnything() const { return m_showOpenAnything; }
    void setShowOpenAnything(bool show);

    // At most one of the two is set, and toolSheetConfig() whenever one is.
    BackupStore *backupStore() const { return m_backupStore; }
    RestoreStore *restoreStore() const { return m_restoreStore; }
    // The saved connection of the open tool sheet, re-read when that record is saved again.
    const std::optional<ConnectionConfig> &toolSheetConfig() const { return m_toolSheetConfig; }

    // The selected connection's workspace when one was made; never makes one.
    ConnectionWorkspace *activeWorkspace() const;
    // The selected connection's saved record; none without a selection or once it is deleted.
    std::optional<ConnectionConfig> selectedConfig() const;

    SessionSnapshot sessionSnapshot() const;
    // The termination flush, synchronous: stops autosaving, writes every dirty SQL buffer and
    // the session file, and hands every history store its pending write. The history writes
    // finish when the manager is destroyed, so the root must be destroyed before the process
    // ends. Never fails.
    void flushSessionNow();

    // The run holds the data folder's lock (none), or does not, for the reason given (in words
    // that follow "is not guarded: "): every window says so until the run takes the lock.
    void setDataFolderUnguarded(const std::optional<QString> &reason);

    // Open the backup or restore sheet of a saved connection: selects it, makes and activates
    // its workspace, and makes the sheet's store. Nothing when a sheet is open, the id names no
    // saved connection or a value typed in the connection shown refuses to be staged.
    void presentBackup(const QUuid &connectionID);
    void presentRestore(const QUuid &connectionID);
    // Tears the open sheet's store down and clears the sheet.
    void dismissToolSheets();

Q_SIGNALS:
    void selectedConnectionIDChanged();
    void focusDatabasePickerTickChanged();
    void showOpenAnythingChanged();
    // A backup or restore store was set or cleared, or the sheet's record changed.
    void toolSheetsChanged();

private:
    AppRoot(ConnectionsManager *manager, SavedQueriesModel *savedQueries, PreferencesStore *preferences,
            std::shared_ptr<SessionStore> sessionStore);
    // What both tool sheets do first: refuse (null) while a sheet is open, for an unknown
    // connection or while a value typed in the connection shown refuses to be staged, else make the
    // connection the selected one and activate its workspace.
    ConnectionWorkspace *prepareToolSheet(const QUuid &connectionID);
    void savedConnectionChanged(const QUuid &id);

    ConnectionsManager *const m_manager;     // a child
    SavedQueriesModel *const m_savedQueries; // a child
    PreferencesStore *const m_preferences;   // not owned
    AppSession *const m_session;             // a child
    AppEnvironment *const m_environment;     // a child
    std::optional<QUuid> m_selectedConnectionID;
    qint64 m_focusDatabasePickerTick = 0;
    bool m_showOpenAnything = false;
    BackupStore *m_backupStore = nullptr;   // a child while set
    RestoreStore *m_restoreStore = nullptr; // a child while set
    std::optional<ConnectionConfig> m_toolSheetConfig;
    std::optional<QString> m_unguardedNotice;
};

} // namespace pelidor
