#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/driver/ConnectionTuning.h"
#include "core/driver/DatabaseConnection.h"
#include "core/models/DBError.h"
#include "core/postgres/PGGuardedReads.h"
#include "core/postgres/PGQuery.h"
#include "core/postgres/PGResultPtr.h"
#include "core/postgres/PGSession.h"
#include "core/postgres/PGStatementGuard.h"
#include "core/util/Promise.h"

#include <QByteArrayView>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <utility>
#include <vector>

class QTimer;

namespace pelidor {

class ActorThread;
class PGStatementSink;
class PGTextDecoding;
class SSHTunnel;

// A PostgreSQL connection: one server session, with the statements, time-outs, cancellation,
// keep-alive and loss reporting around it, and the sessions leased from it.
//
// An actor: its state lives on a thread of its own, where libpq runs without blocking. Every
// operation hops there and back to the awaiting thread. Statements run one after another;
// cancelRunningQuery, leaseSession and close run while a statement waits. Rows are decoded on the
// connection's thread and handed to the consumer with back-pressure. A consumer that stops early
// leaves the rest of the result to be read and discarded (so a capped DELETE ... RETURNING is not
// rolled back); the next statement starts once that is done.
class PostgresDatabaseConnection final : public DatabaseConnection,
                                         public std::enable_shared_from_this<PostgresDatabaseConnection>
{
public:
    ~PostgresDatabaseConnection() override;

    // Opens a connection to `host`:`port` (the configured endpoint, or a tunnel's local end) and
    // prepares its session. Fails with a DBError, or with CancellationError once `abandon` is
    // triggered (what was opened is let go then, without waiting for it). The connection owns
    // `tunnel` when given: it is closed when the session cannot be opened (before the error is
    // thrown) and as the last step of close(), and its unexpected end is reported as the
    // connection's loss. A leased session goes through its lessor's tunnel, `way`, when it has
    // one. A session whose tunnel has ended was ended by it, not by the server (endedByServer).
    //
    // A session for the user's own SQL (`forUsersSQL`, a leased session) keeps the user's
    // standard_conforming_strings; any other restores it before each statement when the server
    // reports it off, since the dialect's quoted literals are written for it being on.
    static QCoro::Task<std::shared_ptr<PostgresDatabaseConnection>> open(
        ConnectionConfig config, ConnectionSecrets secrets, ConnectionTuning tuning, QString host, qint64 port,
        std::shared_ptr<SSHTunnel> tunnel = nullptr, std::stop_token abandon = {}, bool forUsersSQL = false,
        std::weak_ptr<SSHTunnel> way = {});

    // How long opening a connection (or a leased or cancel session) may take: the tuning's query
    // time-out when it is shorter than 30 s, 30 s otherwise.
    static std::chrono::milliseconds connectTimeLimit(const ConnectionTuning &tuning);
    // The error of a connection attempt to `host`:`port` that got no answer within `limit`.
    static DBError connectTimedOut(const QString &host, qint64 port, std::chrono::milliseconds limit);

    const ConnectionConfig &config() const override { return m_config; }
    using DatabaseConnection::execute;
    using DatabaseConnection::query;
    QCoro::Task<QueryStream> query(QString sql, QList<DBValue> parameters, std::stop_token token = {}) override;
    QCoro::Task<qint64> execute(QString sql, QList<DBValue> parameters, std::stop_token token = {}) override;
    QCoro::Task<QueryStream> queryCancellingOnStop(QString sql, std::stop_token token = {}) override;
    // The judgment goes with the query's description, in its first round trip, and the query
    // runs in the second (a lookup of names only its plan shows comes between); inside an open
    // block, through a cursor with its DECLARE, FETCH and CLOSE sent together. The judgment's
    // plan is kept for the trace of the same statement (traceSourceTable).
    QCoro::Task<CappedQuery> queryCapped(QString sql, qint64 cap, std::stop_token token = {}) override;
    // Placed with the statements around it as the trace's reads are (PGGuardedReads, ReadOnly).
    QCoro::Task<QueryStream> queryReadOnly(QString sql, QList<DBValue> parameters, std::stop_token token = {}) override;
    // Placed as queryReadOnly places its read, with the savepoint released when it succeeds
    // (PGGuardedReads, KeptOnSuccess).
    QCoro::Task<QueryStream> queryGuardingBlock(QString sql, std::stop_token token = {}) override;
    // A statement whose columns all have a binary decoding runs as `COPY (statement) TO STDOUT
    // (FORMAT binary)`: no result per row, and the same values. Any other runs as query() does.
    QCoro::Task<QueryStream> queryInBulk(QString sql, std::stop_token token = {}) override;
    // The server parses the text once for each set of parameter types it is run with (a NULL
    // counts as a type of its own), so that it runs exactly as execute() would run it; beyond a
    // few such sets the text runs unprepared.
    QCoro::Task<PreparedStatement> prepare(QString sql) override;
    QCoro::Task<qint64> executePrepared(PreparedStatement statement, QList<DBValue> parameters,
                                        std::stop_token token = {}) override;
    QCoro::Task<void> deallocate(PreparedStatement statement) override;
    QCoro::Task<StatementEnd> executeCounted(QString sql, QList<DBValue> parameters,
                                             std::stop_token token = {}) override;
    QCoro::Task<StatementEnd> executePreparedCounted(PreparedStatement statement, QList<DBValue> parameters,
                                                     std::stop_token token = {}) override;
    QCoro::Task<void> cancelRunningQuery() override;
    // libpq's transaction status once the session has read the end of the statements before.
    QCoro::Task<std::optional<TransactionState>> transactionState() override;
    // The session keeps client_encoding, DateStyle's output, IntervalStyle and extra_float_digits
    // in fixed forms (PGSession, PostgresKeptSettings).
    QList<KeptSetting> keptSettingsChangedBy(const QString &statement) const override;
    QList<KeptSetting> keptSettingsChangedAtStart() const override;
    QCoro::Task<QList<KeptSetting>> keptSettingsPutBack() override;
    QCoro::Task<void> close() override;
    // As the session saw its end (PGSession::endedByServer).
    bool endedByServer() const override { return m_session->endedByServer(); }
    void setOnConnectionLost(std::function<void()> callback) override;
    QCoro::Task<std::optional<QString>> sshAuthDescription() override;
    ToolEndpoint externalToolEndpoint() const override { return {m_endpointHost, m_endpointPort}; }

    QCoro::Task<QStringList> listDatabases() override;
    QCoro::Task<QList<SchemaInfo>> listSchemas() override;
    QCoro::Task<QList<DatabaseObject>> listObjects(QString schema) override;
    // Every statement is queued at once: the session runs them back to back.
    QCoro::Task<QList<QList<DatabaseObject>>> listObjectsOfSchemas(QStringList schemas) override;
    QCoro::Task<TableInfo> tableInfo(TableIdentifier table) override;
    QCoro::Task<QString> viewDefinition(TableIdentifier view) override;
    QCoro::Task<QString> functionDefinition(DatabaseObject function) override;
    QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier table) override;
    // Read from pg_rewrite, with the rule's enabling judged against session_replication_role.
    QCoro::Task<bool> insertsReplacedByRule(TableIdentifier table) override;
    // The description of a result's source table, read as the trace reads (traceReads).
    QCoro::Task<std::optional<TableInfo>> tableInfoForSourceTableID(quint32 tableID) override;
    // EXPLAIN of the statement behind a read of the table's partitions and children, read-only;
    // the plan the statement was judged by as it ran (queryCapped), when it was the last one run.
    QCoro::Task<std::optional<int>> sourceTableReadsPerRow(QString sql, quint32 tableID,
                                                           std::stop_token token = {}) override;
    // Both reads in one round trip (traceReads).
    QCoro::Task<SourceTableTrace> traceSourceTable(QString sql, quint32 tableID, std::stop_token token = {}) override;
    // EXPLAIN of the statement and the catalog's VOLATILE names, read as the trace reads
    // (traceReads, read-only); judged by PGPlanCalls. False when planning it would write.
    QCoro::Task<std::optional<bool>> statementHasNoEffects(QString sql) override;

    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() override;
    QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection> session) override;
    int leasedSessionCount() const override { return m_leasedSessionCount.load(); }
    // The round trips the session's statements have cost so far (PGSession::roundTrips).
    quint64 roundTrips() const;

    // Opens one session on the calling thread, where it then lives: the configuration's user,
    // database and TLS mode, the secrets' password. Failures: stage `authentication` when the
    // server refuses the login (SQLSTATE class 28), stage `network` otherwise; CancellationError
    // once `abandon` is triggered.
    static QCoro::Task<std::shared_ptr<PGSession>> makePGConnection(ConnectionConfig config, ConnectionSecrets secrets,
                                                                    QString host, qint64 port,
                                                                    std::stop_token abandon = {});

    // The statement with its values bound in order. Refuses (DBError `sql`) a statement text or a
    // text value holding U+0000: libpq passes both as C strings, which would silently cut them.
    static PGQuery makeQuery(const QString &sql, const QList<DBValue> &parameters);
    // One column per field of the result's row description.
    static QList<QueryColumn> columns(const pg_result *result);
    // Row `row` of a result whose column types are `types`: in the binary format, or in the text
    // format read by `text`.
    static QList<DBValue> decodeRow(const pg_result *result, int row, const std::vector<quint32> &types,
                                    const PGTextDecoding *text = nullptr);
    // One binary-format cell of the given type; absent bytes are SQL NULL. Never fails: bytes that
    // do not decode give an unsupported value. Dates and timestamps outside years 1 to 9999 and
    // the infinities, and numerics that are not numbers, are unsupported values holding the
    // server's own text for them (timestamps in UTC); a float4 becomes the double its shortest
    // text reads as.
    static DBValue decodeCell(quint32 type, std::optional<QByteArrayView> bytes);
    // Turns a failure of the client layer into the DBError callers see; DBError,
    // CancellationError and anything else pass unchanged.
    static std::exception_ptr mapError(std::exception_ptr error);

    // The relation a table's description reads: an SQL expression over $1 that gives its oid,
    // and `parameter`, a statement that binds that $1 and nothing else.
    struct DescribedRelation {
        QByteArray sql;
        PGQuery parameter;
    };

