// Running a SQL tab's statements: choosing them, the confirmations, one statement after another
// on the tab's session with capped results, the message lines, the error highlight, history
// entries and cancellation.

#include "core/workspace/SQLEditorStore.h"

#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/models/GridCell.h"
#include "core/sql/SQLStatementClassifier.h"
#include "core/sql/SQLStatementSplitter.h"
#include "core/driver/StatementLeftError.h"
#include "core/util/CancellationError.h"
#include "core/util/WholeMilliseconds.h"

#include <QHash>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace pelidor {

using Kind = SQLStatementOutcome::Kind;

namespace {

const QString BegunMeanwhileRefusal = QStringLiteral(
    "not run: a transaction was begun in this tab meanwhile; run again to run in the transaction open now");
const QString BusyRefusal = QStringLiteral("not run: this tab was busy with other work; run again once it is over");
// What a cancel says when no statement of the run was on its way.
const QString CancelledBeforeNext = QStringLiteral(
    "cancelled before the next statement: the statement before it had already ended");
const QString NothingToCancel = QStringLiteral("nothing to cancel: the statement had already ended");

// The refusal of statements meant for a transaction that ended (`ending`: "was committed").
QString endedTransactionRefusal(const QString &ending, bool transactionOpenNow)
{
    return QStringLiteral("not run: this tab's transaction %1; run again to run %2")
        .arg(ending, transactionOpenNow ? QStringLiteral("in the transaction open now")
                                        : QStringLiteral("outside a transaction"));
}

// What a statement that ends the block with `effect` commit or prepare means to do to it.
QString meantBy(TransactionEffect effect)
{
    return effect == TransactionEffect::Prepare ? QStringLiteral("prepared") : QStringLiteral("committed");
}

// What a statement that succeeded does to the state, by its words.
std::optional<TransactionState> stateAfter(TransactionControl control, TransactionState before)
{
    switch (control.effect) {
    case TransactionEffect::Begin:
        return TransactionState::Active;
    case TransactionEffect::Commit:
    case TransactionEffect::Rollback:
        return control.chained && isOpen(before) ? TransactionState::Active : TransactionState::Idle;
    case TransactionEffect::Prepare:
        return TransactionState::Idle;
    case TransactionEffect::None:
        break;
    }
    return before;
}

// Where a statement chosen in an earlier text stands in `text`: another window over the tab may
// have edited it while a question was open. A statement still at its place stays there; one
// that edits around it moved is found again, nearest its old place; one that was edited itself
// is not in the text any more, and its lines and error mark point nowhere.
std::optional<UTF16Range> placeOf(const SQLStatement &statement, const QString &text)
{
    const qsizetype at = statement.range.lowerBound;
    if (QStringView(text).mid(at, statement.text.size()) == statement.text)
        return statement.range;
    const qsizetype after = text.indexOf(statement.text, at);
    const qsizetype before = at > 0 ? text.lastIndexOf(statement.text, std::min(at - 1, text.size())) : -1;
    const qsizetype found = before >= 0 && (after < 0 || at - before < after - at) ? before : after;
    if (found < 0)
        return std::nullopt;
    return UTF16Range{found, found + statement.text.size()};
}

} // namespace

bool SQLEditorStore::endsBlockWhenItFails(TransactionEffect effect, const std::exception_ptr &failure)
{
    if (effect != TransactionEffect::Commit && effect != TransactionEffect::Rollback
        && effect != TransactionEffect::Prepare)
        return false;
    // Unparsed, like any error inside a block, it leaves the transaction aborted.
    try {
        std::rethrow_exception(failure);
    } catch (const DBError &error) {
        return error.stage() == DBError::Stage::Sql && !outcomeUnknown(failure)
               && error.sqlState() != QStringLiteral("42601");
    } catch (...) {
    }
    return false;
}

bool SQLEditorStore::answeredWithRollback(TransactionEffect effect, const QString &tag)
{
    return (effect == TransactionEffect::Commit || effect == TransactionEffect::Prepare)
           && tag == QLatin1String("ROLLBACK");
}

// ---------------------------------------------------------------------------------------------
// Choosing the statements

void SQLEditorStore::runCurrent(QObject *origin)
{
    run(chooseCurrent(origin));
}

void SQLEditorStore::runAll(QObject *origin)
{
    if (m_pendingSplit)
        resplitNow();
    run(choose(m_statements, origin));
}

