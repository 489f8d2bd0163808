#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/driver/ConnectionStateMachine.h"
#include "core/driver/ConnectionTuning.h"
#include "core/driver/DatabaseConnection.h"
#include "core/driver/DatabaseDriver.h"
#include "core/externaltools/ExternalToolRunContext.h"
#include "core/models/ConnectionConfig.h"
#include "core/models/ConnectionSections.h"
#include "core/models/SecretValues.h"
#include "core/persistence/AppPreferences.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/SavedSecrets.h"
#include "core/persistence/SecretKind.h"
#include "core/util/ObservableStore.h"
#include "core/util/SharedOutcome.h"
#include "core/workspace/ConnectionProvider.h"
#include "core/workspace/ExternalToolContextSupplier.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace pelidor {

class ConnectionWorkspace;

// The one place through which the program knows its saved connections and reaches their
// databases. The list of saved connections is a copy of the connections store's, replaced as a
// whole after every change the store accepted. Per saved connection the manager keeps a state
// machine, the open primary connection (reopened once by itself when it is lost), the latest
// connect attempt, and up to `auxConnectionLimit` auxiliary connections to the server's other
// databases, the least recently used closed first. A connection in use (a session leased from
// it, or held by anyone besides the manager: an export, a SQL tab) is never closed for the
// limit: the manager goes over it until one is free, and closes that one then.
//
// An observable store on the GUI thread: every operation starts there and all its state is
// touched there only. Records and their secrets are read and written through the connections
// store's actor, which changes and reads a record with its secrets in one operation: a connect
// never pairs a record with the secrets of another save. Connections live on their own threads.
// Background work holds the manager weakly: once it is destroyed, its attempts close what they
// open and end without a trace. Destroying it closes no connection and cancels nothing.
//
// `connect` and `disconnect` hide QObject's functions of those names: call QObject::connect
// and QObject::disconnect by their qualified names on a manager.
class ConnectionsManager : public ObservableStore
{
    Q_OBJECT
public:
    using State = ConnectionStateMachine::State;
    // The user's current settings; called on the GUI thread.
    using PreferencesProvider = std::function<AppPreferences()>;

    // The most auxiliary connections one saved connection keeps once an auxiliary connect has
    // finished, unless more of them are in use.
    static constexpr qsizetype auxConnectionLimit = 3;
    // While a connection is over the limit because its auxiliary connections are in use, they
    // are looked at again this often.
    static constexpr std::chrono::milliseconds auxEvictionRetry{1000};

    // Reads nothing and connects nothing: the owner calls loadConnections() next. `tuning` is
    // used only when there is no preferences provider.
    ConnectionsManager(std::shared_ptr<const DatabaseDriver> driver, std::shared_ptr<ConnectionsStore> store,
                       ConnectionTuning tuning, PreferencesProvider preferencesProvider = {},
                       QObject *parent = nullptr);
    ~ConnectionsManager() override;

    const std::shared_ptr<const DatabaseDriver> &driver() const { return m_driver; }
    // The tuning of the next connect: the preferences' at this moment, or the one given at
    // construction. Open connections keep the tuning they were opened with.
    ConnectionTuning tuning() const;
    // The saved connections in stored order.
    const QList<ConnectionConfig> &connections() const { return m_connections; }
    // The pinned and the other saved connections, each in stored order.
    ConnectionSections sections() const { return ConnectionSections::build(m_connections); }
    // The first saved connection with the id.
    std::optional<ConnectionConfig> connection(const QUuid &id) const;

    // --- Saved connections. Errors of the connections store reach the caller unchanged; the
    // list changes only after the store accepted the change. Saving, duplicating and deleting
    // change a record with its secrets all or nothing (ConnectionsStore): a failure leaves both
    // as they were and says so.