private:
    // Put-backs of the session as kept settings.
    static QList<KeptSetting> keptSettings(const QList<PGSession::PutBack> &putBacks, int serverVersion);
    PostgresDatabaseConnection(ConnectionConfig config, ConnectionSecrets secrets, ConnectionTuning tuning,
                               QString endpointHost, qint64 endpointPort, std::shared_ptr<ActorThread> thread,
                               std::shared_ptr<PGSession> session, std::shared_ptr<SSHTunnel> tunnel,
                               std::weak_ptr<SSHTunnel> way);

    // Everything below runs on the connection's thread.
    QCoro::Task<void> finishConnect(std::stop_token abandon);
    QCoro::Task<void> finishConnectOnActor(std::stop_token abandon);
    QCoro::Task<void> cancelOnActor(std::stop_token abandon);
    QCoro::Task<void> closeOnActor();
    // Before the session closes while a statement of it is on the server: asks the server to
    // cancel it and waits for its end, both within the cancel's grace (PGStatementGuard), sending
    // nothing further meanwhile. Closed at once, the session would leave the statement to run on
    // to its end unseen (the server notices a closed connection only when it next writes to it).
    QCoro::Task<void> cancelBeforeClosing();
    QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseOnActor();
    QCoro::Task<void> releaseOnActor(std::shared_ptr<DatabaseConnection> session);
    QCoro::Task<PGResultPtr> catalogQuery(PGQuery query);
    QCoro::Task<TableInfo> tableInfoOnActor(TableIdentifier table);
    // A table's description: its statements, every catalog name qualified so that no table of
    // the session's own can stand in for one, and the description made from their results, in
    // their order (failing as "not found" when the relation has no columns).
    static std::vector<PGQuery> descriptionStatements(const DescribedRelation &relation);
    static TableInfo describedTable(const TableIdentifier &table, const std::vector<PGResultPtr> &results);
    // Reads on the session itself as a result's trace makes them, queued at once and sent in one
    // round trip: inside an open transaction block under a savepoint that is rolled back to and
    // released after them, whatever their outcome, so that a failing read leaves the user's
    // transaction as it was (PGGuardedReads). None, nothing run, when the session's transaction
    // state cannot be known or its block has failed. The results in the order of the reads; else
    // the first failure, thrown once the transaction is as it was. Each statement is bounded by
    // the query time-out from when it is sent (PGTimedSink): a read is cancelled past it, a
    // statement of the savepoint's never is; a server that has not ended one after the cancel's
    // grace has the session ended. An EXPLAIN goes `readOnly` (PGGuardedReads::Access::ReadOnly):
    // planning runs STABLE functions of constants to estimate a condition, and one that writes
    // is refused (25006) instead of writing. A stop request on `token` before the reads' turn sends
    // none of them; after it, it cancels the one the server runs (PGTimedSink::cancelFirstRunning),
    // and the reads not run fail.
    QCoro::Task<std::optional<std::vector<PGResultPtr>>> traceReads(std::vector<PGQuery> reads, bool readOnly = false,
                                                                    std::stop_token token = {});
    // As traceReads, each read's own outcome: its result, or its failure (the opening
    // statements' failure for every read, the closing ones' for every read without one).
    struct TracedRead {
        PGResultPtr result;
        std::exception_ptr failure;
    };
    QCoro::Task<std::optional<std::vector<TracedRead>>> traceReadsEach(std::vector<PGQuery> reads, bool readOnly,
                                                                       std::stop_token token = {});
    // The reads of a result's source table by its oid: its name, then its description.
    static std::vector<PGQuery> sourceTableReads(quint32 tableID);
    static std::optional<TableInfo> sourceTableFrom(std::vector<PGResultPtr> results);
    // traceSourceTable, on the connection's thread.
    QCoro::Task<SourceTableTrace> traceOnActor(QString sql, quint32 tableID, std::stop_token token);
    // The plan the last capped query was judged by, when `sql` is that query and nothing has run
    // since; taken.
    std::optional<QByteArray> takeCheckedPlan(const QString &sql);
    // A capped query's judgment, made on the connection's thread before the query is sent and
    // read by the caller once the query has opened.
    struct CappedJudgment {
        std::optional<bool> hasNoEffects;
        bool cutAtStop = false;
    };
    // Starts a capped query (queryCapped) on the connection's thread; its sink, as a statement's.
    std::shared_ptr<PGStatementSink> startCapped(Promise<QueryStream> opened, const QString &sql, qint64 cap,
                                                 std::shared_ptr<CappedJudgment> judgment, Promise<StatementEnd> ended);
    // The run of a capped query (PostgresCappedQuery.cpp): `sink` takes the query's description
    // and rows, `wanted` tells whether its caller still waits, `cancelOnStop` settles how a stop
    // ends it, `readThroughCursor` tells the sink that its rows come from a cursor's FETCH of that
    // many rows (its end is then told as the query's own).
    struct CappedStatement {
        QString sql;
        qint64 cap = 0;
        std::shared_ptr<PGStatementSink> sink;
        std::function<bool()> wanted;
        std::function<void(bool)> cancelOnStop;
        std::function<void(qint64)> readThroughCursor;
        std::shared_ptr<CappedJudgment> judgment;
    };
    // Returns what stops the judgment once its caller has left before the query was sent: the
    // judgment's read the server runs is cancelled (PGTimedSink::cancelFirstRunning).
    std::function<void()> placeCapped(CappedStatement statement);
    QCoro::Task<QueryStream> openQuery(QString sql, QList<DBValue> parameters, std::stop_token token, bool cancelOnStop,
                                       bool bulk = false);
    // A schema's objects, from its relations and its routines (listObjects' two statements).
    static QList<DatabaseObject> objectsOf(const QString &schema, const pg_result *relations, const pg_result *routines);
    // `guarded`: placed as queryReadOnly or queryGuardingBlock places it (placeGuarded), else queued.
    // `ended` settles with the statement's end (QueryStream::ended).
    std::shared_ptr<PGStatementSink> startQuery(Promise<QueryStream> opened, Promise<StatementEnd> ended,
                                                const QString &sql, const QList<DBValue> &parameters, bool cancelOnStop,
                                                bool bulk,
                                                std::optional<PGGuardedReads::Access> guarded = std::nullopt);
    // Places a statement of queryReadOnly (`access` ReadOnly) or queryGuardingBlock (KeptOnSuccess)
    // on the session, while `wanted`; fails the sink when it cannot be placed. `closed` is called
    // once the guard's statements have all ended (at once when none were sent, after the sink was
    // failed for it).
    // With `relayed` (KeptOnSuccess), the statement's end as its sink settles it is passed on
    // once the statements after it have ended, marked undone when the savepoint was rolled back
    // to after a stop.
    struct GuardedEnd {
        Promise<StatementEnd> statement;
        Promise<StatementEnd> handedOut;
        std::shared_ptr<const bool> stopped;
    };
    static QCoro::Task<void> placeGuarded(std::shared_ptr<PostgresDatabaseConnection> self, PGQuery query,
                                          std::shared_ptr<PGStatementSink> sink, PGGuardedReads::Access access,
                                          std::function<bool()> wanted, std::function<void()> closed,
                                          std::optional<GuardedEnd> relayed);
    // The placing itself, which awaits the guard's statements: the state found at its turn, and
    // the first failure of the statements around it; `stopped` (set when the consumer stopped
    // before the end) has its savepoint rolled back to.
    static QCoro::Task<void> placeGuardedRead(std::shared_ptr<PostgresDatabaseConnection> self, PGQuery query,
                                              std::shared_ptr<PGStatementSink> sink, PGGuardedReads::Access access,
                                              std::function<bool()> wanted, std::shared_ptr<const bool> stopped,
                                              std::optional<TransactionState> &state, std::exception_ptr &closing);
    // A prepared statement's runs (`preparedID` not 0) are pipelined.
    std::shared_ptr<PGStatementSink> startExecute(Promise<qint64> done, Promise<StatementEnd> ended, const QString &sql,
                                                  const QList<DBValue> &parameters, quint64 preparedID = 0);
    QCoro::Task<qint64> runExecute(QString sql, QList<DBValue> parameters, quint64 preparedID, std::stop_token token);
    // As runExecute, returning the statement's end (its command tag and the rows counted in it).
    QCoro::Task<StatementEnd> runExecuteCounted(QString sql, QList<DBValue> parameters, quint64 preparedID,
                                                std::stop_token token);
    // The server-side name under which the prepared statement `id` runs with these parameter
    // types; empty when it runs unprepared.
    QByteArray preparedName(quint64 id, const std::vector<quint32> &types);
    void statementStarted();
    void statementEnded();
    // How a statement's guard asks the server to cancel it.
    PGStatementGuard::CancelRequest cancelRequest();
    void installLostCallback(std::function<void()> callback);
    void notifyConnectionLost();
    void scheduleKeepAlive();
    QCoro::Task<void> pingIfIdle(double interval);
    static QCoro::Task<void> keepAliveTick(std::weak_ptr<PostgresDatabaseConnection> connection);
    static QCoro::Task<void> cancelThen(std::shared_ptr<PostgresDatabaseConnection> connection, std::stop_token abandon,
                                        std::function<void()> done);
    // Resumes once no shielded statement of the session is on its way (PGSession::Shielding): a
    // cancel request must never reach one.
    static QCoro::Task<void> untilUnshielded(std::shared_ptr<PGSession> session);
    // Runs an internal statement (set-up, ping, catalog, cancel) to its end and returns its
    // result: no time-out, no activity counting. Throws the client layer's error unmapped.
    static QCoro::Task<PGResultPtr> runInternal(std::shared_ptr<PGSession> session, PGQuery query,
                                                PGSession::Pipelining pipelining = PGSession::Pipelining::Off);

    using Clock = std::chrono::steady_clock;

    // Fixed at creation.
    const ConnectionConfig m_config;
    const ConnectionSecrets m_secrets;
    const ConnectionTuning m_tuning;
    const QString m_endpointHost;
    const qint64 m_endpointPort;
    // Both are let go only by the destructor.
    std::shared_ptr<ActorThread> m_thread;
    // The SSH tunnel the session runs through, when there is one; leased sessions have none.
    std::shared_ptr<SSHTunnel> m_tunnel;
    // The tunnel the session runs through, its own or its lessor's; none without one.
    const std::weak_ptr<SSHTunnel> m_way;
    // Set while the connection opens, on its thread, and only read afterwards (from any thread):
    // the server's version, and the kept settings whose defaults the session put back then.
    int m_serverVersion = 0;
    QList<PGSession::PutBack> m_changedAtStart;

    // The connection's thread only.
    std::shared_ptr<PGSession> m_session;
    std::optional<qint32> m_backendPID;
    std::unique_ptr<QTimer> m_keepAliveTimer;
    int m_activeStreams = 0;
    Clock::time_point m_lastActivity = Clock::now();
    std::function<void()> m_onConnectionLost;
    bool m_isClosing = false;
    bool m_didNotifyConnectionLost = false;
    bool m_lossPending = false;
    std::vector<std::shared_ptr<PostgresDatabaseConnection>> m_leasedSessions;
    // Per prepared statement, the parameter types it was prepared for, by name.
    std::unordered_map<quint64, std::vector<std::pair<std::vector<quint32>, QByteArray>>> m_prepared;
    quint64 m_lastPreparedID = 0;
    int m_inFlightLeases = 0;
    // Cancel requests on their way, which close() abandons (m_closing) and waits for: a cancel
    // session must not go on after its connection was closed.
    std::stop_source m_closing;
    int m_cancelsInFlight = 0;
    std::vector<Promise<void>> m_cancelsEnded;
    // Leased sessions given back and still closing: close() waits for them as well.
    int m_releasesInFlight = 0;
    std::vector<Promise<void>> m_releasesEnded;
    // The statement and plan of the last capped query's judgment, until another statement starts.
    std::optional<std::pair<QString, QByteArray>> m_checkedPlan;

    std::atomic<int> m_leasedSessionCount = 0;
};

} // namespace pelidor