SQLEditorStore::RunChoice SQLEditorStore::choose(QList<SQLStatement> statements, QObject *origin) const
{
    RunChoice choice{std::move(statements), m_text, {}, m_openTransaction, origin};
    choice.lostWhenChosen = m_transactionLost;
    return choice;
}

SQLEditorStore::RunChoice SQLEditorStore::chooseCurrent(QObject *origin)
{
    if (m_pendingSplit)
        resplitNow();
    RunChoice choice = choose({}, origin);
    const qsizetype length = m_text.size();
    const qsizetype start = std::clamp<qsizetype>(m_selectedRange.lowerBound, 0, length);
    const qsizetype selected = std::min(length - start, m_selectedRange.length());
    if (selected < 1) {
        if (const auto index = SQLStatementSplitter::statementIndex(start, m_statements))
            choice.statements = {m_statements[*index]};
        return choice;
    }
    choice.statements = SQLStatementSplitter::statements(m_text.mid(start, selected));
    for (SQLStatement &statement : choice.statements) {
        statement.range.lowerBound += start;
        statement.range.upperBound += start;
    }
    return choice;
}

bool SQLEditorStore::askToDiscardUnagreedEdits(RunChoice choice)
{
    if (!m_confirmDiscardResults || !hasResultEditsBeyond(choice.discardAgreed))
        return false;
    choice.discardAgreed = m_resultEdits;
    choice.answered = true;
    m_confirmDiscardResults(totalResultEditCount(), choice.origin, [self = QPointer(this), choice] {
        if (self)
            self->run(choice);
    });
    return true;
}

bool SQLEditorStore::hasResultEditsBeyond(const QHash<qint64, StagedEditSet> &agreed) const
{
    for (auto edits = m_resultEdits.cbegin(); edits != m_resultEdits.cend(); ++edits) {
        if (edits->changeCount() > 0 && agreed.value(edits.key()) != *edits)
            return true;
    }
    return false;
}

void SQLEditorStore::run(RunChoice choice)
{
    // Judged before the production question too: a transaction lost already is told of first.
    if (!mayGoOn(choice))
        return;
    if (m_confirmMutatingRun) {
        const qint64 mutating = std::count_if(choice.statements.cbegin(), choice.statements.cend(),
                                              [](const SQLStatement &s) {
                                                  return !SQLStatementClassifier::isReadOnly(s.text);
                                              });
        if (mutating > 0) {
            choice.answered = true;
            m_confirmMutatingRun(mutating, choice.origin, [self = QPointer(this), choice] {
                if (self)
                    self->startRun(choice);
            });
            return;
        }
    }
    startRun(std::move(choice));
}

bool SQLEditorStore::mayGoOn(const RunChoice &choice)
{
    if (choice.statements.isEmpty())
        return false;
    if (m_isRunning || m_isPersistingResult) {
        // Another window's run or persist took the tab while the question was open.
        if (choice.answered)
            appendMessage(std::nullopt, Kind::error(BusyRefusal), 0);
        return false;
    }
    // Staged result edits are asked about first: those staged since an earlier answer too
    // (another window may stage while a question is open), so a run drops no edit unasked. A run
    // replaces the results: a value typed in their grid (before the run was asked for, or while a
    // question was open) is staged first and asked about with them; a refused one stops the run.
    if (m_openInputs->takeAll() || askToDiscardUnagreedEdits(choice))
        return false;
    return !refuseRunOutsideItsTransaction(choice) && !refuseRunAfterLostTransaction(choice);
}

bool SQLEditorStore::refuseRunOutsideItsTransaction(const RunChoice &choice)
{
    // Statements chosen outside a transaction were meant to commit on their own: in one begun
    // since (in another window), its rollback would take them with it unsaid. Even those that
    // begin with BEGIN: inside the open block it is no more than a warning, and the statements
    // after it join that block.
    if (!choice.transaction) {
        if (!m_openTransaction)
            return false;
        refuseRun(BegunMeanwhileRefusal);
        return true;
    }
    // Statements chosen inside a transaction were meant for it: on their own, or in the next
    // one, they would commit without what came before them. Even one that begins with BEGIN:
    // there it was no more than a warning.
    if (!choice.transaction->ended)
        return false;
    resetForRun();
    refuseForEndedTransaction(QPointer(this), choice.transaction, endedTransactionRefusal);
    return true;
}

