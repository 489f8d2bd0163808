#include "core/workspace/ConnectionsManager.h"

#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/persistence/SecretsChange.h"
#include "core/util/CancellationError.h"
#include "core/util/FileSystemError.h"
#include "core/util/ThreadContext.h"
#include "core/workspace/ConnectionSupplier.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/SQLEditorStore.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <iterator>
#include <utility>

namespace pelidor {

// Coroutines of the manager take a weak pointer to it before their first suspension and go
// through it after every one; the stores and the driver they use are held by the coroutine
// itself, so they outlive a manager destroyed meanwhile.

namespace {

using Event = ConnectionStateMachine::Event;
using Effect = ConnectionStateMachine::Effect;

DBError networkError(const QString &message)
{
    return DBError(DBError::Stage::Network, message);
}

const QString managerGone = QStringLiteral("connection manager is gone");

// Closes a connection in the background.
void closeDetached(std::shared_ptr<DatabaseConnection> connection)
{
    [](std::shared_ptr<DatabaseConnection> connection) -> QCoro::Task<> {
        co_await connection->close();
    }(std::move(connection));
}

// The connection under a reference count of its own, which only the manager's entry and those it
// hands the connection to take part in. The connection's own thread also holds it for moments
// (its callbacks run holding a reference taken from a weak one), at any time; counted together,
// those would make an idle connection look in use, and the limit close another that is not
// idle for that.
std::shared_ptr<DatabaseConnection> handedOut(std::shared_ptr<DatabaseConnection> connection)
{
    DatabaseConnection *const target = connection.get();
    return {std::make_shared<std::shared_ptr<DatabaseConnection>>(std::move(connection)), target};
}

// The record and the secrets a connect of it sends, read together in one operation of the
// store: the secrets given (typed by the user, or those of the open connection), and the saved
// ones of the other kinds the connect uses.
QCoro::Task<std::optional<ConnectionsStore::StoredConnection>> toConnect(std::shared_ptr<ConnectionsStore> store,
                                                                         QUuid id, ConnectionSecrets given)
{
    const QList<SecretKind> givenKinds = SecretsChange::kindsIn(given);
    std::optional<ConnectionsStore::StoredConnection> stored =
        co_await store->storedConnection(id, ConnectionsStore::SecretsRead::ToConnect, givenKinds);
    if (stored) {
        for (const SecretKind kind : givenKinds)
            stored->secrets.*SecretsChange::field(kind) = given.*SecretsChange::field(kind);
    }
    co_return stored;
}

// The failure of a connect that went without saved secrets the keyring did not give tells that
// first, in the keyring's words, as the connection sheet does, or that the keyring no longer
// holds them: the server's refusal alone ("no password supplied") would read as a fault of the
// server.
std::exception_ptr connectFailure(const ConnectionsStore::StoredConnection &stored, std::exception_ptr failure)
{
    if (stored.unread.isEmpty() && stored.missing.isEmpty())
        return failure;
    if (stored.unread.isEmpty()) {
        const bool one = stored.missing.size() == 1;
        return std::make_exception_ptr(
            DBError(DBError::Stage::Persistence,
                    QStringLiteral("The keyring no longer holds its saved %1. Without %2 the connect failed: %3")
                        .arg(secretKindsInWords(stored.missing), one ? QStringLiteral("it") : QStringLiteral("them"),
                             errorDescription(failure))));
    }
    QString reason = stored.unreadReason;
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    // A record of an older file may have saved none.
    const QString without = stored.unreadKnown
                                ? QStringLiteral("Without its saved %1").arg(secretKindsInWords(stored.unread))
                                : QStringLiteral("Without any passwords it saved");
    return std::make_exception_ptr(
        DBError(DBError::Stage::Persistence,
                QStringLiteral("%1. %2 the connect failed: %3").arg(reason, without, errorDescription(failure))));
}

} // namespace

ConnectionsManager::ConnectionsManager(std::shared_ptr<const DatabaseDriver> driver,
                                       std::shared_ptr<ConnectionsStore> store, ConnectionTuning tuning,
                                       PreferencesProvider preferencesProvider, QObject *parent)
    : ObservableStore(parent)
    , m_driver(std::move(driver))
    , m_fallbackTuning(tuning)
    , m_preferencesProvider(std::move(preferencesProvider))
    , m_store(std::move(store))
{
    // A workspace shows the environment of the saved record as it is now.
    QObject::connect(this, &ConnectionsManager::savedConnectionChanged, this, [this](const QUuid &id) {
        ConnectionWorkspace *workspace = m_workspaces.value(id);
        const std::optional<ConnectionConfig> record = connection(id);
        if (workspace && record)
            workspace->setEnvironmentTag(record->environmentTag);
    });
    m_auxEvictionTimer.setSingleShot(true);
    m_auxEvictionTimer.setInterval(auxEvictionRetry);
    QObject::connect(&m_auxEvictionTimer, &QTimer::timeout, this, [this] { retryAuxEviction(); });
}

ConnectionsManager::~ConnectionsManager() = default;

ConnectionTuning ConnectionsManager::tuning() const
{
    return m_preferencesProvider ? m_preferencesProvider().tuning() : m_fallbackTuning;
}

std::optional<ConnectionConfig> ConnectionsManager::connection(const QUuid &id) const
{
    for (const ConnectionConfig &config : m_connections) {
        if (config.id == id)
            return config;
    }
    return std::nullopt;
}

void ConnectionsManager::setConnections(QList<ConnectionConfig> connections)
{
    if (assign(m_connections, std::move(connections)))
        Q_EMIT connectionsChanged();
}

// --- Saved connections

QCoro::Task<> ConnectionsManager::loadConnections()
{
    QPointer self(this);
    const auto store = m_store;
    QList<ConnectionConfig> connections = co_await store->connections();
    if (self)
        self->setConnections(std::move(connections));
}

QCoro::Task<> ConnectionsManager::save(ConnectionConfig config, SecretValues secretValues, QList<SecretKind> unread)
{
    QPointer self(this);
    const auto store = m_store;
    const QUuid id = config.id;

    if (m_live.contains(id) || m_connectTasks.contains(id)) {
        co_await disconnect(id);
        if (!self)
            throw CancellationError();
    }
    // The record and its secrets change together on the store's thread, where a connect reads
    // them together too; a record without SSH keeps no SSH secrets.
    ConnectionSecrets secrets = secretValues.connectionSecrets();
    if (!config.ssh) {
        secrets.sshPassword.reset();
        secrets.sshKeyPassphrase.reset();
    }
    co_await store->upsert(std::move(config), std::move(secrets), std::move(unread));
    QList<ConnectionConfig> saved = co_await store->connections();
    if (self) {
        self->setConnections(std::move(saved));
        Q_EMIT self->savedConnectionChanged(id);
    }
}

QCoro::Task<ConnectionsManager::StoredSecrets> ConnectionsManager::storedSecretValues(QUuid id)
{
    const auto store = m_store;
    const std::optional<ConnectionsStore::StoredConnection> stored = co_await store->storedConnection(id);
    if (!stored)
        co_return StoredSecrets{};
    co_return StoredSecrets{SecretValues{stored->secrets.dbPassword.value_or(QString()),
                                         stored->secrets.sshPassword.value_or(QString()),
                                         stored->secrets.sshKeyPassphrase.value_or(QString())},
                            stored->unread, stored->unreadReason, stored->unreadKnown, stored->missing};
}

QCoro::Task<SavedSecrets> ConnectionsManager::savedSecrets(QUuid id)
{
    const auto store = m_store;
    co_return co_await store->savedSecrets(id);
}

QCoro::Task<> ConnectionsManager::duplicate(QUuid id, UnreachableSecrets unreachable)
{
    QPointer self(this);
    const auto store = m_store;
    if (!co_await store->duplicate(id, unreachable))
        co_return;
    QList<ConnectionConfig> saved = co_await store->connections();
    if (self)
        self->setConnections(std::move(saved));
}

QCoro::Task<> ConnectionsManager::deleteConnection(QUuid id, UnreachableSecrets unreachable)
{
    QPointer self(this);
    const auto store = m_store;
    // A keyring that does not give the secrets refuses the delete before its sessions end, so a
    // refusal leaves the connection as it was, open transactions included.
    if (unreachable == UnreachableSecrets::Refuse) {
        co_await store->checkDeletable(id);
        if (!self)
            throw CancellationError();
    }
    co_await disconnect(id);
    if (!self)
        throw CancellationError();

    // The state and the workspace go only with the record: a delete that fails leaves the
    // connection as it was, its tabs included.
    co_await store->deleteConnection(id, unreachable);
    QList<ConnectionConfig> remaining = co_await store->connections();
    if (!self)
        co_return;
    if (self->m_machines.remove(id)) {
        Q_EMIT self->stateChanged(id);
        Q_EMIT self->changed();
    }
    self->tearDownWorkspace(id);
    self->setConnections(std::move(remaining));
}

QCoro::Task<> ConnectionsManager::setPinned(QUuid id, bool pinned)
{
    return update(id, [pinned](ConnectionConfig &config) { config.isPinned = pinned; });
}

QCoro::Task<> ConnectionsManager::update(QUuid id, std::function<void(ConnectionConfig &)> change)
{
    QPointer self(this);
    const auto store = m_store;
    if (!connection(id))
        co_return;
    // Changed as stored, not as listed here: a save under way on the store's thread has the
    // record of after it, which the change must not take back.
    co_await store->changeConnections([id, change = std::move(change)](QList<ConnectionConfig> &list) {
        const auto record = std::find_if(list.begin(), list.end(),
                                         [&](const ConnectionConfig &c) { return c.id == id; });
        if (record != list.end())
            change(*record);
    });
    QList<ConnectionConfig> saved = co_await store->connections();
    if (self) {
        self->setConnections(std::move(saved));
        Q_EMIT self->savedConnectionChanged(id);
    }
}

QCoro::Task<> ConnectionsManager::move(ConnectionSections::SectionID section, QSet<qint64> offsets, qint64 destination)
{
    QPointer self(this);
    const auto store = m_store;
    // Moved as stored, as update() changes a record.
    co_await store->changeConnections(
        [section, offsets = std::move(offsets), destination](QList<ConnectionConfig> &list) {
            list = ConnectionSections::applyingMove(list, section, offsets, destination);
        });
    QList<ConnectionConfig> moved = co_await store->connections();
    if (self)
        self->setConnections(std::move(moved));
}

void ConnectionsManager::tearDownWorkspace(const QUuid &id)
{
    ConnectionWorkspace *workspace = m_workspaces.take(id);
    if (!workspace)
        return;
    workspace->teardown();
    Q_EMIT workspacesChanged();
    Q_EMIT changed();
    // Later: a view may still be handling one of the workspace's signals.
    workspace->deleteLater();
}

// --- Connecting

ConnectionStateMachine::Effect ConnectionsManager::handleEvent(const Event &event, const QUuid &id,
                                                               AttemptFailure failure)
{
    ConnectionStateMachine &machine = m_machines[id];
    const Effect effect = machine.handle(event);
    // Kept before anyone hears of the change, and only for the failure the state tells.
    if (effect.kind() == Effect::Kind::NotifyFailed && failure.error)
        m_failures.insert(id, std::move(failure));
    else if (effect.kind() == Effect::Kind::NotifyFailed || machine.state().kind() != State::Kind::Failed)
        m_failures.remove(id);
    Q_EMIT stateChanged(id);
    Q_EMIT changed();
    return effect;
}

ConnectionsManager::State ConnectionsManager::state(const QUuid &id) const
{
    const auto machine = m_machines.constFind(id);
    return machine == m_machines.cend() ? State::disconnected() : machine->state();
}

std::shared_ptr<DatabaseConnection> ConnectionsManager::liveConnection(const QUuid &id) const
{
    return m_live.value(id);
}

void ConnectionsManager::setLive(const QUuid &id, std::shared_ptr<DatabaseConnection> connection,
                                 ConnectionSecrets secrets)
{
    m_live.insert(id, std::move(connection));
    m_liveSecrets.insert(id, std::move(secrets));
    Q_EMIT liveConnectionChanged(id);
    Q_EMIT changed();
}

std::shared_ptr<DatabaseConnection> ConnectionsManager::takeLive(const QUuid &id)
{
    std::shared_ptr<DatabaseConnection> connection = m_live.take(id);
    m_liveSecrets.remove(id);
    if (connection) {
        Q_EMIT liveConnectionChanged(id);
        Q_EMIT changed();
    }
    return connection;
}

ConnectionSecrets ConnectionsManager::secretsInHand(const QUuid &id) const
{
    ConnectionSecrets secrets = m_liveSecrets.value(id);
    const ConnectionSecrets typed = m_typedSecrets.value(id);
    for (const SecretKind kind : SecretsChange::kindsIn(typed))
        secrets.*SecretsChange::field(kind) = typed.*SecretsChange::field(kind);
    return secrets;
}

void ConnectionsManager::connect(const QUuid &id)
{
    if (handleEvent(Event::connectRequested(), id).kind() == Effect::Kind::BeginConnect)
        startConnect(id);
}

void ConnectionsManager::connectWith(const QUuid &id, ConnectionSecrets typed)
{
    if (handleEvent(Event::connectRequested(), id).kind() != Effect::Kind::BeginConnect)
        return;
    if (SecretsChange::kindsIn(typed).isEmpty())
        m_typedSecrets.remove(id);
    else
        m_typedSecrets.insert(id, std::move(typed));
    startConnect(id);
}

QList<SecretKind> ConnectionsManager::secretsToType(const QUuid &id) const
{
    if (state(id).kind() != State::Kind::Failed)
        return {};
    return m_failures.value(id).typable;
}

void ConnectionsManager::startConnect(const QUuid &id)
{
    if (const auto previous = m_connectTasks.find(id); previous != m_connectTasks.end())
        previous->stop.request_stop();
    // Registered before the attempt starts: it may end before performConnect first suspends.
    const ConnectTask task;
    m_connectTasks.insert(id, task);
    performConnect(QPointer(this), id, task.stop.get_token(), task.finished);
}

QCoro::Task<> ConnectionsManager::performConnect(QPointer<ConnectionsManager> self, QUuid id, std::stop_token token,
                                                 SharedOutcome<void> finished)
{
    // Waiters are woken however the attempt ends.
    const auto settle = qScopeGuard([&finished] { finished.resolve(); });
    const auto driver = self->m_driver;
    const auto store = self->m_store;

    if (!self->connection(id)) {
        self->handleEvent(Event::didFail(connectionGoneText()), id);
        co_return;
    }
    // The record and its secrets as one save left them: read on the store's thread, after any
    // save under way there.
    const ConnectionSecrets typed = self->m_typedSecrets.value(id);
    const std::optional<ConnectionsStore::StoredConnection> stored = co_await toConnect(store, id, typed);
    if (!self || token.stop_requested())
        co_return;
    if (!stored) {
        self->handleEvent(Event::didFail(connectionGoneText()), id);
        co_return;
    }

    std::shared_ptr<DatabaseConnection> connection;
    try {
        connection = co_await driver->connect(stored->config, stored->secrets, self->tuning(), token);
    } catch (const CancellationError &) {
        co_return;
    } catch (...) {
        // A failure of an abandoned attempt changes nothing: the abandoning side set the state.
        if (self && !token.stop_requested()) {
            // What was typed did not do: the next attempt asks for it again.
            self->m_typedSecrets.remove(id);
            const std::exception_ptr failure = connectFailure(*stored, std::current_exception());
            QList<SecretKind> typable = stored->unread + stored->missing + SecretsChange::kindsIn(typed);
            std::sort(typable.begin(), typable.end());
            self->handleEvent(Event::didFail(errorDescription(failure)), id, {failure, typable});
        }
        co_return;
    }
    if (!self || token.stop_requested()) {
        // Arrived after a disconnect or a newer attempt: never published.
        co_await connection->close();
        co_return;
    }
    // The callback first, so a loss from the first moment on is reported; the report reaches
    // the GUI thread only after the connection is published below.
    connection->setOnConnectionLost(
        self->lossReporter([id, lost = std::weak_ptr(connection)](ConnectionsManager &manager) {
            manager.connectionLost(id, lost.lock());
        }));
    self->setLive(id, connection, stored->secrets);
    self->handleEvent(Event::didConnect(), id);
    if (ConnectionWorkspace *workspace = self ? self->m_workspaces.value(id) : nullptr)
        workspace->connectionOpened();
}

std::function<void()> ConnectionsManager::lossReporter(std::function<void(ConnectionsManager &)> report)
{
    // Made here and read only on the GUI thread: the connection's thread merely copies the
    // shared pointer into the call it posts. The GUI thread's context object lives as long as
    // that thread.
    struct Target {
        QPointer<ConnectionsManager> manager;
        std::function<void(ConnectionsManager &)> report;
    };
    const auto target = std::make_shared<const Target>(Target{this, std::move(report)});
    QObject *const context = currentThreadContext();
    return [context, target] {
        QMetaObject::invokeMethod(
            context,
            [target] {
                if (ConnectionsManager *const manager = target->manager)
                    target->report(*manager);
            },
            Qt::QueuedConnection);
    };
}

void ConnectionsManager::connectionLost(const QUuid &id, const std::shared_ptr<DatabaseConnection> &lost)
{
    // Only the live connection's loss counts: one already replaced or closed reports late.
    if (!lost || m_live.value(id) != lost)
        return;
    if (handleEvent(Event::connectionLost(), id).kind() != Effect::Kind::BeginReconnect)
        return;
    if (std::shared_ptr<DatabaseConnection> old = takeLive(id)) {
        // Its sessions are closed with it: the tabs holding them learn it now, not at their next run.
        if (ConnectionWorkspace *workspace = m_workspaces.value(id))
            workspace->connectionLost(*old);
        closeDetached(std::move(old));
    }
    startConnect(id);
}

QCoro::Task<> ConnectionsManager::disconnect(QUuid id)
{
    QPointer self(this);
    // The SQL tabs let go of their sessions first, so none is left holding one that is closed.
    std::optional<QCoro::Task<>> tabsEnded;
    if (ConnectionWorkspace *workspace = m_workspaces.value(id))
        tabsEnded.emplace(workspace->connectionClosing());
    handleEvent(Event::closeRequested(), id);
    m_typedSecrets.remove(id);
    if (const auto task = m_connectTasks.find(id); task != m_connectTasks.end()) {
        task->stop.request_stop();
        m_connectTasks.erase(task);
    }
    const std::shared_ptr<DatabaseConnection> connection = takeLive(id);
    // A Commit a tab sent just before reaches the server, and its answer the tab: closed
    // meanwhile, the session would take it with it unsent or unanswered.
    if (tabsEnded) {
        co_await std::move(*tabsEnded);
        if (!self)
            co_return;
    }
    if (connection) {
        co_await connection->close();
        if (!self)
            co_return;
    }
    co_await closeAuxConnections(id);
}

QCoro::Task<> ConnectionsManager::cancelStatementsForExit()
{
    // Asked of every tab before the first suspension.
    QList<SharedOutcome<void>> told;
    for (ConnectionWorkspace *workspace : std::as_const(m_workspaces))
        told.append(workspace->cancelForExit());
    for (const SharedOutcome<void> &end : told)
        co_await end.wait();
}

bool ConnectionsManager::hasStatementsOnTheirWay() const
{
    for (const ConnectionWorkspace *workspace : m_workspaces) {
        for (const SQLEditorStore *store : workspace->sqlStores()) {
            if (store->hasStatementOnItsWay())
                return true;
        }
    }
    return false;
}

// --- Workspaces

ConnectionWorkspace *ConnectionsManager::workspace(const QUuid &id)
{
    if (ConnectionWorkspace *existing = m_workspaces.value(id))
        return existing;
    const std::optional<ConnectionConfig> record = connection(id);
    std::optional<QString> buffers;
    try {
        buffers = AppSupportPaths::sqlBuffersDirectory();
    } catch (const FileSystemError &) {
        // SQL tabs then keep their text in memory only.
    }
    auto *created = new ConnectionWorkspace(id, record ? record->database : QString(), m_driver->dialect(),
                                            record ? record->environmentTag : EnvironmentTag::Local,
                                            m_preferencesProvider, std::move(buffers), makeProvider(id),
                                            CatalogCache::defaultLimit, this);
    m_workspaces.insert(id, created);
    Q_EMIT workspacesChanged();
    Q_EMIT changed();
    return created;
}

std::optional<QString> ConnectionsManager::takeOpenInputs()
{
    QList<QUuid> ids;
    for (const ConnectionConfig &config : m_connections)
        ids.append(config.id);
    for (const QUuid &id : std::as_const(ids)) {
        if (const QPointer<ConnectionWorkspace> workspace = m_workspaces.value(id)) {
            if (std::optional<QString> refusal = workspace->takeOpenInputs())
                return refusal;
        }
    }
    return std::nullopt;
}

qsizetype ConnectionsManager::openSQLTabCount(const QUuid &id) const
{
    const ConnectionWorkspace *workspace = m_workspaces.value(id);
    if (!workspace)
        return 0;
    return std::ranges::count_if(workspace->tabs().tabs(), [](const WorkspaceTab &tab) {
        return tab.kind.which() == WorkspaceTab::Kind::Case::Sql;
    });
}

// --- Per-database connections

ConnectionProvider ConnectionsManager::makeProvider(const QUuid &id)
{
    return [self = QPointer(this), id](QString database) { return provide(self, id, std::move(database)); };
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> ConnectionsManager::provide(QPointer<ConnectionsManager> self,
                                                                             QUuid id, QString database)
{
    if (!self)
        throw networkError(managerGone);
    co_return co_await self->ensureConnected(id, std::move(database));
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> ConnectionsManager::ensureConnected(QUuid id)
{
    QPointer self(this);
    if (std::shared_ptr<DatabaseConnection> live = m_live.value(id))
        co_return live;
    if (handleEvent(Event::connectRequested(), id).kind() == Effect::Kind::BeginConnect)
        startConnect(id);
    if (const auto task = m_connectTasks.constFind(id); task != m_connectTasks.cend()) {
        const SharedOutcome<void> finished = task->finished;
        co_await finished.wait();
        if (!self)
            throw networkError(managerGone);
    }
    if (std::shared_ptr<DatabaseConnection> live = m_live.value(id))
        co_return live;
    if (state(id).kind() == State::Kind::Failed)
        throwFailure(id);
    throw networkError(QStringLiteral("connection unavailable"));
}

void ConnectionsManager::throwFailure(const QUuid &id) const
{
    // The attempt's own error: the state's text is already its description, so wrapping that
    // text in another error would name the stage twice.
    if (const std::exception_ptr failure = m_failures.value(id).error) {
        try {
            std::rethrow_exception(failure);
        } catch (const DBError &) {
            throw;
        } catch (...) {
        }
    }
    throw networkError(state(id).failureMessage());
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> ConnectionsManager::ensureConnected(QUuid id, QString database)
{
    QPointer self(this);
    const std::optional<ConnectionConfig> record = connection(id);
    if (!record)
        throw connectionGoneError();
    if (database.isEmpty() || database == record->database)
        co_return co_await ensureConnected(id);

    const AuxKey key{id, database};
    if (std::shared_ptr<DatabaseConnection> open = m_auxConnections.value(key)) {
        touchAux(key);
        co_return open;
    }
    if (const auto running = m_auxTasks.constFind(key); running != m_auxTasks.cend()) {
        const AuxTask shared = *running;
        std::shared_ptr<DatabaseConnection> opened = co_await shared.connection.wait();
        if (shared.stop.stop_requested())
            throw CancellationError();
        co_return opened;
    }

    const AuxTask task;
    m_auxTasks.insert(key, task);
    openAux(self, key, tuning(), task.stop.get_token(), task.connection);

    std::shared_ptr<DatabaseConnection> opened;
    try {
        opened = co_await task.connection.wait();
    } catch (...) {
        if (self)
            self->forgetAuxTask(key, task);
        throw;
    }
    if (!self) {
        co_await opened->close();
        throw networkError(managerGone);
    }
    forgetAuxTask(key, task);
    if (task.stop.stop_requested()) {
        co_await opened->close();
        throw CancellationError();
    }
    m_auxConnections.insert(key, opened);
    touchAux(key);
    opened->setOnConnectionLost(lossReporter([key, lost = std::weak_ptr(opened)](ConnectionsManager &manager) {
        manager.auxConnectionLost(key, lost.lock());
    }));
    co_await evictAuxIfNeeded(id);
    co_return opened;
}

QCoro::Task<> ConnectionsManager::openAux(QPointer<ConnectionsManager> self, AuxKey key, ConnectionTuning tuning,
                                          std::stop_token token,
                                          SharedOutcome<std::shared_ptr<DatabaseConnection>> outcome)
{
    const auto driver = self->m_driver;
    const auto store = self->m_store;
    try {
        // The record and its secrets as one save left them, as for the primary connection.
        std::optional<ConnectionsStore::StoredConnection> stored = co_await toConnect(store, key.id,
                                                                                      self->secretsInHand(key.id));
        if (!self || token.stop_requested())
            throw CancellationError();
        if (!stored)
            throw connectionGoneError();
        ConnectionConfig config = stored->config;
        config.database = key.database;
        std::shared_ptr<DatabaseConnection> connection;
        try {
            connection = co_await driver->connect(std::move(config), stored->secrets, tuning, token);
        } catch (const CancellationError &) {
            throw;
        } catch (...) {
            std::rethrow_exception(connectFailure(*stored, std::current_exception()));
        }
        // Abandoned by a disconnect: every request sharing the connect learns it, none gets a
        // connection that is closed under it.
        if (!self || token.stop_requested()) {
            co_await connection->close();
            throw CancellationError();
        }
        outcome.resolve(handedOut(std::move(connection)));
    } catch (...) {
        outcome.reject(std::current_exception());
    }
}

void ConnectionsManager::forgetAuxTask(const AuxKey &key, const AuxTask &task)
{
    // Only this request's own entry: a disconnect may have replaced it with a newer request's.
    const auto entry = m_auxTasks.constFind(key);
    if (entry != m_auxTasks.cend() && entry->connection == task.connection)
        m_auxTasks.erase(entry);
}

void ConnectionsManager::touchAux(const AuxKey &key)
{
    QStringList &order = m_auxOrder[key.id];
    order.removeAll(key.database);
    order.push_back(key.database);
}

namespace {

// Whether closing the connection would end work on it: a session leased from it (a SQL tab's,
// with its transaction), or a holder besides the manager's own entry (an export reading from
// it, a statement or catalog read on its way). `held` is counted as handedOut() counts.
bool isInUse(const std::shared_ptr<DatabaseConnection> &held)
{
    return held->leasedSessionCount() > 0 || held.use_count() > 1;
}

} // namespace

QCoro::Task<> ConnectionsManager::evictAuxIfNeeded(QUuid id)
{
    QPointer self(this);
    // The list is read anew after every close: requests answered meanwhile have moved their
    // databases to its end, and none of them is lost from it.
    for (;;) {
        const auto order = self->m_auxOrder.find(id);
        if (order == self->m_auxOrder.end() || order->size() <= auxConnectionLimit)
            co_return;
        const auto unused = std::find_if(order->cbegin(), order->cend(), [&](const QString &database) {
            const auto open = self->m_auxConnections.constFind(AuxKey{id, database});
            return open == self->m_auxConnections.cend() || !isInUse(*open);
        });
        if (unused == order->cend()) {
            self->m_auxEvictionTimer.start();
            co_return;
        }
        const QString leastRecent = *unused;
        order->removeAt(std::distance(order->cbegin(), unused));
        if (std::shared_ptr<DatabaseConnection> evicted = self->m_auxConnections.take(AuxKey{id, leastRecent})) {
            co_await evicted->close();
            if (!self)
                co_return;
        }
    }
}

void ConnectionsManager::retryAuxEviction()
{
    QList<QUuid> over;
    for (auto order = m_auxOrder.cbegin(); order != m_auxOrder.cend(); ++order) {
        if (order->size() > auxConnectionLimit)
            over.push_back(order.key());
    }
    for (const QUuid &id : std::as_const(over))
        evictAuxIfNeeded(id);
}

void ConnectionsManager::auxConnectionLost(const AuxKey &key, const std::shared_ptr<DatabaseConnection> &lost)
{
    // Only the loss of the connection that is open for the database counts.
    if (!lost || m_auxConnections.value(key) != lost)
        return;
    m_auxConnections.remove(key);
    if (const auto order = m_auxOrder.find(key.id); order != m_auxOrder.end())
        order->removeAll(key.database);
    if (ConnectionWorkspace *workspace = m_workspaces.value(key.id))
        workspace->connectionLost(*lost);
    closeDetached(lost);
}

QCoro::Task<> ConnectionsManager::closeAuxConnections(QUuid id)
{
    QPointer self(this);
    for (auto task = m_auxTasks.begin(); task != m_auxTasks.end();) {
        if (task.key().id == id) {
            task->stop.request_stop();
            task = m_auxTasks.erase(task);
        } else {
            ++task;
        }
    }
    m_auxOrder.remove(id);
    QList<AuxKey> keys;
    for (auto open = m_auxConnections.cbegin(); open != m_auxConnections.cend(); ++open) {
        if (open.key().id == id)
            keys.push_back(open.key());
    }
    for (const AuxKey &key : keys) {
        if (std::shared_ptr<DatabaseConnection> connection = self->m_auxConnections.take(key)) {
            co_await connection->close();
            if (!self)
                co_return;
        }
    }
}

QCoro::Task<ExternalToolRunContext> ConnectionsManager::externalToolRunContext(QUuid id)
{
    QPointer self(this);
    const auto store = m_store;
    const auto gone = [] { return DBError(DBError::Stage::ExternalTool, connectionGoneText()); };
    if (!connection(id))
        throw gone();
    for (;;) {
        const std::shared_ptr<DatabaseConnection> primary = co_await ensureConnected(id);
        if (!self)
            throw gone();
        const std::optional<ConnectionsStore::StoredConnection> stored = co_await toConnect(store, id,
                                                                                            self->secretsInHand(id));
        if (!self || !stored)
            throw gone();
        // A save closes the connection it changes: one still open was opened with this record
        // and these secrets. Otherwise they are the next connection's.
        if (self->m_live.value(id) != primary)
            continue;
        const DatabaseConnection::ToolEndpoint endpoint = primary->externalToolEndpoint();
        ExternalToolRunContext context;
        context.host = endpoint.host;
        context.port = endpoint.port;
        context.user = stored->config.user;
        context.tlsMode = stored->config.tlsMode;
        context.password = stored->secrets.dbPassword;
        co_return context;
    }
}

namespace {

QCoro::Task<ExternalToolRunContext> toolContextOf(QPointer<ConnectionsManager> manager, QUuid id)
{
    if (!manager)
        throw DBError(DBError::Stage::ExternalTool, connectionGoneText());
    co_return co_await manager->externalToolRunContext(id);
}

} // namespace

ExternalToolContextSupplier ConnectionsManager::externalToolContextSupplier(const QUuid &id)
{
    return [manager = QPointer(this), id] { return toolContextOf(manager, id); };
}

} // namespace pelidor
