// PostgresDatabaseConnection: the reads behind a result's editing, made on the session that ran
// the statement and kept from touching its transaction: the description of the result's source
// table, and which reads of that table the rows draw on, from the server's plan of the statement.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/models/DBError.h"
#include "core/postgres/PGGuardedReads.h"
#include "core/postgres/PGPlanCalls.h"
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

// The session's own: the most recent savepoint of a name is the one ROLLBACK TO and RELEASE
// reach, so a savepoint of the user's of the same name, made before, is left alone.
const QByteArray Savepoint = QByteArrayLiteral("\"_pelidor_trace\"");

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

} // namespace

QCoro::Task<std::optional<std::vector<PGResultPtr>>> PostgresDatabaseConnection::traceReads(std::vector<PGQuery> queries,
                                                                                            bool readOnly)
{
    // Reads can fail where the statement ran (it may have changed search_path, or dropped what
    // it read), and a cancel request meant for the run can reach them: placed so that the
    // user's transaction stays as it was. Plain reads are pipelined: one round trip for the
    // savepoint and the reads, one more for the rollback, which waits for them; read-only ones
    // each wait for what goes before them (PGGuardedReads). A server that does not answer
    // holds the caller up no longer than it would hold a statement.
    std::vector<Promise<PGResultPtr>> read(queries.size());
    std::vector<PGGuardedReads::Read> reads;
    reads.reserve(queries.size());
    for (size_t i = 0; i < queries.size(); ++i) {
        reads.push_back({std::move(queries[i]), PGTimedSink::make(std::make_shared<PGWholeResultSink>(read[i]),
                                                                  m_session, m_tuning.queryTimeout, cancelRequest())});
    }
    const PGGuardedReads::Placed placed = co_await PGGuardedReads::place(m_session, std::move(reads),
                                                                         readOnly ? PGGuardedReads::Access::ReadOnly
                                                                                  : PGGuardedReads::Access::Plain,
                                                                         Savepoint, m_tuning.queryTimeout);
    if (!placed.sent())
        co_return std::nullopt;

    // Each round trip awaited at its last statement, by when the ones before it have ended. The
    // first failure is the one reported, once the transaction is as it was: the savepoint's,
    // the reads' in their order, the rollback's.
    std::vector<std::exception_ptr> failures(read.size() + 2);
    std::vector<PGResultPtr> results(read.size());
    for (size_t i = read.size(); i-- > 0;)
        results[i] = co_await resultOf(read[i], &failures[i + 1]);
    for (const auto &[side, failure] :
         {std::pair{placed.opened, &failures.front()}, {placed.closed, &failures.back()}}) {
        try {
            co_await side;
        } catch (...) {
            *failure = mapError(std::current_exception());
        }
    }
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    co_return results;
}