QCoro::Task<> SQLEditorStore::refuseForEndedTransaction(QPointer<SQLEditorStore> self,
                                                        std::shared_ptr<const TabTransaction> transaction,
                                                        EndedRefusal refusal)
{
    // The loss it went with is told: nothing is refused for it again.
    if (transaction->lost)
        self->setTransactionLost(false);
    // A Commit from the toolbar is told by its answer, which comes right after the statement
    // ahead of it on the session.
    const qint64 generation = self->m_runGeneration;
    const QString ending = co_await transaction->ending.wait();
    if (self && self->m_runGeneration == generation)
        self->appendMessage(std::nullopt, Kind::error(refusal(ending, self->m_openTransaction != nullptr)), 0);
}

bool SQLEditorStore::endedUnderStatement(const TabTransaction *transaction, const QString &statement)
{
    if (!transaction || !transaction->ended)
        return false;
    switch (SQLStatementClassifier::transactionEffect(statement)) {
    case TransactionEffect::Commit:
    case TransactionEffect::Rollback:
    case TransactionEffect::Prepare:
        return false;
    case TransactionEffect::Begin:
    case TransactionEffect::None:
        break;
    }
    return true;
}

bool SQLEditorStore::refuseRunAfterLostTransaction(const RunChoice &choice)
{
    // The user may think the statements go into the transaction that was lost: once, they are
    // told instead. A run that begins a transaction of its own knows better, and so does one
    // chosen outside a transaction before the lost one began (another window's BEGIN): it runs
    // outside one, as chosen.
    if (!m_transactionLost || (!choice.transaction && !choice.lostWhenChosen)
        || SQLStatementClassifier::transactionEffect(choice.statements.front().text) == TransactionEffect::Begin)
        return false;
    refuseRun(endedTransactionRefusal(lostTransactionEnding(), false));
    setTransactionLost(false);
    return true;
}

void SQLEditorStore::refuseRun(const QString &line)
{
    resetForRun();
    appendMessage(std::nullopt, Kind::error(line), 0);
}

QList<SQLEditorStore::RunStatement> SQLEditorStore::placedInText(const RunChoice &choice) const
{
    const bool unchanged = choice.text == m_text;
    QList<RunStatement> placed;
    placed.reserve(choice.statements.size());
    for (const SQLStatement &statement : choice.statements)
        placed.append({statement.text, unchanged ? std::optional(statement.range) : placeOf(statement, m_text)});
    return placed;
}

// ---------------------------------------------------------------------------------------------
// The run

void SQLEditorStore::setRunning(bool running)
{
    std::optional<Instant> startedAt = running ? std::optional(Instant::now()) : std::nullopt;
    if (m_isRunning == running && m_runStartedAt.has_value() == running)
        return;
    m_isRunning = running;
    m_runStartedAt = startedAt;
    Q_EMIT runningChanged();
    Q_EMIT changed();
}

void SQLEditorStore::setLoadingMore(bool loading)
{
    update(m_isLoadingMore, loading, &SQLEditorStore::loadingMoreChanged);
}

void SQLEditorStore::startRun(RunChoice choice)
{
    // The tab is judged now, not when the command came: a question may have been open since, and
    // meanwhile a run or persist may have started or the transaction been lost.
    if (!mayGoOn(choice))
        return;
    QList<RunStatement> statements = placedInText(choice);
    m_loadMore.cancel();
    setLoadingMore(false);
    setTransactionLost(false);
    resetForRun(); // raises the run generation
    m_runStage = RunStage::NothingSent;
    m_cancelAnswering = nullptr;
    setRunning(true);
    runStatements(QPointer(this), m_run.start(), std::move(statements), m_runGeneration);
}

