/*
 * Supplies the fallbacks for a connection's optional operations, so an implementation must provide
 * only the pure virtual ones. Some answer at once with absent, false or an empty value, meaning
 * that the connection cannot tell or keeps nothing. The others build on query(), execute() and
 * further virtual calls, so an override of one of those also reaches the fallbacks that use it.
 */
#include "core/driver/DatabaseConnection.h"

#include "core/models/DBError.h"
#include "core/util/CancellationError.h"

namespace pelidor {

void DatabaseConnection::setOnConnectionLost(std::function<void()>) {}

bool DatabaseConnection::endedByServer() const
{
    return false;
}

QCoro::Task<std::optional<TransactionState>> DatabaseConnection::transactionState()
{
    co_return std::nullopt;
}

QList<KeptSetting> DatabaseConnection::keptSettingsChangedBy(const QString &) const
{
    return {};
}

QList<KeptSetting> DatabaseConnection::keptSettingsChangedAtStart() const
{
    return {};
}

QCoro::Task<QList<KeptSetting>> DatabaseConnection::keptSettingsPutBack()
{
    co_return QList<KeptSetting>();
}

QCoro::Task<std::optional<QString>> DatabaseConnection::sshAuthDescription()
{
    co_return std::nullopt;
}

DatabaseConnection::ToolEndpoint DatabaseConnection::externalToolEndpoint() const
{
    return {config().host, config().port};
}

QCoro::Task<QList<QList<DatabaseObject>>> DatabaseConnection::listObjectsOfSchemas(QStringList schemas)
{
    QList<QList<DatabaseObject>> objects;
    // One schema at a time, so result i belongs to schemas[i]; a failure abandons the whole list.
    for (const QString &schema : std::as_const(schemas))
        objects.push_back(co_await listObjects(schema));
    co_return objects;
}

QCoro::Task<std::optional<TableInfo>> DatabaseConnection::tableInfoForSourceTableID(quint32)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> DatabaseConnection::sourceTableReadsPerRow(QString, quint32, std::stop_token)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> DatabaseConnection::statementHasNoEffects(QString)
{
    co_return std::nullopt;
}

// Each read has its own handler that swallows any exception, cancellation included, so the read
// count is still asked for when the description fails, and the caller gets whatever succeeded.
QCoro::Task<DatabaseConnection::SourceTableTrace> DatabaseConnection::traceSourceTable(QString sql, quint32 tableID,
                                                                                       std::stop_token token)
{
    SourceTableTrace trace;
    try {
        trace.info = co_await tableInfoForSourceTableID(tableID);
    } catch (...) {
    }
    if (!sql.isEmpty()) {
        try {
            trace.readsPerRow = co_await sourceTableReadsPerRow(sql, tableID, token);
        } catch (...) {
        }
    }
    co_return trace;
}

// The cap goes unused here: the consumer stops reading by itself, and the judgment only decides
// which call runs the query.
QCoro::Task<DatabaseConnection::CappedQuery> DatabaseConnection::queryCapped(QString sql, qint64, std::stop_token token)
{
    CappedQuery run;
    try {
        run.hasNoEffects = co_await statementHasNoEffects(sql);
    } catch (const DBError &error) {
        // The server refusing to plan it is the query's own to report: it runs, to its end. A
        // time-out or a lost session is its outcome already.
        if (error.stage() != DBError::Stage::Sql || !error.sqlState())
            throw;
    }
    // The judgment takes no token, so a stop made meanwhile is caught here, before the query is
    // sent.
    if (token.stop_requested())
        throw CancellationError();
    // Only a definite true allows cutting: false and absent, as after a refused plan, both take
    // the plain query().
    run.cutAtStop = run.hasNoEffects == true;
    run.stream = co_await (run.cutAtStop ? queryCancellingOnStop(sql, token) : query(sql, {}, token));
    co_return run;
}

// Not a coroutine: it hands back the task of query() itself, so the caller awaits that directly.
QCoro::Task<QueryStream> DatabaseConnection::queryReadOnly(QString sql, QList<DBValue> parameters, std::stop_token token)
{
    return query(std::move(sql), std::move(parameters), std::move(token));
}

QCoro::Task<QueryStream> DatabaseConnection::queryGuardingBlock(QString sql, std::stop_token token)
{
    return query(std::move(sql), {}, std::move(token));
}

QCoro::Task<QueryStream> DatabaseConnection::queryCancellingOnStop(QString sql, std::stop_token token)
{
    return query(std::move(sql), {}, std::move(token));
}

QCoro::Task<QueryStream> DatabaseConnection::queryInBulk(QString sql, std::stop_token token)
{
    return query(std::move(sql), {}, std::move(token));
}

QCoro::Task<PreparedStatement> DatabaseConnection::prepare(QString sql)
{
    // Carries the text along, which is what executePrepared reads back to run it.
    co_return PreparedStatement(std::move(sql), 0);
}

QCoro::Task<qint64> DatabaseConnection::executePrepared(PreparedStatement statement, QList<DBValue> parameters,
                                                        std::stop_token token)
{
    return execute(statement.sql(), std::move(parameters), std::move(token));
}

QCoro::Task<void> DatabaseConnection::deallocate(PreparedStatement)
{
    co_return;
}

QCoro::Task<StatementEnd> DatabaseConnection::executeCounted(QString sql, QList<DBValue> parameters,
                                                             std::stop_token token)
{
    // The number from execute() is dropped because it counts returned rows, not changed ones; the
    // empty StatementEnd carries no tag.
    co_await execute(std::move(sql), std::move(parameters), std::move(token));
    co_return StatementEnd{};
}

QCoro::Task<StatementEnd> DatabaseConnection::executePreparedCounted(PreparedStatement statement,
                                                                     QList<DBValue> parameters, std::stop_token token)
{
    // Goes through the virtual executePrepared, so a connection that overrides only that still
    // runs its prepared form.
    co_await executePrepared(std::move(statement), std::move(parameters), std::move(token));
    co_return StatementEnd{};
}

QCoro::Task<bool> DatabaseConnection::insertsReplacedByRule(TableIdentifier)
{
    co_return false;
}

QCoro::Task<QueryStream> DatabaseConnection::query(QString sql)
{
    // The empty list selects the virtual overload with parameters; the stop token is left at its
    // default.
    return query(std::move(sql), {});
}

QCoro::Task<qint64> DatabaseConnection::execute(QString sql)
{
    return execute(std::move(sql), {});
}

} // namespace pelidor
