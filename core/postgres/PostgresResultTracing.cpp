// PostgresDatabaseConnection: which reads of a table the rows of a statement draw on, from the
// server's plan of the statement.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/postgres/PGPlanTableReads.h"
#include "core/postgres/PGResultReader.h"
#include "core/postgres/PGSession.h"
#include "core/util/ActorThread.h"
#include "core/util/RunOnActor.h"

namespace pelidor {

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
                              "  SELECT $1::oid\n"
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

            // Queued together and pipelined: one round trip for both.
            QCoro::Task<PGResultPtr> familyRead = self->catalogQuery(std::move(family));
            QCoro::Task<PGResultPtr> planRead = self->catalogQuery(std::move(explain));
            const PGResultPtr familyResult = co_await std::move(familyRead);
            const PGResultReader familyRows(familyResult.get());
            QSet<TableIdentifier> relations;
            for (int row = 0; row < familyRows.count(); ++row) {
                const QString name = familyRows.text(row, 1);
                relations.insert(TableIdentifier{familyRows.text(row, 0), name});
                if (familyRows.boolean(row, 2))
                    relations.insert(TableIdentifier{QStringLiteral("pg_temp"), name});
            }
            const PGResultPtr planResult = co_await std::move(planRead);
            const PGResultReader planRows(planResult.get());
            if (relations.isEmpty() || planRows.count() != 1)
                co_return std::nullopt;
            co_return PGPlanTableReads::perRow(planRows.json(0, 0), relations);
        });
}

} // namespace pelidor
