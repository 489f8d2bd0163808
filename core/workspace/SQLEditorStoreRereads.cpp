// SQLEditorStore: reading a result's rows again by running its statement again: the whole
// values of cells the grid holds cut, for copies of rows and cells and for the inspector, and
// the next page of a result (Load More). Only a statement that changes nothing when run
// (SQLResultSet::canBeReadAgain, decided when it ran) is run again, and only so that the server
// refuses any write and nothing stays (readAgain): the reads can change nothing, so no production
// question is asked. None is recorded in the history; a successful read writes no message.
// And a result's export: of the rows held when the tab holds them whole, else of its statement
// run again in full: read-only as these reads when it changes nothing, and only at the user's
// word, in the transaction it was chosen in, when it may change data.

#include "core/workspace/SQLEditorStore.h"

#include "core/importexport/GridCopy.h"
#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/sql/SQLStatementClassifier.h"
#include "core/util/CancellationError.h"
#include "core/workspace/ExportStore.h"

#include <algorithm>

namespace pelidor {

using Kind = SQLStatementOutcome::Kind;
using EditableResult = ResultEditability::EditableResult;

namespace {

const QString MayChangeData = QStringLiteral("the statement may change data when run, so it is not run again");

// Why an export's statement that may change data does not run again, as it was chosen.
const QString ExportBusyRefusal = QStringLiteral(
    "not exported: this tab was busy with other work; export again once it is over");
const QString ExportBegunMeanwhileRefusal = QStringLiteral(
    "not exported: a transaction was begun in this tab meanwhile; export again to run the statement in the "
    "transaction open now");
const QString ExportFailedBlockRefusal = QStringLiteral(
    "not exported: this tab's transaction has failed, so the statement cannot run in it; roll it back first");

const QString ExportHeldChangedRefusal = QStringLiteral(
    "not exported: rows of this result were changed by edits persisted from the tab since this sheet opened; close "
    "it and export again");
const QString ExportHeldGoneRefusal = QStringLiteral("not exported: a later run has replaced this result in the tab");

QString exportEndedRefusal(const QString &ending, bool transactionOpenNow)
{
    return QStringLiteral("not exported: this tab's transaction %1; export again to run the statement %2")
        .arg(ending, transactionOpenNow ? QStringLiteral("in the transaction open now")
                                        : QStringLiteral("outside a transaction"));
}

} // namespace

QCoro::Task<QueryStream> SQLEditorStore::readAgain(const std::shared_ptr<DatabaseConnection> &session, QString sql,
                                                   std::stop_token token)
{
    return session->queryReadOnly(std::move(sql), {}, std::move(token));
}

std::optional<SQLEditorStore::ResultKnowledge> SQLEditorStore::resultKnowledge(qint64 resultID) const
{
    const int index = resultIndex(resultID);
    if (index < 0)
        return std::nullopt;
    const SQLResultSet &set = m_results[index];
    return ResultKnowledge{set.hasNoEffects, set.isWhole()};
}

QCoro::Task<> SQLEditorStore::judgeEffects(QPointer<SQLEditorStore> self, qint64 resultID)
{
    const int index = self ? self->resultIndex(resultID) : -1;
    if (index < 0 || self->m_results[index].hasNoEffects.has_value())
        co_return;
    const QString sql = self->m_results[index].sourceSQL;
    // Ids start again with every run: the set found after the judgement must be of the same run.
    const qint64 generation = self->m_runGeneration;
    std::optional<bool> verdict = false;
    if (SQLStatementClassifier::isReadOnly(sql) && SQLStatementClassifier::isExplainable(sql)) {
        std::shared_ptr<DatabaseConnection> session;
        try {
            session = co_await ensureSession(self);
            verdict = co_await session->statementHasNoEffects(sql);
        } catch (...) {
            // Not told: it counts as may change data. A lost session is given up.
            if (self && session)
                self->dropSessionIfLost(std::current_exception(), session);
            co_return;
        }
    }
    if (!self || self->m_runGeneration != generation || !verdict)
        co_return;
    const int judged = self->resultIndex(resultID);
    if (judged < 0 || self->m_results[judged].hasNoEffects.has_value())
        co_return;
    self->m_results[judged].hasNoEffects = verdict;
    Q_EMIT self->resultChanged(resultID);
    Q_EMIT self->changed();
}

QCoro::Task<std::unique_ptr<ExportStore>> SQLEditorStore::makeResultExport(qint64 resultID)
{
    return exportOfResult(QPointer(this), resultID);
}

QCoro::Task<std::unique_ptr<ExportStore>> SQLEditorStore::exportOfResult(QPointer<SQLEditorStore> self, qint64 resultID)
{
    const std::optional<ResultKnowledge> known = self ? self->resultKnowledge(resultID) : std::nullopt;
    if (!known || !self->m_results[self->resultIndex(resultID)].isWrappable)
        co_return std::unique_ptr<ExportStore>();
    // Held whole, the rows are written as the grid shows them, whatever the statement does: run
    // again, even a read may read otherwise (settings the tab changed since, rows changed since),
    // so it is neither judged nor run.
    if (!known->isWhole && !known->hasNoEffects)
        co_await judgeEffects(self, resultID);
    const std::optional<ResultKnowledge> knowledge = self ? self->resultKnowledge(resultID) : std::nullopt;
    if (!knowledge)
        co_return std::unique_ptr<ExportStore>();
    const SQLResultSet &set = self->m_results[self->resultIndex(resultID)];
    std::optional<ExportStore::Target> target;
    if (knowledge->isWhole) {
        // The rows are all here, whole: nothing needs the statement again.
        QStringList columns;
        for (const QueryColumn &column : set.columns)
            columns.append(column.name);
        QList<QList<DBValue>> rows;
        rows.reserve(set.rows.size());
        for (const Row &row : set.rows) {
            QList<DBValue> values;
            values.reserve(row.size());
            for (const GridCell &cell : row)
                values.append(cell.value);
            rows.append(std::move(values));
        }
        target = ExportStore::Target::heldResult(set.sourceSQL, std::move(columns), std::move(rows));
    } else if (knowledge->hasNoEffects == true) {
        target = ExportStore::Target::query(set.sourceSQL, ExportSource::Rerun::ReadOnly);
    } else {
        using ProductionConfirmation::RerunReason;
        const RerunReason reason = set.hasMore              ? RerunReason::FirstRows
                                   : set.holdsWrittenValues ? RerunReason::PersistedEdits
                                                            : RerunReason::CutValues;
        target = ExportStore::Target::query(set.sourceSQL, ExportSource::Rerun::GuardingBlock,
                                            ProductionConfirmation::exportRerunQuestion(set.rows.size(), reason));
    }
    auto exported = std::make_unique<ExportStore>(std::move(*target), self->m_dialect, self->exportSessionSupplier());
    // Rows taken now are what the tab holds only while the result is there as it was taken:
    // persisted edits write values the rows taken no longer show.
    if (exported->target().heldRows()) {
        exported->setHeldRowsCheck([self, resultID, generation = self->m_runGeneration]() -> std::optional<QString> {
            const int index = self && self->m_runGeneration == generation ? self->resultIndex(resultID) : -1;
            if (index < 0)
                return ExportHeldGoneRefusal;
            if (self->m_results[index].holdsWrittenValues)
                return ExportHeldChangedRefusal;
            return std::nullopt;
        });
    }
    if (exported->target().runAgainQuestion() && self->m_confirmExportRerun) {
        exported->setRunAgainConfirmation(
            [self, confirm = self->m_confirmExportRerun](ProductionQuestion question, QObject *origin) {
                return askToRunAgain(self, confirm, std::move(question), QPointer(origin));
            });
    }
    // It runs on the tab's session, guarded so that an open block stays as it was when it fails.
    // Once it is over, the tab takes the state the server reports all the same, as after a run.
    SQLEditorStore *store = self.data();
    connect(exported.get(), &ExportStore::phaseChanged, store, [store, run = exported.get()] {
        if (!run->isRunning() && store->m_session)
            followServerTransaction(QPointer(store), store->m_session, std::nullopt, TransactionControl{});
    });
    co_return exported;
}

QCoro::Task<RunAgainAnswer> SQLEditorStore::askToRunAgain(QPointer<SQLEditorStore> self, RerunConfirmation confirm,
                                                          ProductionQuestion question, QPointer<QObject> origin)
{
    if (!self)
        co_return RunAgainAnswer::given(false);
    const std::shared_ptr<const TabTransaction> transaction = self->m_openTransaction;
    const bool lostWhenChosen = self->m_transactionLost;
    if (std::optional<QString> refusal = co_await exportRerunRefusal(self, transaction, lostWhenChosen))
        co_return RunAgainAnswer::refused(std::move(*refusal));
    const bool agreed = co_await confirm(std::move(question), origin.data());
    // Gone meanwhile, the tab gives the export no session: it fails saying so.
    if (!agreed || !self)
        co_return RunAgainAnswer::given(agreed);
    if (std::optional<QString> refusal = co_await exportRerunRefusal(self, transaction, lostWhenChosen))
        co_return RunAgainAnswer::refused(std::move(*refusal));
    co_return RunAgainAnswer::given(true);
}

QCoro::Task<std::optional<QString>> SQLEditorStore::exportRerunRefusal(QPointer<SQLEditorStore> self,
                                                                       std::shared_ptr<const TabTransaction> transaction,
                                                                       bool lostWhenChosen)
{
    // Another window's work holds the session: the statement would run between its statements.
    if (self->m_isRunning || self->m_isLoadingMore || self->m_isPersistingResult)
        co_return ExportBusyRefusal;
    // Chosen outside a transaction, it was meant to keep what it does on its own: in one begun
    // since, that one's rollback would take it along unsaid.
    if (!transaction && self->m_openTransaction)
        co_return ExportBegunMeanwhileRefusal;
    // Chosen inside one, it was meant for it: on its own or in the next one, what it does would
    // stay without what came before it.
    if (transaction && transaction->ended) {
        // The loss it went with is told: nothing is refused for it again.
        if (transaction->lost)
            self->setTransactionLost(false);
        const QString ending = co_await transaction->ending.wait();
        co_return exportEndedRefusal(ending, self && self->m_openTransaction);
    }
    // Chosen while the tab showed its transaction lost, it may have been meant for that one:
    // once, the user is told instead.
    if (self->m_transactionLost && lostWhenChosen) {
        self->setTransactionLost(false);
        co_return exportEndedRefusal(self->lostTransactionEnding(), false);
    }
    // The server would refuse it: nothing is sent.
    if (self->m_transactionState == TransactionState::Failed)
        co_return ExportFailedBlockRefusal;
    co_return std::nullopt;
}

void SQLEditorStore::loadMore()
{
    if (m_isRunning || m_isLoadingMore || !m_selectedResultID || m_openInputs->takeAll())
        return;
    const int index = resultIndex(*m_selectedResultID);
    if (index < 0)
        return;
    const SQLResultSet &set = m_results[index];
    if (!set.hasMore || !set.isWrappable)
        return;
    if (set.hasNoEffects != true) {
        appendMessage(std::nullopt,
                      Kind::error(QStringLiteral("not loaded: ") + MayChangeData
                                  + QStringLiteral("; run it with LIMIT and OFFSET to see further rows")),
                      0);
        return;
    }
    setLoadingMore(true);
    m_loadMoreAnswering = false;
    m_cancelAnswering = nullptr;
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
        QueryStream stream = co_await readAgain(session, std::move(sql), ticket.token);
        // Until now its stop took it back unsent or cancelled it on the server. Now its rows are
        // coming, and a cancel has the server stop it through its stream.
        if (self && self->m_loadMore.isCurrent(ticket)) {
            self->m_loadMoreAnswering = true;
            self->m_cancelAnswering = stream.cancel;
        }
        read = co_await readCapped(std::move(stream), page, ticket);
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
        // The read's savepoint keeps an open block as it was; the tab takes the state the server
        // reports all the same.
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

// The same read as a copy's: the value shown is the row's own or none at all, and a read that
// fails or is cancelled leaves an open block as it was.
QCoro::Task<DBValue> SQLEditorStore::fetchFullCellValue(qint64 resultID, qint64 rowIndex, qint64 columnIndex,
                                                        std::stop_token token)
{
    const int index = resultIndex(resultID);
    if (index < 0 || !m_results[index].isWrappable)
        throw DBError(DBError::Stage::Sql, QStringLiteral("full value unavailable for this statement"));
    if (m_results[index].hasNoEffects != true)
        throw DBError(DBError::Stage::Sql, QStringLiteral("full value unavailable: ") + MayChangeData);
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

QCoro::Task<QHash<int, QList<DBValue>>> SQLEditorStore::readShownRows(QPointer<SQLEditorStore> self, qint64 resultID,
                                                                      QList<int> rowIndices, std::stop_token token,
                                                                      GridCopy::ReadFailure onFailure)
{
    // Taken now: the results may change while the rows are read.
    QHash<int, QList<DBValue>> read;
    const int index = self->resultIndex(resultID);
    if (index < 0 || !self->m_results[index].canBeReadAgain())
        co_return read;
    const SQLResultSet &set = self->m_results[index];
    const QString sourceSQL = set.sourceSQL;
    const std::shared_ptr<const SQLDialect> dialect = self->m_dialect;
    // A result of one table's rows names each row by its key; otherwise only all its values can.
    std::optional<QList<int>> keyPositions;
    if (const EditableResult *editable = self->editableResult(resultID))
        keyPositions = editable->pkColumnIndices;
    QHash<int, Row> shown;
    for (const int row : rowIndices) {
        if (row >= 0 && row < set.rows.size())
            shown.insert(row, set.rows[row]);
    }
    if (shown.isEmpty())
        co_return read;
    QList<int> wanted = shown.keys();
    std::sort(wanted.begin(), wanted.end());
    // Runs of rows, a short gap between two closed up: a few statements that read a little more
    // rather than one per row.
    constexpr int gap = 16;
    QList<std::pair<int, int>> runs; // first row, last row
    for (const int row : wanted) {
        if (!runs.isEmpty() && row <= runs.last().second + gap)
            runs.last().second = row;
        else
            runs.append({row, row});
    }
    // A failed block answers nothing (the server would refuse); one who asks for the error is
    // given the server's own.
    if (self->m_transactionState == TransactionState::Failed && onFailure == GridCopy::ReadFailure::LeaveOut)
        co_return read;
    std::shared_ptr<DatabaseConnection> session;
    std::exception_ptr failure;
    try {
        session = co_await ensureSession(self);
        for (const auto &[first, last] : runs) {
            if (token.stop_requested())
                throw CancellationError();
            const QString sql = SQLStatementClassifier::moreRowsSQL(sourceSQL, first, last - first + 1, *dialect);
            QueryStream stream = co_await readAgain(session, sql, token);
            int row = first;
            while (std::optional<QList<DBValue>> answer = co_await stream.rows.next()) {
                // Run again, a statement answers by place: its rows may have changed, moved or
                // come in another order (no ORDER BY). A row counts only while it is the row the
                // grid shows.
                if (const auto it = shown.constFind(row);
                    it != shown.cend() && GridCopy::isShownRow(*it, *answer, keyPositions))
                    read.insert(row, std::move(*answer));
                ++row;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // After a failure the tab is told the block's state as the server has it (the read's
    // savepoint kept it as it was); the rows not read stay cut and the copy names them.
    if (self && session && failure && !self->dropSessionIfLost(failure, session))
        followServerTransaction(self, session, std::nullopt, TransactionControl{});
    if (failure && (token.stop_requested() || isCancellation(failure)))
        throw CancellationError();
    if (token.stop_requested())
        throw CancellationError();
    if (failure && onFailure == GridCopy::ReadFailure::Throw)
        std::rethrow_exception(failure);
    co_return read;
}

QCoro::Task<CopyOutcome> SQLEditorStore::copyRows(qint64 resultID, QList<int> rowIndices, CopyFormat format,
                                                  std::stop_token token)
{
    return runCopyRows(QPointer(this), resultID, std::move(rowIndices), format, std::move(token));
}

QCoro::Task<CopyOutcome> SQLEditorStore::runCopyRows(QPointer<SQLEditorStore> self, qint64 resultID,
                                                     QList<int> rowIndices, CopyFormat format, std::stop_token token)
{
    // Everything the copy needs is taken now: the results may change while the cells are read.
    const int index = self->resultIndex(resultID);
    if (index < 0)
        co_return CopyOutcome{QString(), {}};
    QList<Row> rows = self->wholeDisplayRows(resultID);
    const QList<int> indices = GridCopy::rowsToCopy(std::move(rowIndices), rows.size());
    const auto [names, positions] = self->copyColumns(resultID, format);
    const auto write = self->copyWriter(resultID, format);
    QList<GridCopy::CutPosition> cut = GridCopy::cutPositions(rows, indices, positions);

    if (!cut.isEmpty()) {
        const QHash<int, QList<DBValue>> read = co_await readShownRows(self, resultID, GridCopy::rowsOf(cut), token);
        cut = GridCopy::fillIn(rows, cut, read);
    }
    co_return GridCopy::outcome(format, cut, names, [&] { return write(rows, indices); });
}

QCoro::Task<CopyOutcome> SQLEditorStore::copyCell(qint64 resultID, int rowIndex, int columnIndex, std::stop_token token)
{
    const QList<Row> rows = wholeDisplayRows(resultID);
    const int index = resultIndex(resultID);
    if (index < 0 || rowIndex < 0 || rowIndex >= rows.size() || columnIndex < 0 || columnIndex >= rows[rowIndex].size())
        co_return CopyOutcome{};
    const GridCell cell = rows[rowIndex][columnIndex];
    const QString column = m_results[index].columns.value(columnIndex).name;
    if (!cell.isTruncated)
        co_return CopyOutcome{cell.value.displayString(), {}};
    const QHash<int, QList<DBValue>> read = co_await readShownRows(QPointer(this), resultID, {rowIndex}, token);
    if (const auto values = read.constFind(rowIndex); values != read.cend() && columnIndex < values->size())
        co_return CopyOutcome{values->at(columnIndex).displayString(), {}};
    co_return CopyOutcome{cell.displayText(), {CopyCutCell{rowIndex, column}}};
}

} // namespace pelidor
