// SQLEditorStore: a result's staged edits as SQL, and persisting them on the tab's session.

#include "core/workspace/SQLEditorStore.h"

#include "core/driver/MutationRun.h"
#include "core/driver/MutationSQLBuilder.h"
#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace pelidor {

namespace {

using Kind = SQLStatementOutcome::Kind;

const QString PersistBusyRefusal = QStringLiteral(
    "not persisted: this tab was busy with other work; persist again once it is over");
const QString PersistBegunMeanwhileRefusal = QStringLiteral(
    "not persisted: a transaction was begun in this tab meanwhile; persist again to write the changes in the "
    "transaction open now");
// The refusal of edits meant for a transaction that ended (`ending`: "was committed").
QString persistEndedRefusal(const QString &ending, bool transactionOpenNow)
{
    return QStringLiteral("not persisted: this tab's transaction %1; persist again to write the changes %2")
        .arg(ending,
             transactionOpenNow ? QStringLiteral("in the transaction open now") : QStringLiteral("on their own"));
}

} // namespace

void SQLEditorStore::setPersistingResult(bool persisting)
{
    update(m_isPersistingResult, persisting, &SQLEditorStore::persistingResultChanged);
}

std::optional<QList<MutationStatement>> SQLEditorStore::buildResultStatements(qint64 resultID) const
{
    const ResultEditability::EditableResult *editable = editableResult(resultID);
    const auto edits = m_resultEdits.constFind(resultID);
    if (!editable || edits == m_resultEdits.cend() || edits->isEmpty())
        return std::nullopt;
    QList<MutationStatement> statements = MutationSQLBuilder::statements(*edits, editable->table,
                                                                         editable->pkColumnNames, editable->columnTypes,
                                                                         *m_dialect, editable->formComparedColumns);
    if (statements.isEmpty())
        return std::nullopt;
    return statements;
}

std::optional<QString> SQLEditorStore::previewResultSQL(qint64 resultID) const
{
    const auto statements = buildResultStatements(resultID);
    if (!statements)
        return std::nullopt;
    return MutationSQLBuilder::previewScript(*statements);
}

QCoro::Task<bool> SQLEditorStore::persistResultEdits(qint64 resultID, PersistQuestion question)
{
    return runPersistResult(QPointer(this), resultID, m_openTransaction, m_transactionLost, std::move(question));
}

QCoro::Task<bool> SQLEditorStore::refusePersistOutsideItsTransaction(QPointer<SQLEditorStore> self,
                                                                     std::shared_ptr<const TabTransaction> transaction)
{
    // Edits chosen outside a transaction were meant to be written on their own: in one begun
    // since (in another window), its rollback would take them with it unsaid.
    if (!transaction) {
        if (!self->m_openTransaction)
            co_return false;
        self->appendMessage(std::nullopt, Kind::error(PersistBegunMeanwhileRefusal), 0);
        co_return true;
    }
    // Edits chosen inside a transaction were meant for it: on their own, or in the next one,
    // they would be committed without what came before them. Only then does this wait: for the
    // server's answer to what ended it.
    if (!transaction->ended)
        co_return false;
    co_await refuseForEndedTransaction(self, std::move(transaction), persistEndedRefusal);
    co_return true;
}