QCoro::Task<> SQLEditorStore::runStatements(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket,
                                            QList<RunStatement> statements, qint64 generation)
{
    if (!self)
        co_return;
    std::shared_ptr<DatabaseConnection> session;
    try {
        session = co_await ensureSession(self);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || ticket.stopRequested() || self->m_runGeneration != generation)
            co_return;
        self->appendMessage(std::nullopt, Kind::error(errorDescription(failure)), 0);
        self->setRunning(false);
        co_return;
    }
    if (self)
        self->tellKeptSettingsChangedAtStart(*session);
    co_await tellKeptSettingsPutBack(self, session, std::nullopt, generation);
    const auto isCurrent = [&] { return self && !ticket.stopRequested() && self->m_runGeneration == generation; };
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (!isCurrent() || !co_await stateAfterCancelKnown(self, session) || !co_await pausePoint(self) || !isCurrent())
            co_return;
        if (self->refuseKeptSettingChange(statements[i], *session))
            break;
        // Held here: a commit or rollback from the toolbar may end it while the statement runs.
        const std::shared_ptr<TabTransaction> transaction = self->m_openTransaction;
        const bool last = i + 1 == statements.size();
        const bool goesOn = co_await execute(self, ticket, statements[i], session, generation, transaction, last);
        co_await tellKeptSettingsPutBack(self, session, statements[i].range, generation);
        if (!goesOn || !self)
            break;
        if (!last && endedUnderStatement(transaction.get(), statements[i].text)) {
            self->setRunStage(RunStage::StatementsEnded, generation);
            co_await refuseForEndedTransaction(self, transaction, endedTransactionRefusal);
            break;
        }
    }
    if (self && self->m_runGeneration == generation)
        self->setRunning(false);
}

QCoro::Task<SQLEditorStore::CappedRows> SQLEditorStore::readCapped(QueryStream stream, qint64 cap,
                                                                   KeptTask::Ticket ticket)
{
    CappedRows read;
    read.rows.reserve(qsizetype(std::clamp<qint64>(cap, 0, 64)));
    while (std::optional<QList<DBValue>> values = co_await stream.rows.next()) {
        if (read.rows.size() >= cap) {
            read.hasMore = true;
            break;
        }
        Row row;
        row.reserve(values->size());
        for (const DBValue &value : *values)
            row.append(GridCell::make(value, GridCell::textCap, GridCell::byteCap));
        read.rows.append(std::move(row));
        if (ticket.stopRequested())
            throw CancellationError();
    }
    co_return read;
}

void SQLEditorStore::setRunStage(RunStage stage, qint64 generation)
{
    if (m_runGeneration == generation)
        m_runStage = stage;
}

QCoro::Task<bool> SQLEditorStore::pausePoint(QPointer<SQLEditorStore> self)
{
    if (self && self->m_pausePoint)
        co_await self->m_pausePoint();
    co_return bool(self);
}

