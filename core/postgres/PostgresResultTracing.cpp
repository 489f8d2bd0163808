// PostgresDatabaseConnection: the reads behind a result's editing, made on the session that ran
// the statement and kept from touching its transaction: the description of the result's source
// table, which reads of that table the rows draw on, from the server's plan of the statement, and
// whether the statement changes anything when run.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/models/DBError.h"
#include "core/postgres/PGEffectsCheck.h"
#include "core/postgres/PGGuardedReads.h"
#include "core/postgres/PGPlanTableReads.h"
#include "core/postgres/PGResultReader.h"
#include "core/postgres/PGSession.h"
#include "core/postgres/PGTimedSink.h"
#include "core/postgres/PGWholeResultSink.h"
#include "core/util/ActorThread.h"
#include "core/util/Promise.h"
#include "core/util/RunOnActor.h"

namespace pelidor {

namespace {

// The base of the savepoint's name: the group makes it its own (PGGuardedReads).
const QByteArray Savepoint = QByteArrayLiteral("_pelidor_trace");

// The statement's result; none when it failed, its error then kept in `failure`.
QCoro::Task<PGResultPtr> resultOf(Promise<PGResultPtr> read, std::exception_ptr *failure)
{
    try {
        co_return co_await read;
    } catch (...) {
        *failure = PostgresDatabaseConnection::mapError(std::current_exception());
    }
    co_return PGResultPtr();
}

// The table with its partitions and inheritance children: the plan names the relations it
// scans, a partitioned table only through its partitions, an inherited one with its children;
// the session's own temporary schema as pg_temp. Qualified: an unqualified name would find a
// temporary table of the same name first.
PGQuery familyRead(quint32 tableID)
{
    return PostgresDatabaseConnection::makeQuery(
        QStringLiteral("WITH RECURSIVE family(oid) AS (\n"
                       "  SELECT $1::pg_catalog.oid\n"
                       "  UNION\n"
                       "  SELECT i.inhrelid FROM pg_catalog.pg_inherits i JOIN family f ON i.inhparent = f.oid\n"
                       ")\n"
                       "SELECT n.nspname, c.relname, c.relnamespace = pg_catalog.pg_my_temp_schema()\n"
                       "FROM family f\n"
                       "JOIN pg_catalog.pg_class c ON c.oid = f.oid\n"
                       "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"),
        {DBValue::integer(tableID)});
}

// How many reads of the family one row draws on, by the plan.
std::optional<int> readsPerRow(const pg_result *family, const QByteArray &plan)
{
    const PGResultReader familyRows(family);
    QSet<TableIdentifier> relations;
    for (int row = 0; row < familyRows.count(); ++row) {
        const QString name = familyRows.text(row, 1);
        relations.insert(TableIdentifier{familyRows.text(row, 0), name});
        if (familyRows.boolean(row, 2))
            relations.insert(TableIdentifier{QStringLiteral("pg_temp"), name});
    }
    if (relations.isEmpty() || plan.isEmpty())
        return std::nullopt;
    return PGPlanTableReads::perRow(plan, relations);
}

QByteArray planOf(const pg_result *explain)
{
    const PGResultReader rows(explain);
    return rows.count() == 1 ? rows.json(0, 0) : QByteArray();
}

} // namespace

QCoro::Task<std::optional<std::vector<PostgresDatabaseConnection::TracedRead>>>
PostgresDatabaseConnection::traceReadsEach(std::vector<PGQuery> queries, bool readOnly, std::stop_token token)
{
    // Reads can fail where the statement ran (it may have changed search_path, or dropped what
    // it read), and a cancel request meant for the run can reach them: placed so that the
    // user's transaction stays as it was, with everything around them in one round trip
    // (PGGuardedReads). A server that does not answer holds the caller up no longer than it would
    // hold a statement.
    std::vector<Promise<PGResultPtr>> read(queries.size());
    std::vector<PGGuardedReads::Read> reads;
    std::vector<std::weak_ptr<PGTimedSink>> timed;
    reads.reserve(queries.size());
    for (size_t i = 0; i < queries.size(); ++i) {
        auto sink = PGTimedSink::make(std::make_shared<PGWholeResultSink>(read[i]), m_session, m_tuning.queryTimeout,
                                      cancelRequest());
        timed.push_back(sink);
        // Stopped before their turn, they are not sent.
        reads.push_back({std::move(queries[i]), std::move(sink), PGSession::Mode::WholeBinary,
                         [token] { return !token.stop_requested(); }});
    }
    const PGGuardedReads::Placed placed = co_await PGGuardedReads::place(m_session, std::move(reads),
                                                                         readOnly ? PGGuardedReads::Access::ReadOnly
                                                                                  : PGGuardedReads::Access::Plain,
                                                                         Savepoint, m_tuning.queryTimeout);
    if (!placed.sent())
        co_return std::nullopt;
    // Stopped once sent, the read the server runs is cancelled through its own guard, so the
    // request reaches nothing else on the session: not the user's statements, not another
    // caller's.
    const std::stop_callback onStop(token, [thread = std::weak_ptr<ActorThread>(m_thread), timed] {
        if (const std::shared_ptr<ActorThread> actor = thread.lock())
            actor->post([timed] { PGTimedSink::cancelFirstRunning(timed); });
    });

    // Each awaited by when the ones before it have ended. A failure of the statements before the
    // reads is every read's (the server skipped them for it); one of those after them, the
    // transaction then perhaps not as it was, is every read's that has none of its own.
    std::vector<TracedRead> results(read.size());
    for (size_t i = read.size(); i-- > 0;)
        results[i].result = co_await resultOf(read[i], &results[i].failure);
    std::exception_ptr opening;
    std::exception_ptr closing;
    try {
        co_await placed.opened;
    } catch (...) {
        opening = mapError(std::current_exception());
    }
    try {
        co_await placed.closed;
    } catch (...) {
        closing = mapError(std::current_exception());
    }
    for (TracedRead &result : results) {
        if (opening)
            result.failure = opening;
        else if (closing && !result.failure)
            result.failure = closing;
    }
    co_return results;
}

QCoro::Task<std::optional<std::vector<PGResultPtr>>> PostgresDatabaseConnection::traceReads(std::vector<PGQuery> queries,
                                                                                            bool readOnly,
                                                                                            std::stop_token token)
{
    // The first failure is the one reported: the opening statements', the reads' in their order,
    // the closing ones'.
    std::optional<std::vector<TracedRead>> traced = co_await traceReadsEach(std::move(queries), readOnly,
                                                                            std::move(token));
    if (!traced)
        co_return std::nullopt;
    std::vector<PGResultPtr> results;
    results.reserve(traced->size());
    for (TracedRead &read : *traced) {
        if (read.failure)
            std::rethrow_exception(read.failure);
        results.push_back(std::move(read.result));
    }
    co_return results;
}

std::vector<PGQuery> PostgresDatabaseConnection::sourceTableReads(quint32 tableID)
{
    // The table's name and its description read at once, all by the oid.
    const QList<DBValue> oid{DBValue::integer(tableID)};
    std::vector<PGQuery> reads{makeQuery(QStringLiteral("SELECT n.nspname, c.relname\n"
                                                        "FROM pg_catalog.pg_class c\n"
                                                        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                                                        "WHERE c.oid = $1::pg_catalog.oid AND c.relkind IN ('r', 'p')"),
                                         oid)};
    for (PGQuery &statement : descriptionStatements({"$1::pg_catalog.oid", makeQuery(QString(), oid)}))
        reads.push_back(std::move(statement));
    return reads;
}

std::optional<TableInfo> PostgresDatabaseConnection::sourceTableFrom(std::vector<PGResultPtr> results)
{
    const PGResultReader names(results.front().get());
    if (names.count() != 1)
        return std::nullopt;
    const TableIdentifier table{names.text(0, 0), names.text(0, 1)};
    results.erase(results.begin());
    return describedTable(table, results);
}

QCoro::Task<std::optional<TableInfo>> PostgresDatabaseConnection::tableInfoForSourceTableID(quint32 tableID)
{
    return runOnActor(*m_thread, [self = shared_from_this(), tableID]() -> QCoro::Task<std::optional<TableInfo>> {
        std::optional<std::vector<PGResultPtr>> results = co_await self->traceReads(sourceTableReads(tableID));
        if (!results)
            co_return std::nullopt;
        co_return sourceTableFrom(std::move(*results));
    });
}

std::optional<QByteArray> PostgresDatabaseConnection::takeCheckedPlan(const QString &sql)
{
    if (!m_checkedPlan || m_checkedPlan->first != sql)
        return std::nullopt;
    return std::exchange(m_checkedPlan, std::nullopt)->second;
}

QCoro::Task<std::optional<int>> PostgresDatabaseConnection::sourceTableReadsPerRow(QString sql, quint32 tableID,
                                                                                   std::stop_token token)
{
    return runOnActor(*m_thread,
                      [self = shared_from_this(), sql = std::move(sql), tableID,
                       token = std::move(token)]() -> QCoro::Task<std::optional<int>> {
                          // As traceSourceTable traces, a failure thrown once the transaction is as it was.
                          std::optional<QByteArray> plan = self->takeCheckedPlan(sql);
                          std::vector<PGQuery> reads;
                          reads.push_back(familyRead(tableID));
                          if (!plan)
                              reads.push_back(PGEffectsCheck(sql).explain());
                          const std::optional<std::vector<PGResultPtr>> results =
                              co_await self->traceReads(std::move(reads), !plan, token);
                          if (!results)
                              co_return std::nullopt;
                          if (!plan)
                              plan = planOf((*results)[1].get());
                          co_return readsPerRow(results->front().get(), *plan);
                      });
}

QCoro::Task<DatabaseConnection::SourceTableTrace> PostgresDatabaseConnection::traceSourceTable(QString sql,
                                                                                               quint32 tableID,
                                                                                               std::stop_token token)
{
    return runOnActor(*m_thread,
                      [self = shared_from_this(), sql = std::move(sql), tableID,
                       token = std::move(token)]() -> QCoro::Task<SourceTableTrace> {
                          co_return co_await self->traceOnActor(sql, tableID, token);
                      });
}

QCoro::Task<DatabaseConnection::SourceTableTrace> PostgresDatabaseConnection::traceOnActor(QString sql, quint32 tableID,
                                                                                           std::stop_token token)
{
    // The plan the statement was judged by as it ran is the one its rows came from: it is planned
    // again only when there is none. Planned on this session, so it reads the names as the
    // statement did (search_path, temporary tables, an open transaction's own tables); read-only,
    // since planning runs STABLE functions of constants to estimate a condition.
    std::optional<QByteArray> plan = sql.isEmpty() ? std::nullopt : takeCheckedPlan(sql);
    const bool planAgain = !sql.isEmpty() && !plan;
    std::vector<PGQuery> reads = sourceTableReads(tableID);
    const size_t family = reads.size();
    if (!sql.isEmpty())
        reads.push_back(familyRead(tableID));
    // Last: planning may fail where reading the catalog does not.
    if (planAgain)
        reads.push_back(PGEffectsCheck(sql).explain());
    SourceTableTrace trace;
    std::optional<std::vector<TracedRead>> traced = co_await traceReadsEach(std::move(reads), planAgain,
                                                                            std::move(token));
    if (!traced)
        co_return trace;
    std::vector<PGResultPtr> description;
    bool whole = true;
    for (size_t i = 0; i < family; ++i) {
        whole = whole && !(*traced)[i].failure;
        description.push_back(std::move((*traced)[i].result));
    }
    if (whole) {
        try {
            trace.info = sourceTableFrom(std::move(description));
        } catch (...) {
            // A description that cannot be read is none.
        }
    }
    if (!sql.isEmpty()) {
        const TracedRead &familyRows = (*traced)[family];
        if (planAgain) {
            const TracedRead &explain = (*traced)[family + 1];
            if (!explain.failure)
                plan = planOf(explain.result.get());
        }
        if (!familyRows.failure && plan)
            trace.readsPerRow = readsPerRow(familyRows.result.get(), *plan);
    }
    co_return trace;
}

QCoro::Task<std::optional<bool>> PostgresDatabaseConnection::statementHasNoEffects(QString sql)
{
    return runOnActor(*m_thread, [self = shared_from_this(), sql = std::move(sql)]() -> QCoro::Task<std::optional<bool>> {
        PGEffectsCheck check(sql);
        std::optional<std::vector<PGResultPtr>> planned;
        try {
            planned = co_await self->traceReads({check.explain(), check.names()}, true);
        } catch (const DBError &error) {
            // Planning it wrote (a STABLE function run to estimate a condition): it has effects.
            if (error.sqlState() == QStringLiteral("25006"))
                co_return false;
            throw;
        }
        if (!planned)
            co_return std::nullopt;
        check.take((*planned)[0].get(), (*planned)[1].get());
        if (std::optional<PGQuery> lookup = check.lookup()) {
            // The names only the plan shows, in a second round trip.
            std::vector<PGQuery> reads;
            reads.push_back(std::move(*lookup));
            const std::optional<std::vector<PGResultPtr>> looked = co_await self->traceReads(std::move(reads));
            if (!looked)
                co_return std::nullopt;
            check.takeLookup(looked->front().get());
        }
        co_return check.verdict();
    });
}

} // namespace pelidor
