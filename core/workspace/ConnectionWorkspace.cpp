/*
 * Holds the state behind one saved connection: the selected database's catalog, the tab strip, the
 * stores of the open tabs and the query history. Catalog and definition loads are coroutines
 * started from the event loop; each holds a ticket and writes its result only while that ticket is
 * valid, so a newer load wins over an older one. Opening, closing and retitling go through
 * mutateTabs, which may refuse, and the ensure methods then make the store a tab needs. Closing a
 * tab drops its stores and keeps SQL text for reopening. Since the workspace may go during any
 * suspension, coroutines reach it through a QPointer.
 */
#include "core/workspace/ConnectionWorkspace.h"

#include "core/ddl/ObjectDDL.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/persistence/QueryHistoryStore.h"
#include "core/util/CancellationError.h"
#include "core/util/FileSystemError.h"
#include "core/util/LineBreaks.h"
#include "core/util/ThreadContext.h"
#include "core/workspace/ObjectSearch.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace pelidor {

ConnectionWorkspace::ConnectionWorkspace(QUuid connectionID, QString defaultDatabase,
                                         std::shared_ptr<const SQLDialect> dialect, EnvironmentTag environmentTag,
                                         PreferencesProvider preferencesProvider,
                                         std::optional<QString> sqlBufferDirectory, ConnectionProvider provider,
                                         qint64 cacheLimit, QObject *parent)
    : ObservableStore(parent)
    , m_connectionID(connectionID)
    , m_dialect(std::move(dialect))
    , m_preferencesProvider(std::move(preferencesProvider))
    , m_sqlBufferDirectory(std::move(sqlBufferDirectory))
    , m_provider(std::move(provider))
    , m_environmentTag(environmentTag)
    , m_selectedDatabase(std::move(defaultDatabase))
    , m_cache(cacheLimit)
{
    // The initialisers have already filled m_preferencesProvider, so preferences() can be asked
    // here. The same limit goes to the history file's store and to the list in memory.
    m_historyLimit = preferences().historyLimit;
    try {
        const QString file = QueryHistoryStore::fileURLFor(AppSupportPaths::historyDirectory(), m_connectionID);
        // The store tells on its own thread; the line is announced on this one.
        auto notice = [self = QPointer(this), context = currentThreadContext()](const QString &line) {
            // Posted to the thread's context and not to the workspace: the store may call from its
            // own thread when the workspace has already gone. `self` is looked at only in the
            // posted lambda, back on this thread.
            QMetaObject::invokeMethod(
                context,
                [self, line] {
                    if (self)
                        Q_EMIT self->storedFileNotice(line);
                },
                Qt::QueuedConnection);
        };
        m_historyStore = std::make_shared<QueryHistoryStore>(file, m_historyLimit, std::move(notice));
    } catch (const FileSystemError &) {
        // No history directory: the history stays in memory.
    }
}

ConnectionWorkspace::~ConnectionWorkspace() = default;

AppPreferences ConnectionWorkspace::preferences() const
{
    // A workspace made without a provider runs on default preferences. With one, it is asked on
    // each call, so a store made later gets the settings of that moment.
    return m_preferencesProvider ? m_preferencesProvider() : AppPreferences{};
}

void ConnectionWorkspace::setEnvironmentTag(EnvironmentTag tag)
{
    update(m_environmentTag, tag, &ConnectionWorkspace::environmentTagChanged);
}

void ConnectionWorkspace::setCatalog(std::optional<DatabaseCatalog> catalog)
{
    update(m_catalog, std::move(catalog), &ConnectionWorkspace::catalogChanged);
}

// --- Catalog

QList<SchemaInfo> ConnectionWorkspace::visibleSchemas() const
{
    // Without a catalog the list is empty, which looks the same as a catalog holding only hidden
    // system schemas; callers that must tell the two apart need the phase or the catalog itself.
    if (!m_catalog)
        return {};
    if (m_showsSystemSchemas)
        return m_catalog->schemas;
    QList<SchemaInfo> visible;
    for (const SchemaInfo &schema : m_catalog->schemas) {
        if (!schema.isSystem)
            visible.append(schema);
    }
    return visible;
}

void ConnectionWorkspace::activate()
{
    // Can be called repeatedly: a catalog on show or a running load ends it here. After a failed
    // load neither holds, so the next call tries again. It then reads the history again too, which
    // adds no duplicates because mergeHistory matches entries by id.
    if (m_catalog || m_phase.kind == Phase::Kind::Loading)
        return;
    load(false);
    loadHistory();
}

void ConnectionWorkspace::selectDatabase(const QString &database)
{
    // load() reads m_selectedDatabase, so the new name has to be in place first. Choosing the
    // database that is already selected ends here and loads nothing.
    if (!update(m_selectedDatabase, database, &ConnectionWorkspace::selectedDatabaseChanged))
        return;
    load(false);
}

void ConnectionWorkspace::refresh()
{
    // Passes over the cached catalog; the one read now takes its place in the cache when the load
    // succeeds, and a failed load leaves the cached one there.
    load(true);
}

void ConnectionWorkspace::connectionOpened()
{
    // Most loads fail for want of the connection; without this the browser would say "Objects
    // unavailable" until the user refreshed. A catalog that is there or loading stays as it is.
    if (m_phase.kind == Phase::Kind::Failed)
        refresh();
}

namespace {

// Calls `tell` on each SQL store that is still there when its turn comes: what the stores
// announce may close a tab.
template <typename Tell>
void tellSQLStores(const QHash<QUuid, SQLEditorStore *> &stores, const Tell &tell)
{
    // Walks a copy because closing a tab takes its entry out of the hash, which would break an
    // iteration over the hash itself.
    const QList<QPointer<SQLEditorStore>> copy(stores.cbegin(), stores.cend());
    for (const QPointer<SQLEditorStore> &store : copy) {
        if (store)
            tell(*store);
    }
}

} // namespace

QCoro::Task<> ConnectionWorkspace::connectionClosing()
{
    // Told before the first suspension: the caller goes on at once.
    QList<SharedOutcome<void>> sent;
    tellSQLStores(m_sqlStores, [&sent](SQLEditorStore &store) {
        if (std::optional<SharedOutcome<void>> end = store.endSession())
            sent.append(*end);
    });
    // Waiting begins once all the stores have been told, so their sessions end side by side. The
    // loop uses only the local list, so it does not need the workspace to live until the last
    // outcome.
    for (const SharedOutcome<void> &end : sent)
        co_await end.wait();
}