QCoro::Task<bool> SQLEditorStore::execute(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket,
                                          RunStatement statement, std::shared_ptr<DatabaseConnection> session,
                                          qint64 generation, std::shared_ptr<TabTransaction> transaction, bool last)
{
    const auto start = std::chrono::steady_clock::now();
    const TransactionControl control = SQLStatementClassifier::transactionControl(statement.text);
    const qint64 cap = std::max<qint64>(self->m_resultRowCap, 0);
    const TransactionState before = self->m_transactionState;
    const bool inBlock = isOpen(before);
    // Ended from the toolbar or by the automatic rollback while this statement ended it: their
    // statement comes after this one on the session, so this one's answer is how it ended.
    const auto endedMeanwhileAs = [&](TransactionEffect effect) {
        const QString ending = endingOf(effect, before);
        if (inBlock && transaction && transaction->ended && !ending.isEmpty())
            transaction->ending.resolve(ending);
    };
    const auto superseded = [&] { return !self || ticket.stopRequested() || self->m_runGeneration != generation; };
    // Whether it may be cut at the cap and run again to read its rows is judged as a query that
    // its words call read-only runs (queryCapped): none where it could not be judged (then it
    // runs to its end, and what needs the verdict later judges it). One its words do not call
    // read-only may change data, and runs to its end.
    const bool judged = SQLStatementClassifier::isReadOnly(statement.text)
                        && SQLStatementClassifier::isExplainable(statement.text);
    std::optional<bool> hasNoEffects = false;
    bool cutAtStop = false;

    QList<QueryColumn> columns;
    StatementEnd end;
    CappedRows read;
    std::exception_ptr failure;
    // The statement's end while it is still to come, for a cancel's line.
    std::optional<Promise<StatementEnd>> ended;
    bool endAwaited = false;
    self->setRunStage(RunStage::StatementOnItsWay, generation);
    self->m_unconfirmedCancelLine.reset();
    SharedOutcome<void> told;
    self->m_statementTold = told;
    const auto toldAtLast = qScopeGuard([told]() mutable { told.resolve(); });
    // A COMMIT or PREPARE TRANSACTION of a healthy block: should its outcome never come (the
    // session gone, the client-side time-out), whether the server committed is not known. Only
    // this run's statement clears it: a cancelled run's statement may end after the next run's
    // COMMIT was sent.
    const bool commits = before == TransactionState::Active
                         && (control.effect == TransactionEffect::Commit
                             || control.effect == TransactionEffect::Prepare);
    self->m_commitOnItsWay = commits ? std::optional(meantBy(control.effect)) : std::nullopt;
    const auto answered = [&self, generation] {
        if (self && self->m_runGeneration == generation)
            self->m_commitOnItsWay.reset();
    };
    const auto answeredAtLast = qScopeGuard(answered);
    try {
        QueryStream stream;
        if (judged) {
            DatabaseConnection::CappedQuery capped = co_await session->queryCapped(statement.text, cap, ticket.token);
            hasNoEffects = capped.hasNoEffects;
            cutAtStop = capped.cutAtStop;
            stream = std::move(capped.stream);
        } else {
            stream = co_await session->query(statement.text, {}, ticket.token);
        }
        answered();
        // Rows still to come: it may still run on the server. One without rows has ended.
        if (self && !stream.columns.isEmpty() && self->m_runGeneration == generation) {
            self->setRunStage(RunStage::StatementAnswering, generation);
            self->m_cancelAnswering = stream.cancel;
        }
        columns = stream.columns;
        end = {stream.commandTag, stream.rowCount};
        ended = std::move(stream.ended);
        if (columns.isEmpty()) {
            while (co_await stream.rows.next()) {
            }
        } else {
            read = co_await readCapped(std::move(stream), cap, ticket);
        }
        // A statement that is not cut runs on after the rows kept; the tab tells its whole time
        // and, where the server counts them, all its rows, or the error it ended with.
        if (ended && !(read.hasMore && cutAtStop)) {
            endAwaited = true;
            end = co_await *ended;
        }
    } catch (const StatementLeftError &left) {
        failure = std::current_exception();
        ended = left.ended;
    } catch (...) {
        failure = std::current_exception();
    }
    const qint64 milliseconds = wholeMillisecondsSince(start);
    // Ended: a cancel from now on stops no statement, only the run before its next one.
    if (self)
        self->setRunStage(failure || last ? RunStage::StatementsEnded : RunStage::BetweenStatements, generation);

    // Cancelled: the line the cancel wrote says how the statement ended once that is known (the
    // line of this run's cancel: a run started since has its own).
    if (self && ticket.stopRequested() && self->m_unconfirmedCancelLine && self->m_runGeneration == generation) {
        const qint64 line = *std::exchange(self->m_unconfirmedCancelLine, std::nullopt);
        const bool stillToCome = isCancellation(failure) && ended && !endAwaited && !(read.hasMore && cutAtStop);
        // One cut at the cap, judged to change nothing, has no effects to tell of.
        const bool cutShort = isCancellation(failure) && !stillToCome;
        co_await tellCancelledEnd(self, line, stillToCome ? ended : std::nullopt,
                                  cutShort ? std::make_exception_ptr(CancellationError()) : failure, end.commandTag,
                                  inBlock, session);
        co_return false;
    }

    if (failure) {
        if (isCancellation(failure) || superseded())
            co_return false;
        // A block it ended was rolled back, whatever the statement meant to do.
        const bool endedBlock = endsBlockWhenItFails(control.effect, failure);
        const QString error = errorDescription(failure);
        // A COMMIT whose outcome the server never told may have committed.
        const std::optional<QString> unknown = outcomeUnknown(failure) ? self->m_commitOnItsWay : std::nullopt;
        self->appendMessage(statement.range,
                            endedBlock && inBlock ? Kind::errorRolledBack(error)
                            : unknown             ? Kind::errorOutcomeUnknown(error, *unknown)
                                                  : Kind::error(error),
                            milliseconds);
        if (endedBlock)
            endedMeanwhileAs(TransactionEffect::Rollback);
        if (statement.range) {
            std::optional<UTF16Range> token;
            try {
                std::rethrow_exception(failure);
            } catch (const DBError &error) {
                if (error.position())
                    token = tokenRange(SQLStatement{statement.text, *statement.range}, *error.position());
            } catch (...) {
            }
            self->setErrorHighlight(SQLErrorHighlight{*statement.range, token, ++self->m_highlightGeneration});
        }
        self->recordHistory(statement.text, milliseconds, std::nullopt, true);
        const bool lost = self->dropSessionIfLost(failure, session);
        answered();
        if (lost || !co_await pausePoint(self))
            co_return false;
        // What the words say, for a connection that cannot report the server's state.
        std::optional<TransactionState> guess;
        if (endedBlock || unknown)
            guess = TransactionState::Idle;
        else if (self->m_transactionState == TransactionState::Active)
            guess = TransactionState::Failed;
        co_await followServerTransaction(self, session, guess,
                                         endedBlock ? TransactionControl{TransactionEffect::Rollback}
                                                    : TransactionControl{},
                                         unknown ? endingNotKnown(*unknown) : QString());
        co_return false;
    }
    if (superseded())
        co_return false;

    if (columns.isEmpty()) {
        // A COMMIT or PREPARE TRANSACTION of a failed block is answered with ROLLBACK, as the
        // server ended it: the line and the transaction's end say so.
        TransactionControl ended = control;
        Kind line = end.rowCount                                                  ? Kind::counted(end.commandTag)
                    : SQLStatementClassifier::normallyReturnsRows(statement.text) ? Kind::rows(0, false)
                                                                                  : Kind::ok();
        if (answeredWithRollback(control.effect, end.commandTag)) {
            line = Kind::rolledBack(meantBy(control.effect));
            ended.effect = TransactionEffect::Rollback;
        }
        self->appendMessage(statement.range, std::move(line), milliseconds);
        endedMeanwhileAs(ended.effect);
        self->recordHistory(statement.text, milliseconds, end.rowCount, false);
        if (!co_await pausePoint(self))
            co_return false;
        co_await followServerTransaction(self, session, stateAfter(ended, self->m_transactionState), ended);
        co_return bool(self);
    }

    const qint64 kept = read.rows.size();
    // All the rows of one that ran to its end past the cap, where the server counted them.
    const std::optional<qint64> whole = read.hasMore && !cutAtStop ? end.rowCount : std::nullopt;
    SQLResultSet set;
    set.columns = dedupedColumns(std::move(columns));
    set.rows = std::move(read.rows);
    set.hasMore = read.hasMore;
    set.sourceSQL = statement.text;
    set.isWrappable = SQLStatementClassifier::isWrappable(statement.text);
    set.hasNoEffects = hasNoEffects;
    const qint64 resultID = self->addResultSet(std::move(set));
    self->appendMessage(statement.range, Kind::rows(kept, read.hasMore, whole), milliseconds);
    // Once the set is added, the statement counts as run whatever comes meanwhile: its effect
    // and history follow the check, which a cancel cuts short on the server (they may plan the
    // statement at length, and leave the session's transaction as it was).
    if (co_await pausePoint(self))
        co_await resolveEditability(self, resultID, ticket.token);
    if (!self)
        co_return false;
    self->recordHistory(statement.text, milliseconds, whole.value_or(kept), false);
    co_await followServerTransaction(self, session, stateAfter(control, self->m_transactionState), control);
    co_return bool(self);
}