    // Publishes the store's list. Never fails.
    QCoro::Task<> loadConnections();
    // The stored secrets of a saved connection as the connection sheet shows them.
    struct StoredSecrets {
        SecretValues values;         // missing and unread ones are empty
        QList<SecretKind> unread;    // those the keyring did not give (ConnectionsStore)
        QString unreadReason;        // why, when there are such
        bool unreadKnown = true;     // whether they are known to be saved (else may be)
        QList<SecretKind> missing{}; // saved ones the keyring no longer holds (ConnectionsStore)
        friend bool operator==(const StoredSecrets &, const StoredSecrets &) = default;
    };

    // Saves the record with the form's secrets: an empty text deletes its secret, and a record
    // without SSH loses both SSH secrets; but a secret the form could not read (`unread`) and
    // has no text for stays as stored. A saved record keeps its pin (setPinned's). A connection that is connected, or was tried since it
    // was last disconnected, is disconnected first and stays so, whether the save succeeds or
    // not.
    QCoro::Task<> save(ConnectionConfig config, SecretValues secretValues, QList<SecretKind> unread = {});
    // Empty for an id without a record.
    QCoro::Task<StoredSecrets> storedSecretValues(QUuid id);
    // Which secrets the program saved for the connection (none, some, or unknown for a record
    // of an older file); asks no keyring.
    QCoro::Task<SavedSecrets> savedSecrets(QUuid id);
    using UnreachableSecrets = ConnectionsStore::UnreachableSecrets;
    // Saves a copy right after the record: a new id, unpinned, named "<name> copy" (or
    // "<name> copy 2", 3 … when taken), with the source's secrets. An unknown id does nothing.
    // Secrets the keyring does not give refuse it (UnreachableSecretsError), or are left out of
    // the copy.
    QCoro::Task<> duplicate(QUuid id, UnreachableSecrets unreachable = UnreachableSecrets::Refuse);
    // Disconnects, then removes the record and its secrets through the store; once they are
    // gone, forgets the connection's state and ends its workspace. A store failure leaves the
    // connection disconnected, with its record, secrets and workspace. A keyring that cannot be
    // reached for its secrets refuses it before the disconnect, the connection left as it was
    // (UnreachableSecretsError), or they are left there.
    QCoro::Task<> deleteConnection(QUuid id, UnreachableSecrets unreachable = UnreachableSecrets::Refuse);
    // Pinning and moving change the list as the store holds it, after the changes asked for
    // before (a save under way included), and only the pin or the order.
    // An unknown id does nothing.
    QCoro::Task<> setPinned(QUuid id, bool pinned);
    // Moves the rows at `offsets` of one section before the row at `destination` of that
    // section; the other section's connections keep their places in the list.
    QCoro::Task<> move(ConnectionSections::SectionID section, QSet<qint64> offsets, qint64 destination);

    // --- Connecting. Failures never reach the caller: they show in state().

    // Starts connecting a disconnected or failed connection and returns at once (the state is
    // then connecting); any other state ignores the request. A connect reads the saved secrets it
    // uses; when the keyring does not give one (locked, or no keyring) it goes on without, and
    // should it fail, the failure says so first (a persistence DBError with the keyring's words).
    void connect(const QUuid &id);
    // The same with secrets the user typed, which stand in for the saved ones of their kinds
    // (the keyring is not asked for those): they serve this connect and, while it stays
    // connected, its automatic reconnect and its auxiliary and tool connections; a disconnect
    // or a failed attempt forgets them. Never saved.
    void connectWith(const QUuid &id, ConnectionSecrets typed);
    // Of a failed connection, the secrets its failed attempt did without (the keyring did not
    // give them, or no longer holds them) or took as typed: the ones the user may type for the
    // next (connectWith). Empty otherwise.
    QList<SecretKind> secretsToType(const QUuid &id) const;
    // The state is disconnected at once; a connect in progress is abandoned (what it opens
    // later is closed), the primary and every auxiliary connection are closed. Never fails.
    QCoro::Task<> disconnect(QUuid id);
    // The program is ending: every SQL tab's statement still on its way is cancelled on the
    // server, and the task ends once each one's end is told (bounded: SQLEditorStore::cancelForExit),
    // so that none runs on unseen after the program has gone. Connections stay open.
    QCoro::Task<> cancelStatementsForExit();
    // Whether cancelStatementsForExit would have anything to wait for.
    bool hasStatementsOnTheirWay() const;
    // Disconnected for an id that has had no event yet.
    State state(const QUuid &id) const;
    // The open primary connection, or null.
    std::shared_ptr<DatabaseConnection> liveConnection(const QUuid &id) const;