QList<SharedOutcome<void>> ConnectionWorkspace::cancelForExit()
{
    // Waits for nothing itself, unlike connectionClosing: the caller gets the outcomes of the
    // stores that returned one and decides how long to wait.
    QList<SharedOutcome<void>> told;
    tellSQLStores(m_sqlStores, [&told](SQLEditorStore &store) {
        if (std::optional<SharedOutcome<void>> end = store.cancelForExit())
            told.append(*end);
    });
    return told;
}

void ConnectionWorkspace::connectionLost(const DatabaseConnection &connection)
{
    tellSQLStores(m_sqlStores, [&](SQLEditorStore &store) { store.connectionLost(connection); });
}

void ConnectionWorkspace::setShowsSystemSchemas(bool shows)
{
    // Turning the switch off needs no load, because visibleSchemas filters the catalog that is
    // there. Turning it on reads from the server only when the catalog was loaded without the
    // system schemas' objects.
    update(m_showsSystemSchemas, shows, &ConnectionWorkspace::showsSystemSchemasChanged);
    // A load running now starts the system-schema load itself when it has finished.
    if (shows && m_catalog && !m_catalog->includesSystemObjects && m_phase.kind == Phase::Kind::Loaded)
        loadSystemObjects();
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> ConnectionWorkspace::connection(QString database) const
{
    // A copy in the coroutine's own frame: the workspace, and m_provider with it, may go while the
    // call is suspended.
    const ConnectionProvider provider = m_provider;
    co_return co_await provider(std::move(database));
}

namespace {

QCoro::Task<std::shared_ptr<DatabaseConnection>> connectionOf(QPointer<const ConnectionWorkspace> workspace,
                                                              QString database)
{
    // The workspace is needed only until connection() has taken its copy of the provider; nothing
    // here touches it after the await.
    if (!workspace)
        throw connectionGoneError();
    co_return co_await workspace->connection(std::move(database));
}

} // namespace

ConnectionSupplier ConnectionWorkspace::connectionSupplier(const QString &database) const
{
    // A plain lambda forwarding to a coroutine: the supplier may be copied while a call waits.
    return
        [workspace = QPointer<const ConnectionWorkspace>(this), database] { return connectionOf(workspace, database); };
}

QList<CatalogTables::Group> ConnectionWorkspace::visibleTables() const
{
    if (!m_catalog)
        return {};
    return CatalogTables::groups(*m_catalog, visibleSchemas());
}

QList<DatabaseObject> ConnectionWorkspace::searchObjects(const QString &query, std::optional<qsizetype> limit) const
{
    if (!m_catalog)
        return {};
    return ObjectSearch::search(*m_catalog, visibleSchemas(), query, limit);
}

void ConnectionWorkspace::load(bool force)
{
    // Cancelled before the cache is asked: a run still under way must not later overwrite the
    // catalog that a cache hit shows now.
    m_loadTask.cancel();
    if (!force) {
        if (std::optional<DatabaseCatalog> cached = m_cache.catalog(m_selectedDatabase)) {
            // Read before `cached` is moved away. A catalog cached while system schemas were
            // hidden lacks their objects; it is shown at once and loadSystemObjects adds the rest.
            const bool lacksSystemObjects = !cached->includesSystemObjects;
            setCatalog(std::move(cached));
            setPhase(Phase::loaded());
            if (m_showsSystemSchemas && lacksSystemObjects)
                loadSystemObjects();
            return;
        }
    }
    // The previous catalog goes at once, so its objects are not shown under the newly selected
    // database. From here on the Loading phase is what keeps activate() from starting a second
    // load.
    setCatalog(std::nullopt);
    setPhase(Phase::loading());
    // The run works with the database and the switch of this moment, captured by value. Selecting
    // another database starts a load of its own, and system schemas turned on meanwhile are made
    // up for at the end of runLoad.
    const KeptTask::Ticket ticket = m_loadTask.start();
    // The load begins from the event loop, so the caller's own changes come first, and a
    // workspace that goes before then asks for nothing.
    QMetaObject::invokeMethod(
        this,
        [this, ticket, database = m_selectedDatabase, includesSystemObjects = m_showsSystemSchemas] {
            runLoad(QPointer(this), ticket, database, includesSystemObjects);
        },
        Qt::QueuedConnection);
}

// After every suspension the run goes through `self`, which is null once the workspace is
// gone, and stops once it is superseded. The schemas' objects are read in one call.
QCoro::Task<> ConnectionWorkspace::runLoad(QPointer<ConnectionWorkspace> self, KeptTask::Ticket ticket,
                                           QString database, bool includesSystemObjects)
{
    // Two loads asked for in one turn of the event loop post two runs; the first finds its ticket
    // superseded here and ends before it asks for a connection.
    if (!self || !self->m_loadTask.isCurrent(ticket))
        co_return;
    // Has to follow each co_await, since the workspace may have gone or moved on to another load
    // in the meantime. The exception leads to the catch block, where a stale run ends without
    // changing anything.
    const auto throwIfStale = [&] {
        if (!self || !self->isCurrentLoad(ticket, database))
            throw CancellationError();
    };
    QStringList databases;
    DatabaseCatalog catalog{.includesSystemObjects = includesSystemObjects};
    try {
        const ConnectionProvider provider = self->m_provider;
        const std::shared_ptr<DatabaseConnection> connection = co_await provider(database);
        throwIfStale();
        databases = co_await connection->listDatabases();
        throwIfStale();
        catalog.schemas = co_await connection->listSchemas();
        throwIfStale();
        QStringList names;
        // System schemas stay in catalog.schemas even when their objects are not read. With one
        // user and one system schema and the switch off, schemas holds two and names one;
        // runSystemObjectsLoad later finds the other by its isSystem flag.
        for (const SchemaInfo &schema : std::as_const(catalog.schemas)) {
            if (!schema.isSystem || includesSystemObjects)
                names.push_back(schema.name);
        }
        const QList<QList<DatabaseObject>> objects = co_await connection->listObjectsOfSchemas(names);
        throwIfStale();
        // objects[i] belongs to names[i]. Both sizes bound the loop, so a shorter answer leaves
        // the remaining schemas without an entry instead of reading past the end.
        for (qsizetype i = 0; i < names.size() && i < objects.size(); ++i)
            catalog.objectsBySchema.insert(names[i], objects[i]);
    } catch (...) {
        // A superseded run stops here silently. The current one shows any failure, a
        // cancellation from below included (a disconnect abandoning the connect): otherwise the
        // phase would stay loading, and activate() would never load again.
        if (self && self->isCurrentLoad(ticket, database)) {
            // The ticket is finished before the phase is announced, so whoever reacts to the
            // failure by loading again does so with this run already over.
            self->m_loadTask.finish(ticket);
            self->setPhase(Phase::failed(errorDescription(std::current_exception())));
        }
        co_return;
    }

    // The last staleness check came after the last co_await, so `self` is set here, and what
    // follows runs without a suspension.
    ConnectionWorkspace &workspace = *self;
    workspace.m_loadTask.finish(ticket);
    // After a load the list names at least the database that was read: an empty answer for "shop"
    // becomes ["shop"].
    if (databases.isEmpty())
        databases = QStringList{database};
    workspace.update(workspace.m_databases, std::move(databases), &ConnectionWorkspace::databasesChanged);
    // The cache gets its copy before the catalog is moved into the workspace; in the other order
    // it would store an emptied one. The phase comes last, so whoever hears of Loaded finds the
    // catalog in place.
    workspace.m_cache.store(catalog, database);
    workspace.setCatalog(std::move(catalog));
    workspace.setPhase(Phase::loaded());
    // The user turned system schemas on while this load ran without them.
    if (workspace.m_showsSystemSchemas && !includesSystemObjects)
        workspace.loadSystemObjects();
}

void ConnectionWorkspace::loadSystemObjects()
{
    // Takes its ticket from the same task as the full load, so a refresh or a change of database
    // supersedes this run as well.
    const KeptTask::Ticket ticket = m_loadTask.start();
    QMetaObject::invokeMethod(
        this, [this, ticket, database = m_selectedDatabase] { runSystemObjectsLoad(QPointer(this), ticket, database); },
        Qt::QueuedConnection);
}

// Adds the system schemas' objects to the catalog shown. Failures leave the catalog as it is,
// without a message; the phase never changes.
QCoro::Task<> ConnectionWorkspace::runSystemObjectsLoad(QPointer<ConnectionWorkspace> self, KeptTask::Ticket ticket,
                                                        QString database)
{
    if (!self || !self->m_loadTask.isCurrent(ticket))
        co_return;
    try {
        const ConnectionProvider provider = self->m_provider;
        const std::shared_ptr<DatabaseConnection> connection = co_await provider(database);
        // This run extends the catalog on show instead of building one, so it also ends when there
        // is none.
        if (!self || !self->isCurrentLoad(ticket, database) || !self->m_catalog)
            co_return;
        // The additions go into a copy that replaces the catalog in one step: a failure on the way
        // leaves the shown one untouched, and views do not see it half filled.
        DatabaseCatalog catalog = *self->m_catalog;
        QStringList names;
        for (const SchemaInfo &schema : std::as_const(catalog.schemas)) {
            if (schema.isSystem)
                names.push_back(schema.name);
        }
        const QList<QList<DatabaseObject>> objects = co_await connection->listObjectsOfSchemas(names);
        if (!self || !self->isCurrentLoad(ticket, database))
            co_return;
        for (qsizetype i = 0; i < names.size() && i < objects.size(); ++i)
            catalog.objectsBySchema.insert(names[i], objects[i]);
        // The flag goes into the cache together with the objects, so a later cache hit with the
        // switch on starts no further load.
        catalog.includesSystemObjects = true;
        self->m_loadTask.finish(ticket);
        self->m_cache.store(catalog, database);
        self->setCatalog(std::move(catalog));
    } catch (...) {
        // The shown catalog still says that it lacks system objects, so turning the switch off and
        // on again makes another attempt.
        if (self)
            self->m_loadTask.finish(ticket);
    }
}

// --- Tabs and stores

void ConnectionWorkspace::setTabs(TabStrip tabs)
{
    update(m_tabs, std::move(tabs), &ConnectionWorkspace::tabsChanged);
}

bool ConnectionWorkspace::mutateTabs(const std::function<void(TabStrip &)> &mutation)
{
    // The change is made on a copy so that it can still be given up. Callers must check the
    // result: after false the strip is as before, and an id set by the mutation names no tab.
    TabStrip next = m_tabs;
    // With A active, opening B gives a copy where B is active and A still present, so A's inputs
    // are taken, and a refusal ends the change. Closing A gives a copy without A, and A is not
    // asked.
    mutation(next);
    // The views of a tab left open go; what they hold typed is staged first, or the tab stays
    // active and nothing changes. A tab that closes took its inputs before (TabCloseGuard).
    if (const std::optional<QUuid> leaving = m_tabs.activeTabID();
        leaving && next.activeTabID() != leaving && next.tab(*leaving) && takeOpenInputs(*leaving))
        return false;
    m_tabs = std::move(next);
    Q_EMIT tabsChanged();
    Q_EMIT changed();
    return true;
}

std::optional<QString> ConnectionWorkspace::takeOpenInputs(const QUuid &tabID)
{
    // A returned text is a refusal and tells why; nullopt means that the inputs were taken or that
    // the tab has no table or SQL store. Structure stores are not asked here.
    if (TableTabStore *store = m_tableStores.value(tabID)) {
        if (std::optional<QString> refusal = store->takeOpenInputs())
            return refusal;
    }
    // Looked up again: staging may have changed the stores.
    if (SQLEditorStore *store = m_sqlStores.value(tabID))
        return store->takeOpenInputs();
    return std::nullopt;
}

std::optional<QString> ConnectionWorkspace::takeOpenInputs()
{
    // The ids are collected first because taking a tab's inputs may change the strip. The first
    // refusal ends the walk; inputs taken from the tabs before it stay taken.
    QList<QUuid> ids;
    for (const WorkspaceTab &tab : m_tabs.tabs())
        ids.append(tab.id);
    for (const QUuid &id : std::as_const(ids)) {
        if (std::optional<QString> refusal = takeOpenInputs(id))
            return refusal;
    }
    return std::nullopt;
}

HistoryRecorder ConnectionWorkspace::historyRecorder()
{
    // Handed to the stores made here. The guarded pointer turns a call that comes after the
    // workspace has gone into nothing.
    return [self = QPointer(this)](QueryHistoryEntry entry) {
        if (self)
            self->recordHistory(std::move(entry));
    };
}

// --- History

void ConnectionWorkspace::recordHistory(QueryHistoryEntry entry)
{
    // The file gets the entry as it is; the store caps its text there.
    if (m_historyStore)
        m_historyStore->append(entry);
    // Newest first, so the cut removes the oldest: with a limit of 2, recording c into [b, a]
    // gives [c, b, a] and then [c, b]. The max() keeps a negative limit from reaching resize,
    // which needs a size of at least 0.
    m_history.prepend(std::move(entry));
    if (m_history.size() > m_historyLimit)
        m_history.resize(std::max<qint64>(0, m_historyLimit));
    Q_EMIT historyChanged();
    Q_EMIT changed();
}

void ConnectionWorkspace::loadHistory()
{
    // The load is requested here, while the store is known to exist, and only its task is passed
    // on. Without a store the history begins empty.
    if (m_historyStore)
        mergeLoadedHistory(QPointer(this), m_historyStore->load());
}

// The load was handed to the store before this began: the store need not outlive it, since
// destroying the store finishes the work already handed to it.
QCoro::Task<> ConnectionWorkspace::mergeLoadedHistory(QPointer<ConnectionWorkspace> self,
                                                      QCoro::Task<QList<QueryHistoryEntry>> load)
{
    const QList<QueryHistoryEntry> loaded = co_await std::move(load);
    if (!self)
        co_return;
    // Entries recorded while the file was being read are already in m_history, so the file's list
    // is merged into it and does not replace it.
    self->update(self->m_history, mergeHistory(self->m_history, loaded, self->m_historyLimit),
                 &ConnectionWorkspace::historyChanged);
}

// Recorded entries come first, then the loaded ones whose id is not among them, since an entry
// written to the file during this run can come back from it. Recorded [c, b] and loaded [b, a]
// give [c, b, a] with a limit of 3, and [c, b] with a limit of 2.
QList<QueryHistoryEntry> ConnectionWorkspace::mergeHistory(const QList<QueryHistoryEntry> &recorded,
                                                           const QList<QueryHistoryEntry> &loaded, qint64 limit)
{
    QSet<QUuid> recordedIDs;
    for (const QueryHistoryEntry &entry : recorded)
        recordedIDs.insert(entry.id);
    QList<QueryHistoryEntry> merged = recorded;
    for (const QueryHistoryEntry &entry : loaded) {
        if (!recordedIDs.contains(entry.id))
            merged.append(entry);
    }
    if (merged.size() > limit)
        merged.resize(std::max<qint64>(0, limit));
    return merged;
}

// --- Session

ConnectionSessionState ConnectionWorkspace::sessionState() const
{
    // The strip gives the tabs and their order, the stores add what only they know. A tab without
    // a store is saved without browse state or bindings. SQL text is not part of the state;
    // restoreSession gets it separately in its buffers.
    ConnectionSessionState state{.activeTabID = m_tabs.activeTabID()};
    for (const WorkspaceTab &tab : m_tabs.tabs()) {
        SessionTabState saved{.id = tab.id, .database = tab.database, .title = tab.title};
        if (tab.color)
            saved.color = rawValue(*tab.color);
        switch (tab.kind.which()) {
        case WorkspaceTab::Kind::Case::Table: {
            const TableIdentifier table = *tab.kind.tableIdentifier();
            saved.kind = SessionTabState::Kind::table(table.schema, table.name);
            if (const TableTabStore *store = m_tableStores.value(tab.id))
                saved.table = store->browseSessionState();
            break;
        }
        case WorkspaceTab::Kind::Case::Sql:
            saved.kind = SessionTabState::Kind::sql();
            if (const SQLEditorStore *store = m_sqlStores.value(tab.id)) {
                saved.boundFilePath = store->boundFileURL();
                saved.boundDefinitionName = store->boundDefinitionName();
            }
            break;
        case WorkspaceTab::Kind::Case::NewTable:
            saved.kind = SessionTabState::Kind::newTable(tab.kind.schema());
            break;
        }
        state.tabs.append(std::move(saved));
    }
    return state;
}

void ConnectionWorkspace::restoreSession(const ConnectionSessionState &state, const SessionBuffers &sqlBuffers)
{
    // Only an empty strip is filled, so tabs already open are not replaced. The work takes two
    // passes: the strip first, then the stores, because the ensure methods look each tab up in the
    // strip.
    if (!m_tabs.tabs().isEmpty())
        return;
    QList<SessionTabState> saved;
    QList<WorkspaceTab> tabs;
    QSet<QUuid> ids;
    // The cut comes before the check for repeated ids, so repeats use up places: with a limit of
    // 3, the list A, A, B, C restores A and B.
    for (const SessionTabState &tab : state.tabs.mid(0, restoredTabLimit)) {
        // A hand-edited file may repeat an id; the strip holds each tab once.
        if (ids.contains(tab.id))
            continue;
        ids.insert(tab.id);
        WorkspaceTab restored{.id = tab.id, .database = tab.database, .title = tab.title};
        switch (tab.kind.which()) {
        case SessionTabState::Kind::Case::Table:
            restored.kind = WorkspaceTab::Kind::table(TableIdentifier{tab.kind.schema(), tab.kind.name()});
            break;
        case SessionTabState::Kind::Case::Sql:
            restored.kind = WorkspaceTab::Kind::sql();
            break;
        case SessionTabState::Kind::Case::NewTable:
            restored.kind = WorkspaceTab::Kind::newTable(tab.kind.schema());
            break;
        }
        if (tab.color)
            restored.color = tabColorFromRawValue(*tab.color);
        tabs.append(std::move(restored));
        // Kept in step with `tabs`, so the second pass makes stores only for entries that were put
        // into the strip.
        saved.append(tab);
    }
    // The strip is empty, so there is no tab to leave and no inputs to take. All tabs come in with
    // one change and are announced together.
    mutateTabs([&](TabStrip &strip) { strip.restore(std::move(tabs), state.activeTabID); });

    for (const SessionTabState &tab : std::as_const(saved)) {
        switch (tab.kind.which()) {
        case SessionTabState::Kind::Case::Table:
            if (TableTabStore *store = ensureTableStore(tab.id); store && tab.table)
                store->restoreBrowseState(*tab.table);
            break;
        case SessionTabState::Kind::Case::NewTable:
            ensureStructureStore(tab.id);
            break;
        case SessionTabState::Kind::Case::Sql:
            if (SQLEditorStore *store = ensureSQLStore(tab.id)) {
                // value() gives an empty text both for an empty buffer and for a tab without one;
                // the contains() test below tells them apart, so a tab the user emptied is not
                // filled again from its file. A buffer that was read wins over the file, since it
                // may hold edits not saved there.
                QString text = sqlBuffers.texts.value(tab.id);
                std::optional<QString> boundFile = tab.boundFilePath;
                if (const auto unreadable = sqlBuffers.unreadable.constFind(tab.id);
                    unreadable != sqlBuffers.unreadable.cend()) {
                    // The tab cannot show the text it held. Bound to a file, it shows the file,
                    // which is its saved text; when that cannot be read either, it is no longer
                    // bound: a save must never write over a file whose text the user has not
                    // seen in the tab.
                    QString outcome;
                    if (boundFile) {
                        if (const auto saved = sqlBuffers.boundFileTexts.constFind(tab.id);
                            saved != sqlBuffers.boundFileTexts.cend()) {
                            text = *saved;
                            outcome = QStringLiteral("The tab shows its file \"%1\" as it was last saved.")
                                          .arg(QDir::toNativeSeparators(*boundFile));
                        } else {
                            outcome = QStringLiteral("The tab is no longer bound to its file.");
                            if (const QString why = sqlBuffers.unreadableBoundFiles.value(tab.id); !why.isEmpty())
                                outcome += QLatin1Char(' ') + why + QLatin1Char('.');
                            boundFile.reset();
                        }
                    }
                    store->noteUnreadableBuffer(*unreadable, outcome);
                } else if (boundFile && !sqlBuffers.texts.contains(tab.id)) {
                    // No buffer (the program ended before its first write): the file is the
                    // tab's text; one that cannot be read leaves the tab unbound, so a save
                    // never writes over it.
                    if (const auto saved = sqlBuffers.boundFileTexts.constFind(tab.id);
                        saved != sqlBuffers.boundFileTexts.cend())
                        text = *saved;
                    else
                        boundFile.reset();
                }
                store->setText(text);
                try {
                    if (boundFile)
                        store->bindFile(*boundFile);
                } catch (const FileSystemError &) {
                    // A stored binding that cannot name a file (it holds NUL) is dropped; the
                    // tab keeps its text.
                }
                if (tab.boundDefinitionName)
                    store->bindDefinition(*tab.boundDefinitionName);
            }
            break;
        }
    }
}

template <typename Store>
Store *ConnectionWorkspace::keepStore(QHash<QUuid, Store *> &stores, const QUuid &tabID, Store *store,
                                      void (ConnectionWorkspace::*signal)())
{
    // Inserted before the signals, so a listener already finds the store under its tab's id.
    stores.insert(tabID, store);
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
    return store;
}

template <typename Store>
void ConnectionWorkspace::dropStore(QHash<QUuid, Store *> &stores, const QUuid &tabID,
                                    void (ConnectionWorkspace::*signal)())
{
    // Taken out of the hash first: whatever the teardown or the signals set off no longer finds
    // the store, and a second call for the same tab ends at the null check.
    Store *store = stores.take(tabID);
    if (!store)
        return;
    store->teardown();
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
    // Later, because the close may come from one of the store's own signals.
    store->deleteLater();
}

TableTabStore *ConnectionWorkspace::ensureTableStore(const QUuid &tabID)
{
    // A store is made once per tab; further calls return the same one. For an unknown tab or one
    // of another kind the result is nullptr, which didRenameTable and reopenLastClosedTab rely on
    // when they pass a tab of unknown kind.
    if (TableTabStore *store = m_tableStores.value(tabID))
        return store;
    const std::optional<WorkspaceTab> tab = m_tabs.tab(tabID);
    const std::optional<TableIdentifier> table = tab ? tab->kind.tableIdentifier() : std::nullopt;
    if (!table)
        return nullptr;
    const AppPreferences settings = preferences();
    // The store gets the tab's own database, not the selected one: tabs stay open when another
    // database is selected, and the two may then differ. The workspace becomes the parent and owns
    // the store.
    auto *store = new TableTabStore(*table, tab->database, m_dialect, m_provider, settings.gridPageSize,
                                    settings.exactCountThreshold, historyRecorder(), this);
    return keepStore(m_tableStores, tabID, store, &ConnectionWorkspace::tableStoresChanged);
}

SQLEditorStore *ConnectionWorkspace::ensureSQLStore(const QUuid &tabID)
{
    if (SQLEditorStore *store = m_sqlStores.value(tabID))
        return store;
    const std::optional<WorkspaceTab> tab = m_tabs.tab(tabID);
    if (!tab || tab->kind.which() != WorkspaceTab::Kind::Case::Sql)
        return nullptr;
    const AppPreferences settings = preferences();
    auto *store = new SQLEditorStore(tab->database, m_dialect, m_provider, SQLEditorStore::defaultSplitDebounce,
                                     settings.resultRowCap, SQLEditorStore::defaultResultSetLimit,
                                     SQLEditorStore::defaultMessageLimit,
                                     std::chrono::seconds(settings.transactionTimeoutSeconds),
                                     SQLEditorStore::defaultTransactionWarningLead, historyRecorder(), this);
    // The file is named after the tab's id, so a tab restored or reopened under the same id uses
    // the same file. Without a directory the store is given no buffer file.
    if (m_sqlBufferDirectory)
        store->setBufferFile(*m_sqlBufferDirectory + QLatin1Char('/') + bufferFileName(tabID));
    return keepStore(m_sqlStores, tabID, store, &ConnectionWorkspace::sqlStoresChanged);
}

StructureEditorStore *ConnectionWorkspace::ensureStructureStore(const QUuid &tabID)
{
    // A table tab can have a structure store beside its table store; both are kept under the same
    // tab id, each in its own hash.
    if (StructureEditorStore *store = m_structureStores.value(tabID))
        return store;
    const std::optional<WorkspaceTab> tab = m_tabs.tab(tabID);
    if (!tab)
        return nullptr;
    StructureEditorStore *store = nullptr;
    switch (tab->kind.which()) {
    case WorkspaceTab::Kind::Case::Table:
        store = new StructureEditorStore(*tab->kind.tableIdentifier(), tab->database, m_dialect, m_provider,
                                         historyRecorder(), this);
        break;
    case WorkspaceTab::Kind::Case::NewTable:
        // Ownership is released from the returned smart pointer and passes to the workspace with
        // setParent, which the constructor call for an existing table does through its last
        // argument.
        store = StructureEditorStore::createInSchema(tab->kind.schema(), tab->database, m_dialect, m_provider,
                                                     historyRecorder())
                    .release();
        store->setParent(this);
        break;
    case WorkspaceTab::Kind::Case::Sql:
        return nullptr;
    }
    // The store is the workspace's child: while it can call, the workspace is there.
    store->onPersisted = [this, tabID, createdTable = store->isCreateMode()](const TableDraft &ran) {
        // createdTable was noted when the store was made, so it tells how the tab began, whatever
        // mode the store is in by the time it calls.
        didPersistStructure(tabID, ran, createdTable);
    };
    return keepStore(m_structureStores, tabID, store, &ConnectionWorkspace::structureStoresChanged);
}

void ConnectionWorkspace::openTable(const TableIdentifier &table, const std::optional<QString> &database,
                                    const std::optional<QList<FilterPredicate>> &predicates)
{
    QUuid tabID;
    // The tab belongs to the given database, or to the selected one when none is given. On a
    // refusal nothing is created and no filter is set.
    if (!mutateTabs([&](TabStrip &tabs) { tabID = tabs.openTable(table, database.value_or(m_selectedDatabase)); }))
        return;
    // An already open tab gives back the store it has, so predicates passed here are set on that
    // store; without predicates its filters are not touched.
    TableTabStore *store = ensureTableStore(tabID);
    if (predicates && store)
        store->setPredicates(*predicates, std::nullopt);
}

QUuid ConnectionWorkspace::openSQLTab()
{
    QUuid tabID;
    // A null id tells callers that the change was refused; looking it up in m_sqlStores finds
    // nothing, so openSQLScript and insertSQL then write no text.
    if (!mutateTabs([&](TabStrip &tabs) { tabID = tabs.openSQLTab(m_selectedDatabase); }))
        return {};
    ensureSQLStore(tabID);
    return tabID;
}

QUuid ConnectionWorkspace::openSQLScript(const QString &schema)
{
    const QUuid tabID = openSQLTab();
    // The schema's name is quoted by the dialect, so one with capitals or spaces stays a single
    // identifier. The blank line leaves room for the user's own statements below.
    if (SQLEditorStore *store = m_sqlStores.value(tabID))
        store->setText(QStringLiteral("SET search_path TO ") + m_dialect->quoteIdentifier(schema)
                       + QStringLiteral(";\n\n"));
    return tabID;
}

void ConnectionWorkspace::insertSQL(const QString &sql)
{
    const std::optional<QUuid> active = m_tabs.activeTabID();
    // Appends to the active tab if it has an SQL store: "SELECT 1;" followed by "SELECT 2;" gives
    // two lines, while an empty tab gets the text without a leading break. Otherwise a new tab
    // takes it.
    if (SQLEditorStore *store = active ? m_sqlStores.value(*active) : nullptr) {
        store->setText(store->text().isEmpty() ? sql : store->text() + QLatin1Char('\n') + sql);
        return;
    }
    if (SQLEditorStore *store = m_sqlStores.value(openSQLTab()))
        store->setText(sql);
}

QUuid ConnectionWorkspace::openSQLFile(const QString &path, const QString &contents)
{
    QUuid tabID;
    // Opening and naming are one mutation, so they are announced together and a refusal leaves
    // neither. The path /work/report.sql gives the title report.sql.
    if (!mutateTabs([&](TabStrip &tabs) {
            tabID = tabs.openSQLTab(m_selectedDatabase);
            tabs.retitle(tabID, QFileInfo(path).fileName());
        }))
        return {};
    if (SQLEditorStore *store = ensureSQLStore(tabID)) {
        // A FileSystemError from bindFile goes on to the caller; by then the tab is open and holds
        // the text.
        store->setText(contents);
        store->bindFile(path);
    }
    return tabID;
}

QUuid ConnectionWorkspace::openNewTable(const QString &schema)
{
    QUuid tabID;
    if (!mutateTabs([&](TabStrip &tabs) { tabID = tabs.openNewTable(schema, m_selectedDatabase); }))
        return {};
    ensureStructureStore(tabID);
    return tabID;
}

void ConnectionWorkspace::didCreateTable(const QUuid &tabID, const TableIdentifier &table)
{
    // The database is read before closeTab takes the tab out of the strip. It may differ from the
    // selected one, which serves only when the tab is already gone.
    const std::optional<WorkspaceTab> tab = m_tabs.tab(tabID);
    const QString database = tab ? tab->database : m_selectedDatabase;
    closeTab(tabID);
    load(true);
    openTable(table, database);
}

void ConnectionWorkspace::didRenameTable(const QUuid &tabID, const TableIdentifier &table)
{
    // A rename takes the path of a new table: the tab under the old name closes and one under the
    // new name opens. The active tab is then switched to its structure, provided it is a table
    // tab.
    didCreateTable(tabID, table);
    if (const std::optional<QUuid> active = m_tabs.activeTabID()) {
        if (TableTabStore *store = ensureTableStore(*active))
            store->setShowsStructure(true);
    }
}

void ConnectionWorkspace::didPersistStructure(const QUuid &tabID, const TableDraft &ran, bool createdTable)
{
    // Named as the draft that ran: edits made while it ran do not rename what was persisted.
    if (createdTable) {
        didCreateTable(tabID, ran.identifier());
    } else if (ran.isRenamed()) {
        didRenameTable(tabID, ran.identifier());
    } else {
        // Same table, same name: the tab stays open, the catalog is read again, and the tab's
        // table store, if there is one, refreshes to match the changed structure.
        load(true);
        if (TableTabStore *store = m_tableStores.value(tabID))
            store->refresh();
    }
}

void ConnectionWorkspace::retitleTab(const QUuid &tabID, const QString &title)
{
    mutateTabs([&](TabStrip &tabs) { tabs.retitle(tabID, title); });
}

void ConnectionWorkspace::closeTab(const QUuid &tabID)
{
    // Noted first, because the steps below depend on it: for an id no longer in the strip, stores
    // still held are dropped, but no text is kept and the strip does not change.
    const bool isOpen = m_tabs.tab(tabID).has_value();
    // The store deletes its buffer file: the text goes with the tab onto the reopen stack.
    if (const SQLEditorStore *store = m_sqlStores.value(tabID); store && isOpen)
        m_closedSQLTexts.insert(tabID, store->text());
    // Ends a definition load still running for this tab before its store goes. The three dropStore
    // calls need no look at the tab's kind, since a hash without an entry for it is left alone.
    m_definitionLoadTasks.erase(tabID);
    dropStore(m_tableStores, tabID, &ConnectionWorkspace::tableStoresChanged);
    dropStore(m_sqlStores, tabID, &ConnectionWorkspace::sqlStoresChanged);
    dropStore(m_structureStores, tabID, &ConnectionWorkspace::structureStoresChanged);
    // Closing the active tab is not refused here, because mutateTabs does not ask a tab that its
    // mutation removes.
    if (isOpen)
        mutateTabs([&](TabStrip &tabs) { tabs.close(tabID); });
    // Texts of tabs the stack no longer holds go with them.
    QSet<QUuid> kept;
    for (const WorkspaceTab &closed : m_tabs.recentlyClosed())
        kept.insert(closed.id);
    m_closedSQLTexts.removeIf([&](const auto &entry) { return !kept.contains(entry.key()); });
}

void ConnectionWorkspace::closeActiveTab()
{
    if (const std::optional<QUuid> active = m_tabs.activeTabID())
        closeTab(*active);
}

std::optional<QUuid> ConnectionWorkspace::reopenLastClosedTab()
{
    if (m_tabs.recentlyClosed().isEmpty())
        return std::nullopt;
    std::optional<QUuid> tabID;
    // The tab comes back with the id it had, which is the key its text was kept under in
    // m_closedSQLTexts.
    if (!mutateTabs([&](TabStrip &tabs) { tabID = tabs.reopenLastClosed(); }))
        return std::nullopt;
    // Can be called without a look at the kind, as can ensureSQLStore below: each returns nullptr
    // for a tab that is not its own.
    ensureTableStore(*tabID);
    const QString text = m_closedSQLTexts.take(*tabID); // empty for a tab that kept none
    // Its buffer went with the close: the text is written again at once, not after the delay.
    if (SQLEditorStore *store = ensureSQLStore(*tabID); store && !text.isEmpty()) {
        store->setText(text);
        store->saveBufferNow();
    }
    // The kind is checked here because ensureStructureStore would also make an editor for a plain
    // table tab.
    if (m_tabs.tab(*tabID)->kind.which() == WorkspaceTab::Kind::Case::NewTable)
        ensureStructureStore(*tabID);
    return tabID;
}

void ConnectionWorkspace::teardown()
{
    // Loads are cancelled first, so none writes into a store that is being torn down. The stores
    // stay in their hashes and remain the workspace's children.
    m_loadTask.cancel();
    m_definitionLoadTasks.clear();
    for (TableTabStore *store : std::as_const(m_tableStores))
        store->teardown();
    for (SQLEditorStore *store : std::as_const(m_sqlStores))
        store->teardown();
    for (StructureEditorStore *store : std::as_const(m_structureStores))
        store->teardown();
}

// --- Actions on catalog objects

void ConnectionWorkspace::openObject(const DatabaseObject &object)
{
    // Tables and both kinds of view open as rows in a table tab, a function as text in an SQL tab;
    // a sequence opens nothing.
    switch (object.kind) {
    case DatabaseObjectKind::Table:
    case DatabaseObjectKind::View:
    case DatabaseObjectKind::MaterializedView:
        openTable(TableIdentifier{object.schema, object.name});
        break;
    case DatabaseObjectKind::Function:
        openDefinition(object);
        break;
    case DatabaseObjectKind::Sequence:
        break;
    }
}

void ConnectionWorkspace::openDefinition(const DatabaseObject &object)
{
    QUuid tabID;
    // The tab opens at once with a placeholder comment, which runDefinitionLoad later replaces
    // with the definition or with the error.
    if (!mutateTabs([&](TabStrip &tabs) {
            tabID = tabs.openSQLTab(m_selectedDatabase);
            tabs.retitle(tabID, object.name);
        }))
        return;
    SQLEditorStore *store = ensureSQLStore(tabID);
    if (!store)
        return;
    // Names come from the server: on one line, so none can end the comment.
    store->setText(QStringLiteral("-- Loading definition of ") + lineBreaksAsSpaces(object.schema) + QLatin1Char('.')
                   + lineBreaksAsSpaces(object.name) + QStringLiteral("\u2026"));
    // Each tab has a task of its own, so definitions load side by side and closing one tab ends
    // only its own load.
    const KeptTask::Ticket ticket = m_definitionLoadTasks[tabID].start();
    QMetaObject::invokeMethod(
        this,
        [this, store = QPointer(store), ticket, tabID, object, database = m_selectedDatabase] {
            // The run gets its own copies of the dialect and the provider, so it needs the
            // workspace only at its end, to take its task out of the map.
            runDefinitionLoad(QPointer(this), store, ticket, tabID, object, m_dialect, m_provider, database);
        },
        Qt::QueuedConnection);
}

// The run goes through the ticket after every suspension: closing the tab, a teardown or the
// workspace's end cancel it, and then nothing it receives is written anywhere.
QCoro::Task<> ConnectionWorkspace::runDefinitionLoad(QPointer<ConnectionWorkspace> self, QPointer<SQLEditorStore> store,
                                                     KeptTask::Ticket ticket, QUuid tabID, DatabaseObject object,
                                                     std::shared_ptr<const SQLDialect> dialect,
                                                     ConnectionProvider provider, QString database)
{
    if (!store || ticket.stopRequested())
        co_return;
    const TableIdentifier name{object.schema, object.name};
    // Joined without quoting, so schema public and function total give public.total. It becomes
    // the tab's binding for views and functions only; for the other kinds boundName stays unset.
    const QString definitionName = object.schema + QLatin1Char('.') + object.name;
    QString text;
    std::optional<QString> boundName;
    try {
        const std::shared_ptr<DatabaseConnection> connection = co_await provider(database);
        if (ticket.stopRequested())
            co_return;
        switch (object.kind) {
        case DatabaseObjectKind::View: {
            // The connection returns only the view's body; ObjectDDL puts the statement around it,
            // so the tab holds something that can be run to change the view.
            const QString body = co_await connection->viewDefinition(name);
            text = ObjectDDL::createOrReplaceView(name, body, *dialect);
            boundName = definitionName;
            break;
        }
        case DatabaseObjectKind::MaterializedView: {
            const QString body = co_await connection->viewDefinition(name);
            text = QStringLiteral("-- Materialized views cannot be replaced in place; drop and\n"
                                  "-- recreate to change the definition.\n"
                                  "CREATE MATERIALIZED VIEW ")
                   + dialect->qualifiedName(name) + QStringLiteral(" AS\n") + body;
            break;
        }
        case DatabaseObjectKind::Function:
            text = co_await connection->functionDefinition(object);
            boundName = definitionName;
            break;
        case DatabaseObjectKind::Table:
        case DatabaseObjectKind::Sequence:
            text = QStringLiteral("-- ") + lineBreaksAsSpaces(object.name)
                   + QStringLiteral(" has no editable definition");
            break;
        }
    } catch (...) {
        // The error is put on one line, so the whole of it stays inside the SQL comment. boundName
        // is set only after a definition has been read, so a tab showing an error is not bound by
        // this run.
        text = QStringLiteral("-- could not load definition: ")
               + lineBreaksAsSpaces(errorDescription(std::current_exception()));
    }
    // The reads inside the switch suspend as well, and a failed one arrives here too; the tab may
    // have closed during either.
    if (ticket.stopRequested())
        co_return;
    if (store) {
        store->setText(text);
        if (boundName)
            store->bindDefinition(*boundName);
    }
    if (self) {
        const auto entry = self->m_definitionLoadTasks.find(tabID);
        // Taken out only when the entry still belongs to this ticket; a newer load started for the
        // same tab keeps its task.
        if (entry != self->m_definitionLoadTasks.end() && entry->second.isCurrent(ticket))
            self->m_definitionLoadTasks.erase(entry);
    }
}

QUuid ConnectionWorkspace::openTemplateTab(const QString &title, const QString &text)
{
    QUuid tabID;
    if (!mutateTabs([&](TabStrip &tabs) {
            tabID = tabs.openSQLTab(m_selectedDatabase);
            tabs.retitle(tabID, title);
        }))
        return {};
    if (SQLEditorStore *store = ensureSQLStore(tabID))
        store->setText(text);
    return tabID;
}

QUuid ConnectionWorkspace::openNewViewTab(const QString &schema)
{
    // The two parts are quoted one by one, so a dot inside the schema's name stays part of that
    // name.
    const QString name = m_dialect->quoteIdentifier(schema) + QLatin1Char('.')
                         + m_dialect->quoteIdentifier(QStringLiteral("my_view"));
    return openTemplateTab(QStringLiteral("New View"),
                           QStringLiteral("CREATE VIEW ") + name + QStringLiteral(" AS\nSELECT 1;\n"));
}

QUuid ConnectionWorkspace::openNewFunctionTab(const QString &schema)
{
    const QString name = m_dialect->quoteIdentifier(schema) + QLatin1Char('.')
                         + m_dialect->quoteIdentifier(QStringLiteral("my_function"));
    return openTemplateTab(QStringLiteral("New Function"),
                           QStringLiteral("CREATE FUNCTION ") + name
                               + QStringLiteral("()\nRETURNS integer\nLANGUAGE sql\nAS $$ SELECT 1 $$;"));
}

std::optional<DatabaseObjectKind> ConnectionWorkspace::objectKind(const QString &schema, const QString &name) const
{
    if (!m_catalog)
        return std::nullopt;
    // Names are compared exactly and the first match wins, so when a table and a function share a
    // name, the catalog's order decides which kind is returned.
    for (const DatabaseObject &object : m_catalog->objects(schema)) {
        if (object.name == name)
            return object.kind;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConnectionWorkspace::runObjectStatement(ConnectionProvider provider,
                                                                            QString database, QString statement)
{
    // A failure to connect and a failed statement both come back as text; nullopt means that the
    // statement ran. No member is used, so the workspace may go while this waits.
    try {
        const std::shared_ptr<DatabaseConnection> connection = co_await provider(std::move(database));
        co_await connection->execute(std::move(statement));
    } catch (...) {
        co_return errorDescription(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConnectionWorkspace::dropObject(DatabaseObject object)
{
    // Built before `object` is moved into the call. Statement, provider and database are all fixed
    // here, so selecting another database while the drop waits does not change where it runs.
    QString statement = ObjectDDL::dropStatement(object, *m_dialect);
    return runDrop(QPointer(this), m_provider, std::move(object), std::move(statement), m_selectedDatabase);
}

QCoro::Task<std::optional<QString>> ConnectionWorkspace::runDrop(QPointer<ConnectionWorkspace> self,
                                                                 ConnectionProvider provider, DatabaseObject object,
                                                                 QString statement, QString database)
{
    // The database is passed as a copy because closeTabs still needs it afterwards. After a
    // failure tabs and catalog stay as they are.
    const std::optional<QString> failure = co_await runObjectStatement(std::move(provider), database,
                                                                       std::move(statement));
    if (failure)
        co_return std::optional<QString>(failure);
    if (self) {
        // Only relations have table tabs; a function named like a table leaves that table's tab
        // (and its staged edits) alone. Tabs of the same name in other databases stay too.
        if (object.kind != DatabaseObjectKind::Function)
            self->closeTabs(TableIdentifier{object.schema, object.name}, database);
        self->load(true);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConnectionWorkspace::truncateTable(TableIdentifier table)
{
    QString statement = ObjectDDL::truncateStatement(table, *m_dialect);
    return runTruncate(QPointer(this), m_provider, std::move(table), std::move(statement), m_selectedDatabase);
}

QCoro::Task<std::optional<QString>> ConnectionWorkspace::runTruncate(QPointer<ConnectionWorkspace> self,
                                                                     ConnectionProvider provider, TableIdentifier table,
                                                                     QString statement, QString database)
{
    // Emptying a table leaves the catalog's objects as they are, so unlike runDrop this reads no
    // catalog again and only refreshes the tabs that show the table.
    const std::optional<QString> failure = co_await runObjectStatement(std::move(provider), database,
                                                                       std::move(statement));
    if (failure)
        co_return std::optional<QString>(failure);
    // The tabs of the database that was emptied, even when another one was selected meanwhile.
    if (self)
        self->refreshTableTabs(table, database);
    co_return std::nullopt;
}

void ConnectionWorkspace::didImport(const TableIdentifier &table, bool createdTable)
{
    // Only a new table changes the catalog; the rows shown in open tabs are read again in both
    // cases.
    if (createdTable)
        load(true);
    refreshTableTabs(table, m_selectedDatabase);
}

void ConnectionWorkspace::closeTabs(const TableIdentifier &table, const QString &database)
{
    // Collected first, because closeTab changes the strip being walked. A tab without a table
    // identifier does not match, since an empty optional is unequal to any table.
    QList<QUuid> closing;
    for (const WorkspaceTab &tab : m_tabs.tabs()) {
        if (tab.database == database && tab.kind.tableIdentifier() == table)
            closing.append(tab.id);
    }
    for (const QUuid &tabID : std::as_const(closing))
        closeTab(tabID);
}

void ConnectionWorkspace::refreshTableTabs(const TableIdentifier &table, const QString &database)
{
    // Collected first: a refresh may ask the user, and the answer may change the stores.
    QList<QPointer<TableTabStore>> refreshing;
    for (auto entry = m_tableStores.cbegin(); entry != m_tableStores.cend(); ++entry) {
        // The store knows its table but the database is taken from the tab, so both are compared:
        // a table of the same name open from another database is not refreshed.
        const std::optional<WorkspaceTab> tab = m_tabs.tab(entry.key());
        if (entry.value()->table() == table && tab && tab->database == database)
            refreshing.append(entry.value());
    }
    for (const QPointer<TableTabStore> &store : std::as_const(refreshing)) {
        if (store)
            store->refresh();
    }
}

} // namespace pelidor
