// PostgresDatabaseConnection: which reads of a table the rows of a statement draw on, from the
// server's plan of the statement.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/postgres/PGPlanTableReads.h"
#include "core/postgres/PGResultReader.h"
#include "core/postgres/PGSession.h"
#include "core/postgres/PGWholeResultSink.h"
#include "core/util/ActorThread.h"
#include "core/util/Promise.h"
#include "core/util/RunOnActor.h"

namespace pelidor {

namespace {

// The session's own: the most recent savepoint of a name is the one ROLLBACK TO and RELEASE
// reach, so a savepoint of the user's of the same name, made before, is left alone.
constexpr QLatin1StringView Savepoint("\"_pelidor_trace\"");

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

            // Planning can fail where the statement ran (it may have changed search_path), and a
            // cancel request meant for the run can reach it: inside an open transaction block
            // that would fail the user's transaction, so there both run under a savepoint that
            // is rolled back to and released after them, whatever their outcome. A failed
            // transaction plans nothing.
            const std::shared_ptr<PGSession> session = self->m_session;
            Promise<std::optional<TransactionState>> probed;
            session->probeTransaction(
                [probed](std::optional<TransactionState> state) mutable { probed.resolve(state); });
            const std::optional<TransactionState> state = co_await probed;
            if (state == TransactionState::Failed)
                co_return std::nullopt;
            const bool underSavepoint = state == TransactionState::Active;
            const auto enqueue = [&session](PGQuery query, std::shared_ptr<PGWholeResultSink> sink,
                                            PGSession::Shielding shielding = PGSession::Shielding::None) {
                session->enqueue(std::move(query), std::move(sink), PGSession::Mode::WholeBinary,
                                 PGSession::Pipelining::Allowed, shielding);
            };

            // Queued together and pipelined: one round trip for the savepoint and both reads,
            // one more for the rollback, which waits for them (a cancel request may reach them,
            // never it).
            Promise<PGResultPtr> opened, familyRead, planRead, rolledBack, released;
            const auto rollback = std::make_shared<PGWholeResultSink>(rolledBack);
            const auto release = std::make_shared<PGWholeResultSink>(released);
            if (underSavepoint) {
                // Without the savepoint (the transaction ended meanwhile, or failed), ROLLBACK TO
                // would reach an older one of the same name, or none: both are taken back unsent.
                const std::weak_ptr<PGSession> weakSession = session;
                const auto takeBackUnlessMade = [weakSession, rollback, release](bool made) {
                    if (const std::shared_ptr<PGSession> alive = weakSession.lock(); alive && !made) {
                        alive->withdraw(rollback.get());
                        alive->withdraw(release.get());
                    }
                };
                enqueue(makeQuery(QStringLiteral("SAVEPOINT ") + Savepoint, {}),
                        std::make_shared<PGWholeResultSink>(opened, takeBackUnlessMade),
                        PGSession::Shielding::Shielded);
            }
            enqueue(std::move(family), std::make_shared<PGWholeResultSink>(familyRead));
            enqueue(std::move(explain), std::make_shared<PGWholeResultSink>(planRead));
            if (underSavepoint) {
                enqueue(makeQuery(QStringLiteral("ROLLBACK TO SAVEPOINT ") + Savepoint, {}), rollback,
                        PGSession::Shielding::Shielded);
                enqueue(makeQuery(QStringLiteral("RELEASE SAVEPOINT ") + Savepoint, {}), release,
                        PGSession::Shielding::Shielded);
            }

            // Each round trip awaited at its last statement, by when the ones before it have
            // ended. The first failure is the one reported, once the transaction is as it was.
            std::exception_ptr openFailure, familyFailure, planFailure, rollbackFailure, releaseFailure;
            const PGResultPtr planResult = co_await resultOf(planRead, &planFailure);
            const PGResultPtr familyResult = co_await resultOf(familyRead, &familyFailure);
            if (underSavepoint) {
                co_await resultOf(opened, &openFailure);
                if (openFailure)
                    std::rethrow_exception(openFailure);
                co_await resultOf(released, &releaseFailure);
                co_await resultOf(rolledBack, &rollbackFailure);
            }
            for (const std::exception_ptr &failure : {familyFailure, planFailure, rollbackFailure, releaseFailure}) {
                if (failure)
                    std::rethrow_exception(failure);
            }

            const PGResultReader familyRows(familyResult.get());
            QSet<TableIdentifier> relations;
            for (int row = 0; row < familyRows.count(); ++row) {
                const QString name = familyRows.text(row, 1);
                relations.insert(TableIdentifier{familyRows.text(row, 0), name});
                if (familyRows.boolean(row, 2))
                    relations.insert(TableIdentifier{QStringLiteral("pg_temp"), name});
            }
            const PGResultReader planRows(planResult.get());
            if (relations.isEmpty() || planRows.count() != 1)
                co_return std::nullopt;
            co_return PGPlanTableReads::perRow(planRows.json(0, 0), relations);
        });
}

} // namespace pelidor