void SQLEditorStore::recordHistory(const QString &sql, qint64 milliseconds, std::optional<qint64> rowCount, bool isError)
{
    if (!m_historyRecorder)
        return;
    m_historyRecorder(QueryHistoryEntry{
        .id = QUuid::createUuid(),
        .sql = sql,
        .database = m_database,
        .executedAt = Instant::now(),
        .durationMs = milliseconds,
        .rowCount = rowCount,
        .isError = isError,
    });
}

SQLStatementOutcome::Kind SQLEditorStore::cancelLine() const
{
    switch (m_runStage) {
    case RunStage::NothingSent:
        return Kind::cancelled();
    case RunStage::StatementOnItsWay:
    case RunStage::StatementAnswering:
        return Kind::cancelNotConfirmed();
    case RunStage::BetweenStatements:
        return Kind::info(CancelledBeforeNext);
    case RunStage::StatementsEnded:
        break;
    }
    return Kind::info(NothingToCancel);
}

void SQLEditorStore::cancel()
{
    if (!m_isRunning && !m_isLoadingMore)
        return;
    // Only what the run put on the session is the user's to stop on the server, and each thing
    // is stopped through its own stop (the run's, below), never by a cancel of whatever the
    // session runs: the session may be running other work ahead of it (another window's export
    // of a result), which that would reach. Until the session answers the statement, its stop
    // takes it back unsent or has the server cancel it (or the reads that judge it, which may
    // wait for a lock). Once it is answered, its rows still coming, its stream's own cancel has
    // the server cancel it while it runs: its end may be on its way. Between statements, and after
    // the last one, the run is stopped here before anything more is sent; the stop cancels the
    // reads of the result's editability on the server when they run. Before the first statement
    // is sent nothing of the run is on the server. A Load More is stopped alike: by its own stop
    // until its rows come, then by its stream's cancel.
    const bool stopsStatement = m_isRunning
                                && (m_runStage == RunStage::StatementOnItsWay
                                    || m_runStage == RunStage::StatementAnswering);
    const bool asksServer = (m_isLoadingMore && m_loadMoreAnswering)
                            || (m_isRunning && m_runStage == RunStage::StatementAnswering);
    // Written first: the run's statement, stopped below, settles it with how it ended.
    if (m_isRunning) {
        appendMessage(std::nullopt, cancelLine(), 0);
        if (stopsStatement)
            m_unconfirmedCancelLine = m_messages.last().id;
    }
    m_run.cancel();
    m_loadMore.cancel();
    // A statement cancelled inside a transaction block aborts the transaction on the server: the
    // state is failed at once, until the server's answer after the cancel (a cancel that came
    // after its statement had ended leaves the block usable).
    const bool takenForFailed = stopsStatement && m_transactionState == TransactionState::Active;
    if (takenForFailed)
        setTransactionState(TransactionState::Failed);
    // Nothing is sent while the lease is still on its way; the tab follows the server's state
    // after a statement stopped.
    if (m_session && (asksServer || stopsStatement)) {
        if (takenForFailed)
            m_stateAfterCancel.emplace(m_session, SharedOutcome<void>());
        cancelAndFollow(QPointer(this), m_session, asksServer, asksServer ? m_cancelAnswering : nullptr);
    }
    setRunning(false);
    setLoadingMore(false);
}