// Runs on the GUI thread; after the question, everything up to setting the flag happens before
// the next suspension, so two persists started together cannot both pass the checks. After
// every suspension the store is looked at again: once it is gone or torn down, nothing more is
// sent and its session, given back by the teardown, ends what was begun.
QCoro::Task<bool> SQLEditorStore::runPersistResult(QPointer<SQLEditorStore> self, qint64 resultID,
                                                   std::shared_ptr<const TabTransaction> transaction,
                                                   bool lostWhenChosen, PersistQuestion question)
{
    // A value typed in the grid is staged first, so the question and the persist count it.
    if (self->m_openInputs->takeAll())
        co_return false;
    if (question) {
        const bool agreed = co_await question();
        if (!agreed || !self || self->m_isTornDown)
            co_return false;
    }
    if (self->m_isRunning || self->m_isLoadingMore || self->m_isPersistingResult) {
        // Another window's work took the tab while the question was open.
        if (question)
            self->appendMessage(std::nullopt, Kind::error(PersistBusyRefusal), 0);
        co_return false;
    }
    const std::optional<QList<MutationStatement>> statements = self->buildResultStatements(resultID);
    if (!statements)
        co_return false;
    if (co_await refusePersistOutsideItsTransaction(self, transaction))
        co_return false;
    if (self->m_transactionState == TransactionState::Failed) {
        self->appendMessage(std::nullopt,
                            Kind::error(QStringLiteral("transaction is failed \u2014 roll back before persisting")), 0);
        co_return false;
    }
    // Edits of rows read inside the lost transaction would be committed on their own: once, the
    // user is told instead. Not edits chosen outside a transaction before the lost one began.
    if (self->m_transactionLost && (transaction || lostWhenChosen)) {
        self->appendMessage(std::nullopt, Kind::error(persistEndedRefusal(self->lostTransactionEnding(), false)), 0);
        self->setTransactionLost(false);
        co_return false;
    }
    self->setTransactionLost(false);

    const QString savepoint = self->m_dialect->quoteIdentifier(persistSavepointName);
    // Fixed for the whole persist, whatever happens to the state meanwhile.
    const bool inTransaction = self->m_transactionState == TransactionState::Active;
    const QString open = inTransaction ? QStringLiteral("SAVEPOINT ") + savepoint : QStringLiteral("BEGIN");
    const QString close = inTransaction ? QStringLiteral("RELEASE SAVEPOINT ") + savepoint : QStringLiteral("COMMIT");
    const QStringList undo = inTransaction ? QStringList{QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint,
                                                         QStringLiteral("RELEASE SAVEPOINT ") + savepoint}
                                           : QStringList{QStringLiteral("ROLLBACK")};
    QElapsedTimer clock;
    clock.start();
    // What is staged while the statements run is not part of this persist.
    const StagedEditSet persisted = self->m_resultEdits.value(resultID);
    MutationRowGuards guards;
    if (const ResultEditability::EditableResult *editable = self->editableResult(resultID)) {
        guards = MutationSQLBuilder::rowGuards(*statements, editable->table, editable->pkColumnNames,
                                               editable->columnTypes, *self->m_dialect);
    }
    self->setPersistingResult(true);
    // A commit or rollback asked while the statements run (the user's, or the automatic one)
    // waits for this: sent between two of them, it would leave the ones after it to commit on
    // their own. Settled once the last statement, the undo included, is over.
    SharedOutcome<void> done;
    self->m_persistDone = done;
    const auto settle = qScopeGuard([done]() mutable { done.resolve(); });

    const auto storeStillThere = [&self] {
        if (!self || self->m_isTornDown)
            throw CancellationError();
    };
    std::shared_ptr<DatabaseConnection> session;
    bool opened = false;
    std::exception_ptr failure;
    // The statement that failed, when one did: the user is told which edit it wrote.
    std::optional<qsizetype> failedAt;
    bool committing = false;
    try {
        // A value the server cannot take stops the persist before anything is sent.
        MutationSQLBuilder::refuseNulCharacters(*statements);
        if (const ResultEditability::EditableResult *editable = self->editableResult(resultID))
            MutationSQLBuilder::refuseKeyCycles(persisted, editable->pkColumnNames, editable->columnTypes);
        session = co_await ensureSession(self);
        storeStillThere();
        co_await session->execute(open);
        opened = true;
        storeStillThere();
        MutationRun run(session, *statements, guards,
                        inTransaction ? QStringList{QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint}
                                      : QStringList{QStringLiteral("ROLLBACK"), QStringLiteral("BEGIN")},
                        {storeStillThere, [&](qsizetype index, qint64, bool failed) {
                             if (failed)
                                 failedAt = index;
                         }});
        co_await run.run();
        // A savepoint's release commits nothing: the user's transaction does.
        committing = !inTransaction;
        co_await session->execute(close);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!self || self->m_isTornDown) {
        if (self)
            self->setPersistingResult(false);
        co_return !failure;
    }
    if (failure) {
        if (opened) {
            // The undo's own failures are ignored: the line reports the first error.
            for (const QString &sql : undo) {
                try {
                    co_await session->execute(sql);
                } catch (...) {
                }
            }
            if (!self)
                co_return false;
        }
        const QString error = errorDescription(failure);
        self->appendMessage(std::nullopt,
                            Kind::error(failedAt ? MutationSQLBuilder::failureText(*statements, *failedAt, error)
                                        : committing
                                            ? MutationSQLBuilder::commitFailureText(!outcomeUnknown(failure), error)
                                            : error),
                            0);
        self->dropSessionIfLost(failure, session);
        self->setPersistingResult(false);
        co_return false;
    }

    self->applyResultEdits(resultID, persisted);
    self->appendMessage(std::nullopt, Kind::info(QStringLiteral("persisted %1 change(s)").arg(statements->size())),
                        clock.elapsed());
    self->setPersistingResult(false);
    co_return true;
}

} // namespace pelidor
