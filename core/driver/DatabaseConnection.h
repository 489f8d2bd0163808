#pragma once

#include "core/driver/KeptSetting.h"
#include "core/driver/PreparedStatement.h"
#include "core/driver/QueryStream.h"
#include "core/models/ConnectionConfig.h"
#include "core/models/DBValue.h"
#include "core/models/DatabaseObject.h"
#include "core/models/SchemaInfo.h"
#include "core/models/TableIdentifier.h"
#include "core/models/TableInfo.h"
#include "core/models/TransactionState.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace pelidor {

// One open connection to a database: statements, cancellation, closing, catalog reading and the
// leasing of further sessions. Implementations are actors: their state lives on a thread of
// their own, every asynchronous operation may be awaited from any thread with an event loop and
// resumes there, and operations interleave while one waits for the server (a cancel request or
// a lease runs while a statement is waiting). Failures are DBError values, or a
// CancellationError that passes unchanged. Connections are shared as
// std::shared_ptr<DatabaseConnection>.
class DatabaseConnection
{
public:
    // Where an external client program must connect to reach the same server.
    struct ToolEndpoint {
        QString host;
        qint64 port = 0;

        friend bool operator==(const ToolEndpoint &, const ToolEndpoint &) = default;
    };

    virtual ~DatabaseConnection() = default;

    // The saved connection this one was opened for; readable from any thread.
    virtual const ConnectionConfig &config() const = 0;