    // --- Per-database connections.

    // The connection to a database of the saved connection: the primary one for its saved
    // database or an empty name, an auxiliary one otherwise. Concurrent requests for one
    // database share one connect. DBError (network) "connection no longer exists" without a
    // saved record; an auxiliary connect's own error unchanged; CancellationError when a
    // disconnect abandoned the auxiliary connect.
    QCoro::Task<std::shared_ptr<DatabaseConnection>> ensureConnected(QUuid id, QString database);
    // The primary connection, connecting when needed (also after a failed attempt) and waiting
    // for an attempt in progress. When the connection is failed then, the error of the attempt
    // that failed it (a DBError as the driver raised it, whose description is the state's
    // failure text; any other failure as a network DBError with that text); DBError (network)
    // "connection unavailable" when the attempt ended otherwise.
    QCoro::Task<std::shared_ptr<DatabaseConnection>> ensureConnected(QUuid id);
    // --- Workspaces.

    // The connection's workspace, made on first use with the saved record's database and
    // environment tag (an empty name and local without a record). Connects nothing. It lives
    // until the connection is deleted; its environment tag follows the saved record.
    ConnectionWorkspace *workspace(const QUuid &id);
    // The workspaces made so far; children of the manager.
    const QHash<QUuid, ConnectionWorkspace *> &workspaces() const { return m_workspaces; }
    // Stages what the views of every workspace's tabs hold typed, connections in their saved
    // order (ConnectionWorkspace::takeOpenInputs); none once done, else the first refusal.
    std::optional<QString> takeOpenInputs();
    // The SQL tabs open in the connection's workspace (none without one): deleting the
    // connection closes them, and their texts go with them.
    qsizetype openSQLTabCount(const QUuid &id) const;

    // How the backup and restore programs reach the connection's server, connecting first when
    // needed. DBError (externalTool) "connection no longer exists" without a saved record.
    QCoro::Task<ExternalToolRunContext> externalToolRunContext(QUuid id);
    // The same for a store that outlives the call (backup, restore): it holds the manager weakly
    // and fails with "connection no longer exists" once the manager is gone.
    ExternalToolContextSupplier externalToolContextSupplier(const QUuid &id);

Q_SIGNALS:
    // `connections` was replaced by a different list.
    void connectionsChanged();
    // The saved record with this id was written (saved or re-pinned): whatever was made from
    // the record (a workspace's environment tag) takes the new one from connection(id).
    void savedConnectionChanged(const QUuid &id);
    // The connection received an event (its state may be unchanged).
    void stateChanged(const QUuid &id);
    // The connection's primary connection was opened, lost or closed.
    void liveConnectionChanged(const QUuid &id);
    // A workspace was made or dropped.
    void workspacesChanged();

private:
    friend struct ConnectionsManagerTestAccess;