bool SQLEditorStore::hasStatementOnItsWay() const
{
    return m_isRunning && m_statementTold
           && (m_runStage == RunStage::StatementOnItsWay || m_runStage == RunStage::StatementAnswering);
}

std::optional<SharedOutcome<void>> SQLEditorStore::cancelStatementOnItsWay()
{
    if (!hasStatementOnItsWay()) {
        // Nothing of it runs on the server now, but the run (or a Load More) would go on to send
        // its next statement: it stops here, saying so as Cancel does. Once its statements have
        // all ended, their own lines told how; it stops without another.
        if (m_isRunning && m_runStage == RunStage::StatementsEnded) {
            m_run.cancel();
            setRunning(false);
        } else {
            cancel();
        }
        return std::nullopt;
    }
    SharedOutcome<void> told = *m_statementTold;
    cancel();
    // Bounded here too: the driver ends a session whose server does not answer the cancel well
    // within it.
    QTimer::singleShot(endingWaitLimit, [told]() mutable { told.resolve(); });
    return told;
}

std::optional<SharedOutcome<void>> SQLEditorStore::cancelForExit()
{
    return cancelStatementOnItsWay();
}

QCoro::Task<> SQLEditorStore::cancelAndFollow(QPointer<SQLEditorStore> self,
                                              std::shared_ptr<DatabaseConnection> session, bool answering,
                                              std::function<void()> cancelStream)
{
    // Asked at once, so the answer comes once the cancel request is over and the statement ended.
    std::optional<QCoro::Task<>> cancelled;
    if (answering && cancelStream)
        cancelStream();
    else if (answering)
        cancelled.emplace(session->cancelRunningQuery());
    std::optional<SharedOutcome<void>> followed = self->m_stateAfterCancel
                                                          && self->m_stateAfterCancel->first.lock() == session
                                                      ? std::optional(self->m_stateAfterCancel->second)
                                                      : std::nullopt;
    co_await followServerTransaction(self, session, std::nullopt, TransactionControl{});
    if (followed)
        followed->resolve();
    if (cancelled)
        co_await std::move(*cancelled);
}

