#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/driver/SQLDialect.h"
#include "core/models/DatabaseObject.h"
#include "core/models/EnvironmentTag.h"
#include "core/models/FilterPredicate.h"
#include "core/models/QueryHistoryEntry.h"
#include "core/models/SchemaInfo.h"
#include "core/models/TableIdentifier.h"
#include "core/persistence/AppPreferences.h"
#include "core/persistence/ConnectionSessionState.h"
#include "core/persistence/SessionBuffers.h"
#include "core/util/KeptTask.h"
#include "core/util/ObservableStore.h"
#include "core/util/SharedOutcome.h"
#include "core/workspace/CatalogCache.h"
#include "core/workspace/CatalogTables.h"
#include "core/workspace/ConnectionSupplier.h"
#include "core/workspace/ConnectionProvider.h"
#include "core/workspace/DatabaseCatalog.h"
#include "core/workspace/ExternalToolContextSupplier.h"
#include "core/workspace/HistoryRecorder.h"
#include "core/workspace/LoadPhase.h"
#include "core/workspace/TabStrip.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelidor {

class BackupStore;
class ExportStore;
class ImportStore;
class QueryHistoryStore;
class RestoreStore;
class SQLEditorStore;
class SavedQueriesModel;
struct TableDraft;
class StructureEditorStore;
class TableTabStore;

// What stands behind one saved connection's window: the database it browses and that
// database's catalog (with a cache of the catalogs browsed last), the open tabs and the store
// of each tab, and the connection's query history.
//
// An observable store on the GUI thread. It reaches the server only through its provider, which
// every store it makes gets too. A tab's store is made when the tab first needs it and lives
// until the tab closes; stores are children of the workspace. Catalog loads are kept tasks:
// a new load, a system-schema load or a cache hit cancels the running one, and a run applies
// nothing once it is superseded or the selected database has moved on.
//
// Signals: `changed()` on every change, and one finer signal per observable property below.
class ConnectionWorkspace : public ObservableStore
{
    Q_OBJECT
public:
    using Phase = LoadPhase;
    // The user's current settings; called on the GUI thread.
    using PreferencesProvider = std::function<AppPreferences()>;

    // Opens nothing and reads no file. The preferences are read once here for the history
    // limit; without a usable history directory there is no history store. A cache limit below
    // 1 keeps one catalog.
    ConnectionWorkspace(QUuid connectionID, QString defaultDatabase, std::shared_ptr<const SQLDialect> dialect,
                        EnvironmentTag environmentTag, PreferencesProvider preferencesProvider,
                        std::optional<QString> sqlBufferDirectory, ConnectionProvider provider, qint64 cacheLimit,
                        QObject *parent = nullptr);
    ~ConnectionWorkspace() override;

    // --- Constants.
    const QUuid &connectionID() const { return m_connectionID; }
    const SQLDialect &dialect() const { return *m_dialect; }
    // The same dialect, for stores that keep it beyond a call (an export started here).
    const std::shared_ptr<const SQLDialect> &sharedDialect() const { return m_dialect; }
    // Where SQL tabs keep their buffer files; none: SQL text lives in memory only.
    const std::optional<QString> &sqlBufferDirectory() const { return m_sqlBufferDirectory; }
    // The preferences' history limit when the workspace was made.
    qint64 historyLimit() const { return m_historyLimit; }
    // The connection's history file; none when the history directory was unavailable.
    const std::shared_ptr<QueryHistoryStore> &historyStore() const { return m_historyStore; }

    // The saved connection's environment tag; follows the saved record.
    EnvironmentTag environmentTag() const { return m_environmentTag; }
    void setEnvironmentTag(EnvironmentTag tag);

    // --- The catalog of the selected database.

    // The database browsed; new tabs open in it.
    const QString &selectedDatabase() const { return m_selectedDatabase; }
    // The server's databases as of the last load that succeeded.
    const QStringList &databases() const { return m_databases; }
    const Phase &phase() const { return m_phase; }
    // None while a load that missed the cache runs, and after it failed.
    const std::optional<DatabaseCatalog> &catalog() const { return m_catalog; }
    bool showsSystemSchemas() const { return m_showsSystemSchemas; }
    const CatalogCache &cache() const { return m_cache; }
    // The catalog's schemas, less the system ones unless they are shown; follows
    // catalogChanged and showsSystemSchemasChanged.
    QList<SchemaInfo> visibleSchemas() const;