    // Runs a statement with `parameters` bound in order to its placeholders $1, $2, ...
    // Returns once the first row, or the end of a result without rows, has arrived; errors before
    // that point are thrown here, later ones from the row stream. A stop request on `token` while
    // the call waits cancels the statement on the server and ends the call with a
    // CancellationError.
    virtual QCoro::Task<QueryStream> query(QString sql, QList<DBValue> parameters, std::stop_token token = {}) = 0;
    // Runs a statement to its end and returns the number of rows it returned (not the number of
    // rows it changed: a data-changing statement returns rows only through RETURNING). `token` as
    // for query().
    virtual QCoro::Task<qint64> execute(QString sql, QList<DBValue> parameters, std::stop_token token = {}) = 0;
    // As query(), except for a consumer that stops reading early (stops or drops the row stream):
    // the statement is then cancelled on the server instead of being read to its end, so the
    // connection is free again at once whatever the size of the result. Only outside a
    // transaction block (where the cancel would abort the transaction): a statement sent inside
    // one is read to its end as query() does. For statements that change no data; the default
    // reads to the end.
    virtual QCoro::Task<QueryStream> queryCancellingOnStop(QString sql, std::stop_token token = {});
    // A query run for a consumer that keeps at most `cap` rows and stops reading at the row after
    // them (a SQL tab's run).
    struct CappedQuery {
        QueryStream stream;
        // Whether the query changes nothing when run (statementHasNoEffects), judged on this
        // session as it ran; absent when no judgment could be made (in a failed block).
        std::optional<bool> hasNoEffects;
        // Whether the consumer's stop cuts the query short. Only a query that changes nothing
        // is cut; any other runs to its end, the rest read and discarded, and its stream's `ended`
        // tells how it ended. A cut one's `ended` tells nothing of the query.
        bool cutAtStop = false;
    };
    // Runs a query that SQLStatementClassifier calls read-only and explainable, for such a
    // consumer, judged first as statementHasNoEffects judges it. A connection that can sends the
    // judgment with the query and cuts it short at the consumer's stop outside a transaction
    // block (the server cancels it) and inside an open one (it is read through a cursor of cap + 1
    // rows); the judgment leaves the session's transaction as it was, and a stop request on
    // `token` that comes while it is made ends the call before the query has run. The default
    // judges with statementHasNoEffects and runs the query with queryCancellingOnStop or query.
    // `token` as for query().
    virtual QCoro::Task<CappedQuery> queryCapped(QString sql, qint64 cap, std::stop_token token = {});
    // As query(), for reading again what a query that changes nothing returned (a value the grid
    // holds cut, a further page): run so that the server refuses any write and nothing of it
    // stays. A connection that can runs it outside a transaction block inside a read-only
    // transaction that is rolled back after it, and inside an open block under a savepoint made
    // read-only, rolled back to and released after it whatever its outcome, so the block is as
    // it was; in a failed block it sends nothing and fails with the server's refusal (SQLSTATE
    // 25P02). The default runs query().
    virtual QCoro::Task<QueryStream> queryReadOnly(QString sql, QList<DBValue> parameters, std::stop_token token = {});
    // As query() without parameters, for running again, at the user's word, a statement that
    // may change data (an export of a result whose rows the tab does not hold whole): what it
    // does stays, as it would for a run of it, but its failure leaves an open transaction block
    // healthy. A connection that can runs it outside a block as query() does; inside an open
    // block under a savepoint placed with it, released after it when it succeeds, and rolled
    // back to and released when it fails (what it did undone, the block as it was); in a failed
    // block it sends nothing and fails with the server's refusal (SQLSTATE 25P02). The default
    // runs query().
    virtual QCoro::Task<QueryStream> queryGuardingBlock(QString sql, std::stop_token token = {});
    // As query() without parameters, for a statement whose whole result is read, such as a table's
    // rows for an export: the same columns, rows and errors. Only for a query that the server can
    // copy out: a SELECT, VALUES or TABLE statement. A connection that can sends the rows in bulk
    // (one stream of rows rather than a result per row); the default runs query().
    virtual QCoro::Task<QueryStream> queryInBulk(QString sql, std::stop_token token = {});
    // A statement to run many times through executePrepared. A connection that can keeps the
    // server's parse of the text from one run to the next, until deallocate(); the default
    // keeps nothing, and executePrepared then runs the text through execute().
    virtual QCoro::Task<PreparedStatement> prepare(QString sql);
    // Runs the statement as execute() runs its text with these parameters: the same result,
    // errors, time-out and cancellation.
    virtual QCoro::Task<qint64> executePrepared(PreparedStatement statement, QList<DBValue> parameters,
                                                std::stop_token token = {});
    // Lets go of what the connection keeps for the statement (once the statements queued before
    // have run); a later executePrepared of it runs the text unprepared. Never fails.
    virtual QCoro::Task<void> deallocate(PreparedStatement statement);
    // As execute() and executePrepared(), for a statement that changes rows (INSERT, UPDATE,
    // DELETE, MERGE): the same run, errors, time-out and cancellation, returning the statement's
    // command tag and the rows the server counted in it. That count is what the statement itself
    // did (an INSERT's rows that a BEFORE trigger skipped are not in it, rows a trigger's own
    // statements wrote are not either), except that a rule that replaces the statement
    // (insertsReplacedByRule) has the tag of the rule's statement. The default runs execute() or
    // executePrepared() and returns no tag: such a connection cannot tell.
    virtual QCoro::Task<StatementEnd> executeCounted(QString sql, QList<DBValue> parameters, std::stop_token token = {});
    virtual QCoro::Task<StatementEnd> executePreparedCounted(PreparedStatement statement, QList<DBValue> parameters,
                                                             std::stop_token token = {});
    // Asks the server to abandon whatever statement the connection is running. Never fails;
    // returns once the request has been sent or has failed. The request can only reach a
    // statement that is running when it is made: a statement queued behind it is sent after the
    // request is over (a connection may send prepared runs and its own catalog reads ahead while
    // the one before runs; one of those can then be reached instead). A statement of the
    // connection's own that must not be cut short (a savepoint's) is waited for first.
    virtual QCoro::Task<void> cancelRunningQuery() = 0;
    // The session's transaction block as the server reported it once the statements queued
    // before this call have ended (a cancel request on its way included); sends nothing. Absent
    // when the connection cannot tell (the default). Fails with a DBError of stage `network`
    // when the session is gone.
    virtual QCoro::Task<std::optional<TransactionState>> transactionState();
    // Settings kept for the user's statements (KeptSetting); a connection keeps none by default.
    // The kept settings that `statement` would set away from their kept forms, each with the
    // value it would set, read from its words before it runs: such a statement is not to be
    // run. Callable from any thread.
    virtual QList<KeptSetting> keptSettingsChangedBy(const QString &statement) const;
    // The kept settings whose defaults for this session (the server's, the database's, the
    // user's) are not their kept forms, each with that default: the session changed them as it
    // opened. Callable from any thread.
    virtual QList<KeptSetting> keptSettingsChangedAtStart() const;
    // The kept settings found away from their kept forms since the last call (changed where no
    // statement's words showed it, as by set_config in a function or a DO block), each with the
    // value found, once the statements queued before have ended; they are put back first.
    virtual QCoro::Task<QList<KeptSetting>> keptSettingsPutBack();
    // Ends the connection, its leased sessions included. Never fails.
    virtual QCoro::Task<void> close() = 0;
    // Whether the connection's server session is known to have ended at the server's side: the
    // server ended it (a backend terminated, the server shut down) or the connection broke from
    // there. False while it is open, and when this program ended it while the server's side was
    // still there (a server that did not answer in time, a close): the server then ends the
    // session, and rolls back a transaction open on it, only once it sees the connection gone.
    // The default knows nothing of the server, so says false. Callable from any thread.
    virtual bool endedByServer() const;
    // The callback runs at most once, when the connection is lost, never after close() began,
    // and on the connection's own thread (a callback touching another thread's state hops there
    // itself). Replaces an earlier callback. Callable from any thread.
    virtual void setOnConnectionLost(std::function<void()> callback);
    // How the SSH tunnel authenticated; absent without a tunnel.
    virtual QCoro::Task<std::optional<QString>> sshAuthDescription();
    virtual ToolEndpoint externalToolEndpoint() const;