    struct AuxKey {
        QUuid id;
        QString database;
        friend bool operator==(const AuxKey &, const AuxKey &) = default;
        friend size_t qHash(const AuxKey &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.id, key.database);
        }
    };
    // The latest connect attempt of a connection; `finished` settles when it has ended,
    // however it ended.
    struct ConnectTask {
        std::stop_source stop;
        SharedOutcome<void> finished;
    };
    // An auxiliary connect in progress, shared by every request for its database.
    struct AuxTask {
        std::stop_source stop;
        SharedOutcome<std::shared_ptr<DatabaseConnection>> connection;
    };

    // How an attempt failed: its error, and the secrets it did without or took as typed.
    struct AttemptFailure {
        std::exception_ptr error;
        QList<SecretKind> typable;
    };

    void setConnections(QList<ConnectionConfig> connections);
    // `failure` is that of a failed attempt, kept while the event leaves the connection failed.
    ConnectionStateMachine::Effect handleEvent(const ConnectionStateMachine::Event &event, const QUuid &id,
                                               AttemptFailure failure = {});
    // What ensureConnected throws for a failed connection.
    [[noreturn]] void throwFailure(const QUuid &id) const;
    // `secrets`: those the connection was opened with.
    void setLive(const QUuid &id, std::shared_ptr<DatabaseConnection> connection, ConnectionSecrets secrets);
    std::shared_ptr<DatabaseConnection> takeLive(const QUuid &id);
    // The secrets a connect of the connection's auxiliary and tool connections takes without
    // asking the keyring: those the user typed, and while the primary connection is open those
    // it was opened with, so a keyring locked or gone since does not fail what the open
    // connection can do.
    ConnectionSecrets secretsInHand(const QUuid &id) const;

    void startConnect(const QUuid &id);
    static QCoro::Task<> performConnect(QPointer<ConnectionsManager> self, QUuid id, std::stop_token token,
                                        SharedOutcome<void> finished);
    // A connection-lost callback for any thread: it has `report` run on the GUI thread, while
    // the manager exists.
    std::function<void()> lossReporter(std::function<void(ConnectionsManager &)> report);
    void connectionLost(const QUuid &id, const std::shared_ptr<DatabaseConnection> &lost);

    // The provider a workspace and its stores reach the connection's databases through.
    ConnectionProvider makeProvider(const QUuid &id);
    static QCoro::Task<std::shared_ptr<DatabaseConnection>> provide(QPointer<ConnectionsManager> self, QUuid id,
                                                                    QString database);
    // Ends the connection's workspace, when it has one, and forgets it.
    void tearDownWorkspace(const QUuid &id);

    // Settles `outcome` with the new auxiliary connection or the connect's error.
    static QCoro::Task<> openAux(QPointer<ConnectionsManager> self, AuxKey key, ConnectionTuning tuning,
                                 std::stop_token token, SharedOutcome<std::shared_ptr<DatabaseConnection>> outcome);
    void forgetAuxTask(const AuxKey &key, const AuxTask &task);
    void touchAux(const AuxKey &key);
    // Closes the least recently used auxiliary connections that are not in use until the limit
    // holds; when only connections in use are left beyond it, looks again later.
    QCoro::Task<> evictAuxIfNeeded(QUuid id);
    void retryAuxEviction();
    void auxConnectionLost(const AuxKey &key, const std::shared_ptr<DatabaseConnection> &lost);
    QCoro::Task<> closeAuxConnections(QUuid id);

    QCoro::Task<> update(QUuid id, std::function<void(ConnectionConfig &)> change);

    const std::shared_ptr<const DatabaseDriver> m_driver;
    const ConnectionTuning m_fallbackTuning;
    const PreferencesProvider m_preferencesProvider;
    const std::shared_ptr<ConnectionsStore> m_store;

    QList<ConnectionConfig> m_connections;
    QHash<QUuid, ConnectionStateMachine> m_machines;
    // The failure of the attempt that failed a connection, while the connection is failed.
    QHash<QUuid, AttemptFailure> m_failures;
    // Secrets the user typed for a connection's connect, while it is connected or connecting.
    QHash<QUuid, ConnectionSecrets> m_typedSecrets;
    QHash<QUuid, std::shared_ptr<DatabaseConnection>> m_live;
    // The secrets each live connection was opened with, for as long as it is live.
    QHash<QUuid, ConnectionSecrets> m_liveSecrets;
    // Kept after the attempt ended; replaced by the next attempt, removed by disconnect().
    QHash<QUuid, ConnectTask> m_connectTasks;
    QHash<AuxKey, std::shared_ptr<DatabaseConnection>> m_auxConnections;
    // Per saved connection, the databases of its auxiliary connections, least recently used
    // first; a name is here exactly while its connection is in m_auxConnections.
    QHash<QUuid, QStringList> m_auxOrder;
    QHash<AuxKey, AuxTask> m_auxTasks;
    QTimer m_auxEvictionTimer;
    QHash<QUuid, ConnectionWorkspace *> m_workspaces;
};

} // namespace pelidor