    // Loads the catalog unless it is there or loading, and the history.
    void activate();
    // Shows a cached catalog of the database at once, or loads it.
    void selectDatabase(const QString &database);
    // Loads the selected database's catalog again, past the cache.
    void refresh();
    // The saved connection has just connected (a connect, a retry, a reconnect): a catalog whose
    // last load failed loads again, past the cache, as a refresh would.
    void connectionOpened();
    // The saved connection is being disconnected at the user's request: every SQL tab gives its
    // session back and ends its open transaction (SQLEditorStore::endSession), at once. The task
    // ends once every commit or rollback the tabs had sent is answered: the connection closes
    // after that.
    QCoro::Task<> connectionClosing();
    // One of the saved connection's connections was lost and is closed with the sessions leased
    // from it: the SQL tabs whose sessions came from it lose them (SQLEditorStore::connectionLost).
    void connectionLost(const DatabaseConnection &connection);
    // The program is ending: each SQL tab's statement still on its way is cancelled on the
    // server (SQLEditorStore::cancelForExit). What settles once each one's end is told.
    QList<SharedOutcome<void>> cancelForExit();
    // Shown system schemas have their objects loaded when missing; hiding them drops nothing.
    void setShowsSystemSchemas(bool shows);
    // A connection to a database of this saved connection, from the provider as it is.
    QCoro::Task<std::shared_ptr<DatabaseConnection>> connection(QString database) const;
    // The connections of a store that outlives the call (an export, an import) to the database:
    // each call asks connection() for it. The supplier holds the workspace weakly and fails with
    // connectionGoneError() once it is gone.
    ConnectionSupplier connectionSupplier(const QString &database) const;

    // The objects of the visible schemas whose names match the query, best first; with a limit,
    // only the first that many.
    QList<DatabaseObject> searchObjects(const QString &query, std::optional<qsizetype> limit = std::nullopt) const;
    // The tables of the visible schemas, schema by schema in their order and each schema's in
    // the catalog's order; a schema without tables has no group. Empty without a catalog.
    QList<CatalogTables::Group> visibleTables() const;

    // --- Tabs and their stores.

    const TabStrip &tabs() const { return m_tabs; }
    // An equal strip changes nothing.
    void setTabs(TabStrip tabs);
    // Changes the strip (activation, opening, closing, colours, moves) and announces it, even
    // when nothing changed. A change that makes another tab active while the active one stays
    // open leaves that tab's views: what they hold typed is staged first (takeOpenInputs), and
    // while an input there refuses, nothing changes, its reason shows where it is typed, and
    // false comes back.
    bool mutateTabs(const std::function<void(TabStrip &)> &mutation);

    // Stages what the views of the tab hold typed (a cell editor, a row-detail field) into its
    // stores; none once done, else the first refusal, which the input shows. Nothing for a tab
    // without stores.
    std::optional<QString> takeOpenInputs(const QUuid &tabID);
    // The same for every tab, in strip order.
    std::optional<QString> takeOpenInputs();

    const QHash<QUuid, TableTabStore *> &tableStores() const { return m_tableStores; }
    const QHash<QUuid, SQLEditorStore *> &sqlStores() const { return m_sqlStores; }
    const QHash<QUuid, StructureEditorStore *> &structureStores() const { return m_structureStores; }

    // The store of a table tab, made when missing; null for another tab or an unknown id.
    TableTabStore *ensureTableStore(const QUuid &tabID);
    // The store of an SQL tab, made when missing with its buffer file named by the tab's id;
    // null for another tab or an unknown id.
    SQLEditorStore *ensureSQLStore(const QUuid &tabID);
    // The structure editor of a table tab (table mode) or of a new-table tab (create mode),
    // made when missing; null for an SQL tab or an unknown id. What follows its persists is the
    // workspace's: a created table replaces its new-table tab by the table's own tab
    // (didCreateTable), a renamed one reopens its tab under the new name in structure mode
    // (didRenameTable), and any other change reloads the catalog and the tab's page.
    StructureEditorStore *ensureStructureStore(const QUuid &tabID);

    // Each of these opens or reopens a tab and makes it the active one, which leaves the tab
    // active before (mutateTabs): while a value typed there refuses, nothing opens (a null id).

