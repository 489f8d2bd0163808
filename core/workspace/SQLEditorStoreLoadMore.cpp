// Going past a SQL tab's row cap and cell cuts: the next page of a result and the whole value of
// one cell, both by running the result's statement again wrapped in a sub-select with a limit
// and offset. Neither is recorded in the history; a successful fetch writes no message.

#include "core/workspace/SQLEditorStore.h"

#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/sql/SQLStatementClassifier.h"
#include "core/util/CancellationError.h"

namespace pelidor {

using Kind = SQLStatementOutcome::Kind;

void SQLEditorStore::loadMore()
{
    if (m_isRunning || m_isLoadingMore || !m_selectedResultID)
        return;
    const int index = resultIndex(*m_selectedResultID);
    if (index < 0)
        return;
    const SQLResultSet &set = m_results[index];
    if (!set.hasMore || !set.isWrappable)
        return;
    setLoadingMore(true);
    // One row more than a page tells whether yet more rows exist.
    const qint64 page = std::max<qint64>(m_resultRowCap, 0);
    QString sql = SQLStatementClassifier::moreRowsSQL(set.sourceSQL, set.rows.size(), page + 1, *m_dialect);
    runLoadMore(QPointer(this), m_loadMore.start(), m_runGeneration, set.id, std::move(sql));
}

QCoro::Task<> SQLEditorStore::runLoadMore(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket, qint64 generation,
                                          qint64 resultID, QString sql)
{
    if (!self)
        co_return;
    const qint64 page = std::max<qint64>(self->m_resultRowCap, 0);
    CappedRows read;
    std::shared_ptr<DatabaseConnection> session;
    std::exception_ptr failure;
    try {
        session = co_await ensureSession(self);
        read = co_await readCapped(co_await session->query(std::move(sql), {}, ticket.token), page, ticket);
    } catch (const CancellationError &) {
        // A new run has cleared the flag itself.
        if (self && self->m_runGeneration == generation)
            self->setLoadingMore(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self || ticket.stopRequested() || self->m_runGeneration != generation)
            co_return;
        self->setLoadingMore(false);
        self->appendMessage(std::nullopt, Kind::error(errorDescription(failure)), 0);
        // A failure inside a transaction block aborts it.
        if (session && !self->dropSessionIfLost(failure, session))
            co_await followServerTransaction(self, session, std::nullopt, TransactionControl{});
        co_return;
    }
    if (!self || self->m_runGeneration != generation)
        co_return;
    if (!ticket.stopRequested() && self->resultIndex(resultID) >= 0)
        self->appendResultRows(resultID, std::move(read.rows), read.hasMore);
    self->setLoadingMore(false);
}

// The same read as a copy's, under a savepoint inside an open block: the value shown is the
// row's own or none at all, and a read that fails or is cancelled leaves the block as it was.
QCoro::Task<DBValue> SQLEditorStore::fetchFullCellValue(qint64 resultID, qint64 rowIndex, qint64 columnIndex,
                                                        std::stop_token token)
{
    const int index = resultIndex(resultID);
    if (index < 0 || !m_results[index].isWrappable)
        throw DBError(DBError::Stage::Sql, QStringLiteral("full value unavailable for this statement"));
    const DBError gone(DBError::Stage::Sql, QStringLiteral("row no longer exists"));
    if (rowIndex < 0 || rowIndex >= m_results[index].rows.size() || columnIndex < 0)
        throw gone;
    const int row = int(rowIndex);
    const QHash<int, QList<DBValue>> read = co_await readShownRows(QPointer(this), resultID, {row}, std::move(token),
                                                                   GridCopy::ReadFailure::Throw);
    const auto values = read.constFind(row);
    if (values == read.cend() || columnIndex >= values->size())
        throw gone;
    co_return values->at(columnIndex);
}

} // namespace pelidor