QCoro::Task<bool> SQLEditorStore::stateAfterCancelKnown(QPointer<SQLEditorStore> self,
                                                        std::shared_ptr<DatabaseConnection> session)
{
    // Followed on the session the statement goes to: its question is answered before the
    // statement, so the wait adds none of its own.
    if (self && self->m_stateAfterCancel && self->m_stateAfterCancel->first.lock() == session) {
        const SharedOutcome<void> followed = self->m_stateAfterCancel->second;
        co_await followed.wait();
    }
    co_return bool(self);
}

QCoro::Task<> SQLEditorStore::tellCancelledEnd(QPointer<SQLEditorStore> self, qint64 line,
                                               std::optional<Promise<StatementEnd>> ended, std::exception_ptr failure,
                                               QString tag, bool inBlock, std::shared_ptr<DatabaseConnection> session)
{
    // A COMMIT on its way when the session went may have committed.
    const bool committing = self->m_commitOnItsWay.has_value();
    if (ended) {
        try {
            tag = (co_await *ended).commandTag;
            failure = nullptr;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    std::optional<Kind> told;
    if (!failure) {
        told = Kind::info(QStringLiteral("not cancelled: the statement had ended%1 before the cancel reached it")
                              .arg(tag.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(tag)));
    } else if (isSessionLoss(failure)) {
        // The server that ended the session rolled its block back, the statement's effects with
        // it. One whose session this program closed (a cancel that never got through) may have
        // run it, and holds it until it sees the session gone.
        if (inBlock && !committing && session->endedByServer())
            told = Kind::cancelled();
    } else {
        // The server's word: the statement failed (the cancel's own error among them), or it was
        // never sent.
        bool cancelled = isCancellation(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const DBError &error) {
            cancelled = error.sqlState() == QLatin1String("57014");
        } catch (...) {
        }
        told = cancelled ? Kind::cancelled() : Kind::error(errorDescription(failure));
    }
    if (!told)
        co_return;
    for (SQLStatementOutcome &message : self->m_messages) {
        if (message.id == line) {
            message.kind = std::move(*told);
            Q_EMIT self->messagesReplaced();
            Q_EMIT self->changed();
            break;
        }
    }
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> SQLEditorStore::sessionForExport()
{
    return ensureSession(QPointer(this));
}

namespace {

QCoro::Task<std::shared_ptr<DatabaseConnection>> exportSessionOf(QPointer<SQLEditorStore> store)
{
    if (!store)
        throw connectionGoneError();
    co_return co_await store->sessionForExport();
}

} // namespace

ConnectionSupplier SQLEditorStore::exportSessionSupplier()
{
    return [store = QPointer(this)] { return exportSessionOf(store); };
}

// ---------------------------------------------------------------------------------------------
// Columns and error positions

QList<QueryColumn> SQLEditorStore::dedupedColumns(QList<QueryColumn> columns)
{
    QHash<QString, qint64> seen;
    for (QueryColumn &column : columns) {
        const qint64 count = ++seen[column.name];
        if (count > 1)
            column.name += QStringLiteral(" #%1").arg(count);
    }
    return columns;
}

std::optional<UTF16Range> SQLEditorStore::tokenRange(const SQLStatement &statement, qint64 position)
{
    if (position < 1)
        return std::nullopt;
    const QString &text = statement.text;
    // The character at `at` as a code point, and how many UTF-16 units it takes.
    const auto characterAt = [&text](qsizetype at) -> std::pair<char32_t, qsizetype> {
        const QChar first = text[at];
        if (first.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
            return {QChar::surrogateToUcs4(first, text[at + 1]), 2};
        return {first.unicode(), 1};
    };
    // The server counts characters; the editor counts UTF-16 units.
    qsizetype offset = 0;
    for (qint64 character = 1; character < position && offset < text.size(); ++character)
        offset += characterAt(offset).second;
    if (offset >= text.size())
        return std::nullopt;
    const auto isWordCharacter = [](char32_t c) { return c == U'_' || QChar::isLetterOrNumber(c); };
    const auto [first, firstUnits] = characterAt(offset);
    qsizetype end = offset + firstUnits;
    if (isWordCharacter(first)) {
        while (end < text.size() && isWordCharacter(characterAt(end).first))
            end += characterAt(end).second;
    }
    return UTF16Range{statement.range.lowerBound + offset, statement.range.lowerBound + end};
}

} // namespace pelidor