    // The table's tab in the database (the selected one when none is given), reused when open,
    // and its store. Predicates, even an empty list, replace the tab's filters; without them a
    // reused tab keeps its browse state.
    void openTable(const TableIdentifier &table, const std::optional<QString> &database = std::nullopt,
                   const std::optional<QList<FilterPredicate>> &predicates = std::nullopt);
    // A new SQL tab "Query N" on the selected database.
    QUuid openSQLTab();
    // A new SQL tab whose text sets the search path to the schema.
    QUuid openSQLScript(const QString &schema);
    // Appends the SQL on a line of its own to the active SQL tab's text, or opens an SQL tab
    // with it when the active tab is not an SQL tab.
    void insertSQL(const QString &sql);
    // A new SQL tab titled with the file's name, holding the contents, bound to the file.
    QUuid openSQLFile(const QString &path, const QString &contents);
    // A tab designing a new table in the schema of the selected database.
    QUuid openNewTable(const QString &schema);
    // After the structure editor of a tab created or renamed a table: the tab closes, the
    // catalog reloads, and the table's own tab opens (after a rename, in its structure view).
    void didCreateTable(const QUuid &tabID, const TableIdentifier &table);
    void didRenameTable(const QUuid &tabID, const TableIdentifier &table);
    void retitleTab(const QUuid &tabID, const QString &title);

    // Ends the tab's stores and puts the tab onto the reopen stack. Asks nothing. An SQL tab's
    // text stays with it, in memory, while the stack holds the tab.
    void closeTab(const QUuid &tabID);
    void closeActiveTab();
    // The last closed tab back, with new stores (an SQL tab's holding the text it had, its
    // buffer written at once); none when nothing was closed.
    std::optional<QUuid> reopenLastClosedTab();

    // --- Saving and opening SQL files (ConnectionWorkspaceSQLFiles.cpp).

    // The tab's title; "query" for a tab not in the strip.
    QString tabTitle(const QUuid &tabID) const;
    // The name Save As proposes for an SQL tab: its bound file's name, else its title + ".sql".
    QString proposedFileName(const QUuid &tabID) const;
    // Save where the SQL tab is kept: a definition tab runs its statement, which saves it (the
    // task ends at once; its questions show over `origin`, the window Save was given in), and a
    // tab bound to a file writes the file (saveSQLTabToFile). None, doing nothing, for any other
    // tab: the user names a new saved query for it first (saveSQLTabAsQuery).
    std::optional<QCoro::Task<bool>> saveSQLTab(const QUuid &tabID, QObject *origin = nullptr);
    // Writes the tab's text as it is now to the file, atomically and off the GUI thread; then the
    // tab is bound to the file and titled with its name. A failure adds the line "save failed: …"
    // to the tab and changes nothing else. True once written.
    QCoro::Task<bool> saveSQLTabToFile(QUuid tabID, QString path);
    // The tab's text as a new saved query under the name (the saved queries choose the file);
    // then the tab is bound to it and titled with the query's name. The reason when that fails,
    // for the view to tell; none once saved, and none when the tab or the saved queries went away
    // meanwhile.
    QCoro::Task<std::optional<QString>> saveSQLTabAsQuery(QUuid tabID, QString name,
                                                          QPointer<SavedQueriesModel> savedQueries);
    // Reads the file off the GUI thread and opens it (openSQLFile). False, opening nothing, when it
    // is not a regular file of UTF-8 text, the workspace is gone by then, or a value typed in the
    // active tab refuses to be staged.
    QCoro::Task<bool> openSQLFileAt(QString path);

    // --- Actions on catalog objects.

    // Opens a catalog object the one way the object browser and quick open both do: a table, a
    // view or a materialized view in its table tab (in the selected database), a function's
    // definition in a new SQL tab; a sequence opens nothing.
    void openObject(const DatabaseObject &object);

    // A new SQL tab titled with the object's name that loads the object's definition for
    // editing: a view's as CREATE OR REPLACE VIEW and a function's as the server writes it,
    // both bound to "schema.name", so saving the tab runs them; a materialized view's as
    // CREATE MATERIALIZED VIEW to read, unbound. Tables and sequences get a line saying they have
    // none, a failure a line saying why. Closing the tab first drops whatever arrives.
    void openDefinition(const DatabaseObject &object);
    // New SQL tabs holding a template that creates a view or a function in the schema.
    QUuid openNewViewTab(const QString &schema);
    QUuid openNewFunctionTab(const QString &schema);
    // The kind of the first object of that exact name in the catalog's schema (relations come
    // before functions); none without a catalog or such an object.
    std::optional<DatabaseObjectKind> objectKind(const QString &schema, const QString &name) const;
    // Drops the object in the selected database. On success the table tabs of a dropped
    // relation in that database close and the catalog reloads. The error text on failure, when
    // nothing changes here. Not recorded in the history.
    QCoro::Task<std::optional<QString>> dropObject(DatabaseObject object);
    // Empties the table in the selected database and refreshes its open tabs there (each asks
    // before discarding staged edits). The error text on failure.
    QCoro::Task<std::optional<QString>> truncateTable(TableIdentifier table);
    // After an import into the table: the catalog reloads when the import created the table,
    // and the table's open tabs in the selected database are refreshed.
    void didImport(const TableIdentifier &table, bool createdTable);