QCoro::Task<std::optional<TableInfo>> PostgresDatabaseConnection::tableInfoForSourceTableID(quint32 tableID)
{
    return runOnActor(*m_thread, [self = shared_from_this(), tableID]() -> QCoro::Task<std::optional<TableInfo>> {
        // The table's name and its description read at once, all by the oid.
        const QList<DBValue> oid{DBValue::integer(tableID)};
        std::vector<PGQuery> reads{
            makeQuery(QStringLiteral("SELECT n.nspname, c.relname\n"
                                     "FROM pg_catalog.pg_class c\n"
                                     "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                                     "WHERE c.oid = $1::pg_catalog.oid AND c.relkind IN ('r', 'p')"),
                      oid)};
        for (PGQuery &statement : descriptionStatements({"$1::pg_catalog.oid", makeQuery(QString(), oid)}))
            reads.push_back(std::move(statement));
        std::optional<std::vector<PGResultPtr>> results = co_await self->traceReads(std::move(reads));
        if (!results)
            co_return std::nullopt;
        const PGResultReader names(results->front().get());
        if (names.count() != 1)
            co_return std::nullopt;
        const TableIdentifier table{names.text(0, 0), names.text(0, 1)};
        results->erase(results->begin());
        co_return describedTable(table, *results);
    });
}

QCoro::Task<std::optional<int>> PostgresDatabaseConnection::sourceTableReadsPerRow(QString sql, quint32 tableID)
{
    return runOnActor(
        *m_thread, [self = shared_from_this(), sql = std::move(sql), tableID]() -> QCoro::Task<std::optional<int>> {
            // The plan names the relations it scans: a partitioned table only through its
            // partitions, an inherited one with its children; the session's own temporary
            // schema as pg_temp. Qualified: an unqualified name would find a temporary table
            // of the same name first.
            PGQuery family =
                makeQuery(QStringLiteral(
                              "WITH RECURSIVE family(oid) AS (\n"
                              "  SELECT $1::pg_catalog.oid\n"
                              "  UNION\n"
                              "  SELECT i.inhrelid FROM pg_catalog.pg_inherits i JOIN family f ON i.inhparent = f.oid\n"
                              ")\n"
                              "SELECT n.nspname, c.relname, c.relnamespace = pg_catalog.pg_my_temp_schema()\n"
                              "FROM family f\n"
                              "JOIN pg_catalog.pg_class c ON c.oid = f.oid\n"
                              "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"),
                          {DBValue::integer(tableID)});
            // Planned on this session, so it reads the names as the statement did (search_path,
            // temporary tables, an open transaction's own tables). Sent through the extended
            // protocol, which takes one statement only. VERBOSE gives each scan's schema.
            PGQuery explain = makeQuery(QStringLiteral("EXPLAIN (FORMAT JSON, VERBOSE, COSTS OFF) ") + sql, {});
            std::vector<PGQuery> reads;
            reads.push_back(std::move(family));
            reads.push_back(std::move(explain));
            const std::optional<std::vector<PGResultPtr>> results = co_await self->traceReads(std::move(reads), true);
            if (!results)
                co_return std::nullopt;

            const PGResultReader familyRows((*results)[0].get());
            QSet<TableIdentifier> relations;
            for (int row = 0; row < familyRows.count(); ++row) {
                const QString name = familyRows.text(row, 1);
                relations.insert(TableIdentifier{familyRows.text(row, 0), name});
                if (familyRows.boolean(row, 2))
                    relations.insert(TableIdentifier{QStringLiteral("pg_temp"), name});
            }
            const PGResultReader planRows((*results)[1].get());
            if (relations.isEmpty() || planRows.count() != 1)
                co_return std::nullopt;
            co_return PGPlanTableReads::perRow(planRows.json(0, 0), relations);
        });
}

QCoro::Task<std::optional<bool>> PostgresDatabaseConnection::statementHasNoEffects(QString sql)
{
    return runOnActor(*m_thread, [self = shared_from_this(), sql = std::move(sql)]() -> QCoro::Task<std::optional<bool>> {
        // The plan, and with it what no plan prints: whether a cast or an equality calls a
        // VOLATILE function. Each is looked up by its index, never by a scan of the catalog: a
        // session's first reads of a catalog are what cost.
        std::vector<PGQuery> reads;
        reads.push_back(makeQuery(QStringLiteral("EXPLAIN (FORMAT JSON, VERBOSE, COSTS OFF) ") + sql, {}));
        reads.push_back(
            makeQuery(QStringLiteral(
                          "SELECT EXISTS (SELECT FROM pg_catalog.pg_cast c WHERE c.castfunc <> 0 AND (\n"
                          "    SELECT p.provolatile FROM pg_catalog.pg_proc p WHERE p.oid = c.castfunc) = 'v'),\n"
                          "  EXISTS (SELECT FROM pg_catalog.pg_operator o WHERE o.oprname = '=' AND (\n"
                          "    SELECT p.provolatile FROM pg_catalog.pg_proc p WHERE p.oid = o.oprcode) = 'v')"),
                      {}));
        std::optional<std::vector<PGResultPtr>> planned;
        try {
            planned = co_await self->traceReads(std::move(reads), true);
        } catch (const DBError &error) {
            // Planning it wrote (a STABLE function run to estimate a condition): it has effects.
            if (error.sqlState() == QStringLiteral("25006"))
                co_return false;
            throw;
        }
        if (!planned)
            co_return std::nullopt;
        const PGResultReader plan((*planned)[0].get());
        std::optional<PGPlanCalls::Calls> calls = plan.count() == 1 ? PGPlanCalls::of(plan.json(0, 0)) : std::nullopt;
        if (calls && calls->hidesExpressions)
            PGPlanCalls::scanStatement(sql, *calls);
        const PGResultReader unprinted((*planned)[1].get());
        if (!calls || unprinted.count() != 1)
            co_return std::nullopt;
        PGPlanCalls::VolatileNames catalog;
        catalog.casts = unprinted.boolean(0, 0);
        if (unprinted.boolean(0, 1))
            catalog.operators.insert(QStringLiteral("="));
        if (!PGPlanCalls::changesNothing(*calls, catalog) || !PGPlanCalls::needsLookup(*calls))
            co_return PGPlanCalls::changesNothing(*calls, catalog);

        // The names the plan calls, in a second round trip: which of them are VOLATILE in any
        // form, and whether any operator is, where a sub-select hides its own.
        const auto arrayOf = [](const QSet<QString> &names) {
            QStringList quoted;
            for (QString name : names)
                quoted.append(QLatin1Char('"')
                              + name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                                    .replace(QLatin1Char('"'), QStringLiteral("\\\""))
                              + QLatin1Char('"'));
            return DBValue::string(QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}'));
        };
        std::vector<PGQuery> lookup;
        lookup.push_back(makeQuery(
            QStringLiteral(
                "SELECT 'f', p.proname::pg_catalog.text FROM pg_catalog.pg_proc p\n"
                "WHERE p.proname = ANY ($1::pg_catalog.name[]) AND (p.provolatile = 'v' OR (\n"
                "  p.prokind = 'a' AND EXISTS (\n"
                "    SELECT FROM pg_catalog.pg_aggregate a JOIN pg_catalog.pg_proc s ON s.oid = ANY (ARRAY[\n"
                "      a.aggtransfn, a.aggfinalfn, a.aggcombinefn, a.aggserialfn, a.aggdeserialfn, a.aggmtransfn,\n"
                "      a.aggminvtransfn, a.aggmfinalfn]::pg_catalog.oid[])\n"
                "    WHERE a.aggfnoid = p.oid AND s.provolatile = 'v')))\n"
                "UNION ALL\n"
                "SELECT 'o', o.oprname::pg_catalog.text FROM pg_catalog.pg_operator o\n"
                "WHERE (o.oprname = ANY ($2::pg_catalog.name[]) OR $3::pg_catalog.bool) AND (\n"
                "  SELECT p.provolatile FROM pg_catalog.pg_proc p WHERE p.oid = o.oprcode) = 'v'"),
            {arrayOf(calls->functions), arrayOf(calls->operators), DBValue::boolean(calls->hidesOperators)}));
        const std::optional<std::vector<PGResultPtr>> looked = co_await self->traceReads(std::move(lookup));
        if (!looked)
            co_return std::nullopt;
        const PGResultReader names(looked->front().get());
        for (int row = 0; row < names.count(); ++row)
            (names.text(row, 0) == QLatin1String("f") ? catalog.functions : catalog.operators).insert(names.text(row, 1));
        co_return PGPlanCalls::changesNothing(*calls, catalog);
    });
}

} // namespace pelidor