    // Catalog introspection.
    virtual QCoro::Task<QStringList> listDatabases() = 0;
    virtual QCoro::Task<QList<SchemaInfo>> listSchemas() = 0;
    virtual QCoro::Task<QList<DatabaseObject>> listObjects(QString schema) = 0;
    // What listObjects gives for each schema, in the order given, in one call (the default
    // makes one call per schema).
    virtual QCoro::Task<QList<QList<DatabaseObject>>> listObjectsOfSchemas(QStringList schemas);
    virtual QCoro::Task<TableInfo> tableInfo(TableIdentifier table) = 0;
    virtual QCoro::Task<QString> viewDefinition(TableIdentifier view) = 0;
    virtual QCoro::Task<QString> functionDefinition(DatabaseObject function) = 0;
    virtual QCoro::Task<std::optional<qint64>> estimatedRowCount(TableIdentifier table) = 0;
    // Whether an INSERT into the table runs, in its place, the statements of a rule (an
    // unconditional INSTEAD rule on INSERT that fires in this session): the INSERT then stores
    // nothing of its own, and its command tag counts what the rule's last INSERT did wherever that
    // went, or nothing. False for a table without such a rule, and from a connection that has no
    // rules (the default).
    virtual QCoro::Task<bool> insertsReplacedByRule(TableIdentifier table);
    // The table with this identifier, as QueryColumn::sourceTableID reports it; absent when
    // there is none (or the connection cannot tell).
    virtual QCoro::Task<std::optional<TableInfo>> tableInfoForSourceTableID(quint32 tableID);
    // How many reads of that table (its partitions and inheritance children count as the table)
    // one row of the statement's result can draw on, by the plan the server makes for it now;
    // the statement is planned, never run. 1: every column of a row that names the table comes
    // from one row of it. More (a self-join) or 0 (its rows come from no read of the table): a
    // row's columns cannot be tied to one row. `sql` is one statement the server can plan
    // (SQLStatementClassifier::isExplainable), run just before on this session. Absent when the
    // connection cannot tell (the default), and in a failed transaction. Whether it succeeds,
    // fails or is cancelled, it leaves the session's transaction as it was. A stop request on
    // `token` sends its reads not at all before their turn, and after it cancels on the server
    // the one running, never another statement; the call then fails or answers none.
    virtual QCoro::Task<std::optional<int>> sourceTableReadsPerRow(QString sql, quint32 tableID,
                                                                   std::stop_token token = {});
    // What a result's editability needs of its one source table, read together: its description
    // (tableInfoForSourceTableID) and, for a `sql` that is not empty, how many reads of it one
    // row draws on (sourceTableReadsPerRow). A part that could not be read is absent; neither
    // fails the other. The default asks the two one after the other. `token` as for
    // sourceTableReadsPerRow; the parts not read are absent.
    struct SourceTableTrace {
        std::optional<TableInfo> info;
        std::optional<int> readsPerRow;
    };
    virtual QCoro::Task<SourceTableTrace> traceSourceTable(QString sql, quint32 tableID, std::stop_token token = {});
    // Whether a query changes nothing when run, by the plan the server makes for it now on this
    // session (planned, never run; views, rules and row-security checks expanded) and the
    // catalog: true when every function and operator the plan calls is IMMUTABLE or STABLE (an
    // aggregate's own functions included), no cast could call a VOLATILE function unseen, and
    // the plan neither locks rows nor reads another server (a foreign table). Then it may be cut
    // short at a row cap and run again to read its rows; a VOLATILE function (nextval, an
    // advisory lock, one that writes) may have effects that neither a read-only transaction nor a
    // rollback prevents. `sql` is a statement SQLStatementClassifier calls read-only and
    // explainable. Absent when the connection cannot tell (the default), and in a failed
    // transaction. It leaves the session's transaction as it was, as sourceTableReadsPerRow
    // does.
    virtual QCoro::Task<std::optional<bool>> statementHasNoEffects(QString sql);

    // Another connection of its own (its own server session and transaction state) to the same
    // server and database; it must be given back through releaseSession of this connection.
    virtual QCoro::Task<std::shared_ptr<DatabaseConnection>> leaseSession() = 0;
    // Closes a session leased from this connection; anything else is ignored. Never fails.
    virtual QCoro::Task<void> releaseSession(std::shared_ptr<DatabaseConnection> session) = 0;
    // Sessions currently leased; readable from any thread.
    virtual int leasedSessionCount() const = 0;

    QCoro::Task<QueryStream> query(QString sql);
    QCoro::Task<qint64> execute(QString sql);

protected:
    DatabaseConnection() = default;
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;
};

} // namespace pelidor