    // --- The stores of the export, import, backup and restore sheets
    // (ConnectionWorkspaceStores.cpp). Each store connects to the database named here for its
    // whole life, and its connections fail once the workspace is gone. The caller owns it.

    // The table tab's table with the tab's filters and sort as they are now; null for another tab.
    std::unique_ptr<ExportStore> makeTabExport(const QUuid &tabID) const;
    // The whole table, in the selected database.
    std::unique_ptr<ExportStore> makeTableExport(const TableIdentifier &table) const;
    // The tables, a file each, in the selected database.
    std::unique_ptr<ExportStore> makeTablesExport(const QList<TableIdentifier> &tables) const;
    // A CSV import into the selected database, aimed at the table when one is given; after each
    // run the catalog and the table's tabs follow (didImport).
    std::unique_ptr<ImportStore> makeImportStore(const std::optional<TableIdentifier> &table = std::nullopt);
    // A backup of the selected database offering the visible schemas and their tables, and a
    // restore into it after which the catalog reloads. `context` tells where the client programs
    // connect (the manager's externalToolContextSupplier).
    std::unique_ptr<BackupStore> makeBackupStore(ExternalToolContextSupplier context) const;
    std::unique_ptr<RestoreStore> makeRestoreStore(ExternalToolContextSupplier context);

    // --- History and session.

    // The statements run in this connection's tabs, newest first, at most historyLimit: those
    // recorded since the workspace was made, then those read from the history file.
    const QList<QueryHistoryEntry> &history() const { return m_history; }
    // Recorded entries in their order, then the loaded ones whose id is not among them, cut to
    // the limit.
    static QList<QueryHistoryEntry> mergeHistory(const QList<QueryHistoryEntry> &recorded,
                                                 const QList<QueryHistoryEntry> &loaded, qint64 limit);

    // The most tabs a restored session opens.
    static constexpr qsizetype restoredTabLimit = ConnectionSessionState::maxTabsPerConnection;
    // The tabs in display order with their browse state, bound file and bound definition, and
    // the active tab. SQL text is not in it: it lives in the tabs' buffer files.
    ConnectionSessionState sessionState() const;
    // Puts saved tabs back, with their stores, on a workspace that has no tabs: the first
    // restoredTabLimit, each SQL tab with its text from `sqlBuffers` (empty when missing; an
    // unreadable buffer is noted on the tab's store before anything could write it).
    // Loads nothing and connects nothing.
    void restoreSession(const ConnectionSessionState &state, const SessionBuffers &sqlBuffers);

    // Cancels the catalog load and the definition loads and ends every store's work; the owner
    // drops the workspace next.
    void teardown();

Q_SIGNALS:
    void environmentTagChanged();
    void selectedDatabaseChanged();
    void databasesChanged();
    void phaseChanged();
    void catalogChanged();
    void showsSystemSchemasChanged();
    void tabsChanged();
    // A store was added to or removed from its map.
    void tableStoresChanged();
    void sqlStoresChanged();
    void structureStoresChanged();
    void historyChanged();
    // A line for the user about one of the workspace's stored files (its history file could
    // not be read, and where it went).
    void storedFileNotice(const QString &notice);

private:
    friend struct ConnectionWorkspaceTestAccess;

    template <typename T, typename U>
    bool update(T &field, U &&value, void (ConnectionWorkspace::*signal)())
    {
        if (!assign(field, std::forward<U>(value)))
            return false;
        Q_EMIT(this->*signal)();
        return true;
    }

    // The preferences of the moment; the defaults without a provider.
    AppPreferences preferences() const;
    void setPhase(Phase phase) { update(m_phase, std::move(phase), &ConnectionWorkspace::phaseChanged); }
    void setCatalog(std::optional<DatabaseCatalog> catalog);

    // Shows the cached catalog unless forced; otherwise starts a load of the selected database.
    void load(bool force);
    void loadSystemObjects();
    static QCoro::Task<> runLoad(QPointer<ConnectionWorkspace> self, KeptTask::Ticket ticket, QString database,
                                 bool includesSystemObjects);
    static QCoro::Task<> runSystemObjectsLoad(QPointer<ConnectionWorkspace> self, KeptTask::Ticket ticket,
                                              QString database);
    // The run may still apply its result for the database.
    bool isCurrentLoad(const KeptTask::Ticket &ticket, const QString &database) const
    {
        return m_loadTask.isCurrent(ticket) && m_selectedDatabase == database;
    }

    // A recorder for one store: it holds the workspace weakly and does nothing once it is gone.
    HistoryRecorder historyRecorder();
    // Where the stores' statements arrive: in front of the history, and appended to the file.
    void recordHistory(QueryHistoryEntry entry);
    // Reads the history file (once per store) and merges it behind the recorded entries.
    void loadHistory();
    static QCoro::Task<> mergeLoadedHistory(QPointer<ConnectionWorkspace> self,
                                            QCoro::Task<QList<QueryHistoryEntry>> load);

    // A new SQL tab in the selected database with the title, its store and the text.
    QUuid openTemplateTab(const QString &title, const QString &text);
    static QCoro::Task<bool> runSaveToFile(QPointer<ConnectionWorkspace> self, QPointer<SQLEditorStore> store,
                                           QUuid tabID, QString path, QString text);
    static QCoro::Task<std::optional<QString>> runSaveAsQuery(QPointer<ConnectionWorkspace> self,
                                                              QPointer<SQLEditorStore> store, QUuid tabID, QString name,
                                                              QPointer<SavedQueriesModel> savedQueries, QString text);
    static QCoro::Task<> runDefinitionLoad(QPointer<ConnectionWorkspace> self, QPointer<SQLEditorStore> store,
                                           KeptTask::Ticket ticket, QUuid tabID, DatabaseObject object,
                                           std::shared_ptr<const SQLDialect> dialect, ConnectionProvider provider,
                                           QString database);
    // Runs the statement in the database; the error text on failure.
    static QCoro::Task<std::optional<QString>> runObjectStatement(ConnectionProvider provider, QString database,
                                                                  QString statement);
    static QCoro::Task<std::optional<QString>> runDrop(QPointer<ConnectionWorkspace> self, ConnectionProvider provider,
                                                       DatabaseObject object, QString statement, QString database);
    static QCoro::Task<std::optional<QString>> runTruncate(QPointer<ConnectionWorkspace> self,
                                                           ConnectionProvider provider, TableIdentifier table,
                                                           QString statement, QString database);
    // After the structure store of the tab persisted the draft that ran.
    void didPersistStructure(const QUuid &tabID, const TableDraft &ran, bool createdTable);
    // Closes the table tabs of the relation in the database.
    void closeTabs(const TableIdentifier &table, const QString &database);
    // Refreshes the table stores of the table whose tabs are in the database.
    void refreshTableTabs(const TableIdentifier &table, const QString &database);

    // Adds a tab's store to its map, or tears it down, takes it out and deletes it later.
    template <typename Store>
    Store *keepStore(QHash<QUuid, Store *> &stores, const QUuid &tabID, Store *store,
                     void (ConnectionWorkspace::*signal)());
    template <typename Store>
    void dropStore(QHash<QUuid, Store *> &stores, const QUuid &tabID, void (ConnectionWorkspace::*signal)());

    const QUuid m_connectionID;
    const std::shared_ptr<const SQLDialect> m_dialect;
    const PreferencesProvider m_preferencesProvider;
    const std::optional<QString> m_sqlBufferDirectory;
    const ConnectionProvider m_provider;
    EnvironmentTag m_environmentTag;
    qint64 m_historyLimit = 0;
    std::shared_ptr<QueryHistoryStore> m_historyStore;

    QString m_selectedDatabase;
    QStringList m_databases;
    Phase m_phase;
    std::optional<DatabaseCatalog> m_catalog;
    bool m_showsSystemSchemas = false;
    CatalogCache m_cache;
    // The running catalog load or system-schema load; at most one.
    KeptTask m_loadTask;

    TabStrip m_tabs;
    QHash<QUuid, TableTabStore *> m_tableStores;
    QHash<QUuid, SQLEditorStore *> m_sqlStores;
    QHash<QUuid, StructureEditorStore *> m_structureStores;
    // The text of each closed SQL tab the reopen stack holds, by tab id.
    QHash<QUuid, QString> m_closedSQLTexts;
    // The pending definition load of each definition tab; removing an entry cancels its run.
    std::map<QUuid, KeptTask> m_definitionLoadTasks;

    QList<QueryHistoryEntry> m_history; // newest first
};

} // namespace pelidor
