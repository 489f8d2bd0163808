#include "core/workspace/SQLEditorStore.h"

#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/SQLBuffersDirectory.h"
#include "core/sql/SQLStatementSplitter.h"
#include "core/util/AtomicFile.h"
#include "core/util/Background.h"
#include "core/util/BootClock.h"
#include "core/util/CancellableSleep.h"
#include "core/util/CancellationError.h"
#include "core/util/NulCharacter.h"
#include "core/util/ThreadContext.h"
#include "core/util/WholeMilliseconds.h"
#include "core/workspace/ExportStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace pelidor {

using namespace std::chrono_literals;
using Kind = SQLStatementOutcome::Kind;

namespace {

const QString AutoRollbackWarning = QStringLiteral(
    "open transaction will auto-rollback soon \u2014 Commit or Rollback");
const QString AutoRollbackNotice = QStringLiteral("transaction auto-rolled-back after timeout");
const QString LostTransactionNotice = QStringLiteral(
    "the open transaction was rolled back by the server when the connection was lost");
const QString ClosedTransactionNotice = QStringLiteral(
    "the connection was closed: the server rolls the open transaction back once it sees the connection gone");
// The program closes the session and does not know when the server sees it gone: over a stalled
// tunnel, not for as long as the tunnel stalls.
const QString DisconnectedTransactionNotice = QStringLiteral(
    "the connection was disconnected: the server rolls the open transaction back once it sees the connection gone");

// How a transaction ended, as a run chosen in it is told when it is refused.
const QString EndedLost = QStringLiteral("was rolled back by the server when the connection was lost");
const QString EndedClosed = QStringLiteral(
    "was lost when the connection was closed (the server rolls it back once it sees the connection gone)");
const QString EndedDisconnected = QStringLiteral(
    "was lost when the connection was disconnected (the server rolls it back once it sees the connection gone)");
const QString EndedCommitted = QStringLiteral("was committed");
const QString EndedRolledBack = QStringLiteral("was rolled back");
const QString EndedAutoRolledBack = QStringLiteral("was rolled back automatically after the timeout");
const QString EndedPrepared = QStringLiteral("was prepared for two-phase commit");
// The server reports the session idle after a statement that does not say it ends the block.
const QString EndedOtherwise = QStringLiteral("ended");

} // namespace

// The buffer file's writes and its deletion, shared with the worker threads that carry them out,
// and by every store of the same path (a reopened tab's store and the closed one's deletion).
// Each operation is numbered on the GUI thread when it is asked for; one that a later one has
// overtaken on the workers is skipped, so an older text never lands over a newer one, a closed
// tab's buffer never comes back, and the deletion of a closed tab never takes the text its
// reopened tab has written since. The session's writes of a tab's buffer are numbered alike.
struct SQLEditorStore::BufferFile {
    quint64 nextSequence = 0; // GUI thread only

    // Returns the failure's text; nothing when written. A write that a later one overtook
    // returns that one's outcome: the file then holds a newer text, or none. A folder removed
    // or replaced while the program runs is made again, as start-up makes it, and the write
    // tried once more (also when the folder was there: another tab may have just made it
    // again).
    std::optional<QString> write(quint64 sequence, const QString &path, const QString &text)
    {
        const QMutexLocker locker(&m_mutex);
        if (sequence <= m_lastDone)
            return m_lastOutcome;
        m_lastDone = sequence;
        const QByteArray bytes = text.toUtf8();
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        // The same text again (the session's write of a tab's buffer, then the tab's own) leaves
        // the file alone while it is still there at that length.
        if (const QFileInfo file(path); digest == m_writtenDigest && file.exists() && file.size() == bytes.size()) {
            m_lastOutcome = std::nullopt;
            return std::nullopt;
        }
        std::optional<QString> failure = writeFileAtomically(path, bytes);
        if (failure && SQLBuffersDirectory::remake(QFileInfo(path).path()))
            failure = writeFileAtomically(path, bytes);
        m_writtenDigest = failure ? QByteArray() : digest;
        m_lastOutcome = failure;
        return failure;
    }

    void remove(quint64 sequence, const QString &path)
    {
        const QMutexLocker locker(&m_mutex);
        if (sequence <= m_lastDone)
            return;
        m_lastDone = sequence;
        m_writtenDigest.clear();
        QFile::remove(path);
        m_lastOutcome = QStringLiteral("the tab was closed and its buffer file deleted");
    }

    // The one object of `path` while a store or an operation in flight holds it.
    static std::shared_ptr<BufferFile> of(const QString &path)
    {
        static QMutex registryMutex;
        static QHash<QString, std::weak_ptr<BufferFile>> registry;
        const QMutexLocker locker(&registryMutex);
        registry.removeIf([](const auto &entry) { return entry.value().expired(); });
        if (std::shared_ptr<BufferFile> file = registry.value(path).lock())
            return file;
        auto file = std::make_shared<BufferFile>();
        registry.insert(path, file);
        return file;
    }

private:
    QMutex m_mutex;
    quint64 m_lastDone = 0;
    std::optional<QString> m_lastOutcome;
    QByteArray m_writtenDigest; // SHA-256 of the text last written; empty after a failure or a removal
};

SQLEditorStore::SQLEditorStore(QString database, std::shared_ptr<const SQLDialect> dialect, ConnectionProvider provider,
                               std::chrono::milliseconds splitDebounce, qint64 resultRowCap, qint64 resultSetLimit,
                               qint64 messageLimit, std::chrono::milliseconds transactionTimeout,
                               std::chrono::milliseconds transactionWarningLead, HistoryRecorder historyRecorder,
                               QObject *parent)
    : ObservableStore(parent)
    , m_database(std::move(database))
    , m_dialect(std::move(dialect))
    , m_provider(std::move(provider))
    , m_historyRecorder(std::move(historyRecorder))
    , m_resultRowCap(resultRowCap)
    , m_resultSetLimit(std::max<qint64>(resultSetLimit, 1))
    , m_messageLimit(std::max<qint64>(messageLimit, 1))
    , m_splitDebounce(splitDebounce)
    , m_transactionTimeout(transactionTimeout)
    , m_transactionWarningLead(transactionWarningLead)
    , m_bufferFile(std::make_shared<BufferFile>())
{}

// Destruction cancels the kept tasks (their destructors) and releases nothing else: teardown()
// is the clean-up.
SQLEditorStore::~SQLEditorStore() = default;

void SQLEditorStore::setSelectedRange(UTF16Range range)
{
    update(m_selectedRange, range, &SQLEditorStore::selectedRangeChanged);
}

// ---------------------------------------------------------------------------------------------
// Text and statements

void SQLEditorStore::setTextField(QString text)
{
    update(m_text, std::move(text), &SQLEditorStore::textChanged);
    ++m_editCount;
}

void SQLEditorStore::setText(QString text)
{
    setTextField(std::move(text));
    ++m_textGeneration;
    Q_EMIT textGenerationChanged();
    Q_EMIT changed();
    update(m_hasUnsavedFileChanges, false, &SQLEditorStore::fileBindingChanged);
    setErrorHighlight(std::nullopt);
    resplitNow();
    scheduleBufferSave();
}

void SQLEditorStore::syncText(QString text)
{
    setTextField(std::move(text));
    if (m_boundFileURL)
        update(m_hasUnsavedFileChanges, true, &SQLEditorStore::fileBindingChanged);
    setErrorHighlight(std::nullopt);
    scheduleResplit();
    scheduleBufferSave();
}

void SQLEditorStore::setStatements(QList<SQLStatement> statements)
{
    update(m_statements, std::move(statements), &SQLEditorStore::statementsChanged);
}

void SQLEditorStore::setErrorHighlight(std::optional<SQLErrorHighlight> highlight)
{
    update(m_errorHighlight, std::move(highlight), &SQLEditorStore::errorHighlightChanged);
}

void SQLEditorStore::resplitNow()
{
    m_split.cancel();
    setStatements(SQLStatementSplitter::statements(m_text));
    m_pendingSplit = false;
}

void SQLEditorStore::scheduleResplit()
{
    m_pendingSplit = true;
    runResplit(QPointer(this), m_split.start(), m_editCount, m_text, m_splitDebounce);
}

QCoro::Task<> SQLEditorStore::runResplit(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket, qint64 editCount,
                                         QString text, std::chrono::milliseconds delay)
{
    co_await sleepFor(delay, ticket.token);
    if (ticket.stopRequested())
        co_return;
    QList<SQLStatement> statements = co_await runInBackground(
        [text = std::move(text)] { return SQLStatementSplitter::statements(text); });
    if (!self || !self->m_split.isCurrent(ticket) || self->m_editCount != editCount)
        co_return;
    self->m_split.finish(ticket);
    self->setStatements(std::move(statements));
    self->m_pendingSplit = false;
}

// ---------------------------------------------------------------------------------------------
// Buffer file and bindings

void SQLEditorStore::setBufferFile(QString path)
{
    requireNoNulCharacter(path);
    m_bufferFile = BufferFile::of(path);
    m_bufferWritten = false;
    assign(m_bufferFileURL, std::move(path));
}

void SQLEditorStore::bindFile(QString path)
{
    requireNoNulCharacter(path);
    update(m_boundFileURL, std::move(path), &SQLEditorStore::fileBindingChanged);
    update(m_hasUnsavedFileChanges, false, &SQLEditorStore::fileBindingChanged);
}

void SQLEditorStore::markFileSaved()
{
    update(m_hasUnsavedFileChanges, false, &SQLEditorStore::fileBindingChanged);
}

void SQLEditorStore::bindSavedFile(QString path, const QString &savedText)
{
    requireNoNulCharacter(path);
    update(m_boundFileURL, std::move(path), &SQLEditorStore::fileBindingChanged);
    update(m_hasUnsavedFileChanges, m_text != savedText, &SQLEditorStore::fileBindingChanged);
}

void SQLEditorStore::bindDefinition(QString name)
{
    update(m_boundDefinitionName, std::move(name), &SQLEditorStore::fileBindingChanged);
}

void SQLEditorStore::scheduleBufferSave()
{
    if (!m_bufferFileURL || m_isTornDown)
        return;
    m_bufferDirty = true;
    // A write that is waiting takes this edit along: restarting its wait at every key would put
    // the file off for as long as the user types.
    if (m_bufferSaveWaiting)
        return;
    m_bufferSaveWaiting = true;
    runBufferSave(QPointer(this), m_bufferSave.start(), m_bufferFile, bufferSaveDebounce);
}

void SQLEditorStore::saveBufferNow()
{
    if (!m_bufferFileURL || m_isTornDown)
        return;
    m_bufferDirty = true;
    cancelBufferSave();
    m_bufferSaveWaiting = true;
    runBufferSave(QPointer(this), m_bufferSave.start(), m_bufferFile, std::chrono::milliseconds(0));
}

SessionBufferWrite::Write SQLEditorStore::bufferWriteForSession()
{
    if (!m_bufferFileURL || m_isTornDown || m_bufferWritten || (m_text.isEmpty() && !m_boundFileURL))
        return {};
    return [buffer = m_bufferFile, sequence = ++m_bufferFile->nextSequence, path = *m_bufferFileURL, text = m_text] {
        return buffer->write(sequence, path, text);
    };
}

void SQLEditorStore::keepBufferRemovalWith(BufferRemovalKeeper keeper)
{
    m_bufferRemovalKeeper = std::move(keeper);
}

void SQLEditorStore::cancelBufferSave()
{
    m_bufferSave.cancel();
    m_bufferSaveWaiting = false;
}

QCoro::Task<> SQLEditorStore::runBufferSave(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket,
                                            std::shared_ptr<BufferFile> buffer, std::chrono::milliseconds delay)
{
    if (delay > std::chrono::milliseconds(0))
        co_await sleepFor(delay, ticket.token);
    if (ticket.stopRequested() || !self)
        co_return;
    // The text of now, with every edit made during the wait; a later edit schedules its own write.
    self->m_bufferSaveWaiting = false;
    if (!self->m_bufferFileURL)
        co_return;
    const quint64 sequence = ++buffer->nextSequence;
    const QString text = self->m_text;
    const QString path = *self->m_bufferFileURL;
    const std::optional<QString> failure = co_await runInBackground(
        [buffer, sequence, text, path] { return buffer->write(sequence, path, text); });
    if (!self || !self->m_bufferSave.isCurrent(ticket))
        co_return;
    self->m_bufferSave.finish(ticket);
    self->bufferWriteFinished(text, failure);
}

void SQLEditorStore::flushBufferNow()
{
    if (!m_bufferFileURL || m_isTornDown)
        return;
    // A buffers folder removed while the program ran took the texts written before with it: a
    // tab with text writes its buffer again when it is not there.
    if (!m_bufferDirty && (m_text.isEmpty() || QFileInfo::exists(*m_bufferFileURL)))
        return;
    cancelBufferSave();
    bufferWriteFinished(m_text, m_bufferFile->write(++m_bufferFile->nextSequence, *m_bufferFileURL, m_text));
}

void SQLEditorStore::bufferWriteFinished(const QString &written, const std::optional<QString> &failure)
{
    // A failed write leaves the buffer dirty, so that the next edit or the flush at termination
    // tries again; the message list tells of it once, not at every attempt.
    if (failure) {
        if (!m_bufferWriteFailure)
            appendMessage(std::nullopt,
                          Kind::error(QStringLiteral("could not save the tab's buffer file: ") + *failure), 0);
        update(m_bufferWriteFailure, *failure, &SQLEditorStore::bufferWriteFailureChanged);
        return;
    }
    update(m_bufferWriteFailure, std::nullopt, &SQLEditorStore::bufferWriteFailureChanged);
    m_bufferWritten = true;
    if (m_text == written)
        m_bufferDirty = false;
}

void SQLEditorStore::teardown()
{
    m_isTornDown = true;
    m_split.cancel();
    m_run.cancel();
    m_loadMore.cancel();
    m_autoRollback.cancel();
    releaseSessionFireAndForget();
    cancelBufferSave();
    // Nothing waits for the deletion, so nothing is left to resume on this thread once it is
    // done: a coroutine awaiting it would never end if the program ended first.
    if (m_bufferFileURL) {
        std::function<void()> remove = [buffer = m_bufferFile, sequence = ++m_bufferFile->nextSequence,
                                        path = *m_bufferFileURL] { buffer->remove(sequence, path); };
        if (!m_bufferRemovalKeeper || !m_bufferRemovalKeeper(remove))
            QThreadPool::globalInstance()->start(std::move(remove));
    }
    // The closed tab's text is given up with it: nothing of it waits to be written.
    update(m_bufferWriteFailure, std::nullopt, &SQLEditorStore::bufferWriteFailureChanged);
}

void SQLEditorStore::noteUnreadableBuffer(const UnreadableFile &file, const QString &outcome)
{
    QString notice;
    if (file.keptAs) {
        notice = QStringLiteral("The text saved for this tab could not be read; it was kept as \"%1\".")
                     .arg(QDir::toNativeSeparators(*file.keptAs));
    } else {
        cancelBufferSave();
        m_bufferDirty = false;
        assign(m_bufferFileURL, std::nullopt);
        update(m_bufferWriteFailure, std::nullopt, &SQLEditorStore::bufferWriteFailureChanged);
        notice = QStringLiteral("The text saved for this tab could not be read nor moved aside; it stays in "
                                "\"%1\", and this tab's text is not saved.")
                     .arg(QDir::toNativeSeparators(file.path));
    }
    if (!outcome.isEmpty())
        notice += QLatin1Char(' ') + outcome;
    update(m_bufferNotice, std::move(notice), &SQLEditorStore::bufferNoticeChanged);
}

void SQLEditorStore::dismissBufferNotice()
{
    update(m_bufferNotice, std::nullopt, &SQLEditorStore::bufferNoticeChanged);
}

// ---------------------------------------------------------------------------------------------
// Results and messages

const SQLResultSet *SQLEditorStore::selectedResult() const
{
    if (!m_selectedResultID)
        return nullptr;
    const int index = resultIndex(*m_selectedResultID);
    return index < 0 ? nullptr : &m_results[index];
}

int SQLEditorStore::resultIndex(qint64 resultID) const
{
    const auto found = std::find_if(m_results.cbegin(), m_results.cend(),
                                    [resultID](const SQLResultSet &set) { return set.id == resultID; });
    return found == m_results.cend() ? -1 : int(found - m_results.cbegin());
}

void SQLEditorStore::bumpResultsGeneration()
{
    ++m_resultsGeneration;
    Q_EMIT changed();
}

void SQLEditorStore::selectResult(qint64 id)
{
    if (m_selectedResultID == id || resultIndex(id) < 0)
        return;
    update(m_selectedResultID, id, &SQLEditorStore::selectedResultChanged);
    bumpResultsGeneration();
}

void SQLEditorStore::appendMessage(std::optional<UTF16Range> range, SQLStatementOutcome::Kind kind, qint64 milliseconds)
{
    m_messages.append(SQLStatementOutcome{m_nextMessageID++, range, std::move(kind), milliseconds});
    Q_EMIT messageAppended();
    const qint64 excess = m_messages.size() - m_messageLimit;
    if (excess > 0) {
        m_droppedMessages += excess;
        m_messages.remove(0, excess);
        Q_EMIT messagesDropped(int(excess));
    }
    Q_EMIT changed();
}

void SQLEditorStore::noteInfo(QString message)
{
    appendMessage(std::nullopt, Kind::info(std::move(message)), 0);
}

bool SQLEditorStore::hasResultEdits() const
{
    return std::any_of(m_resultEdits.cbegin(), m_resultEdits.cend(),
                       [](const StagedEditSet &edits) { return edits.changeCount() > 0; });
}

qint64 SQLEditorStore::totalResultEditCount() const
{
    qint64 total = 0;
    for (const StagedEditSet &edits : m_resultEdits)
        total += edits.changeCount();
    return total;
}

void SQLEditorStore::resetForRun()
{
    ++m_runGeneration;
    m_results.clear();
    Q_EMIT resultsReplaced();
    m_messages.clear();
    m_droppedMessages = 0;
    Q_EMIT messagesReplaced();
    update(m_selectedResultID, std::nullopt, &SQLEditorStore::selectedResultChanged);
    m_nextResultID = 1;
    setErrorHighlight(std::nullopt);
    m_resultEdits.clear();
    m_tableInfoByOID.clear();
    bumpResultsGeneration();
}

qint64 SQLEditorStore::addResultSet(SQLResultSet set)
{
    set.id = m_nextResultID++;
    set.editability.reset();
    const qint64 id = set.id;
    m_results.append(std::move(set));
    Q_EMIT resultSetAdded(int(m_results.size() - 1));
    const qint64 excess = m_results.size() - m_resultSetLimit;
    if (excess > 0) {
        for (qint64 i = 0; i < excess; ++i)
            m_resultEdits.remove(m_results[i].id);
        m_results.remove(0, excess);
        Q_EMIT resultSetsRemoved(0, int(excess - 1));
    }
    update(m_selectedResultID, id, &SQLEditorStore::selectedResultChanged);
    bumpResultsGeneration();
    return id;
}

void SQLEditorStore::appendResultRows(qint64 resultID, QList<Row> rows, bool hasMore)
{
    const int index = resultIndex(resultID);
    if (index < 0)
        return;
    SQLResultSet &set = m_results[index];
    const int first = int(set.rows.size());
    set.rows.append(std::move(rows));
    if (set.rows.size() > first)
        Q_EMIT resultRowsAppended(resultID, first, int(set.rows.size() - 1));
    if (std::exchange(set.hasMore, hasMore) != hasMore)
        Q_EMIT resultChanged(resultID);
    bumpResultsGeneration();
}

// ---------------------------------------------------------------------------------------------
// Session and transactions

QCoro::Task<std::shared_ptr<DatabaseConnection>> SQLEditorStore::ensureSession(QPointer<SQLEditorStore> self)
{
    if (!self || self->m_isTornDown)
        throw CancellationError();
    if (self->m_session)
        co_return std::shared_ptr<DatabaseConnection>(self->m_session);
    const ConnectionProvider provider = self->m_provider;
    const std::shared_ptr<DatabaseConnection> parent = co_await provider(self->m_database);
    std::shared_ptr<DatabaseConnection> session = co_await parent->leaseSession();
    // Nobody would give back a session stored in a store that is gone or closed.
    if (!self || self->m_isTornDown) {
        releaseAfter(parent, std::move(session), std::nullopt);
        throw CancellationError();
    }
    // Another caller leased one meanwhile: the tab keeps one session.
    if (self->m_session) {
        releaseAfter(parent, std::move(session), std::nullopt);
        co_return std::shared_ptr<DatabaseConnection>(self->m_session);
    }
    self->m_session = session;
    self->m_sessionParent = parent;
    self->m_keptSettingsAtStartUntold = true;
    // A session that ends between statements (the backend terminated, the server gone) is
    // noticed at once. The report comes on the session's thread; it is looked at here, on the
    // GUI thread, and counts only while the session is still the tab's.
    struct LossTarget {
        QPointer<SQLEditorStore> store;
        std::weak_ptr<DatabaseConnection> session;
    };
    const auto target = std::make_shared<const LossTarget>(LossTarget{self, session});
    QObject *const context = currentThreadContext();
    session->setOnConnectionLost([context, target] {
        QMetaObject::invokeMethod(
            context,
            [target] {
                SQLEditorStore *const store = target->store;
                if (store && store->m_session && store->m_session == target->session.lock())
                    store->sessionLost();
            },
            Qt::QueuedConnection);
    });
    Q_EMIT self->changed();
    co_return session;
}

bool SQLEditorStore::isSessionLoss(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const DBError &dbError) {
        return dbError.stage() == DBError::Stage::Network;
    } catch (...) {
    }
    return false;
}

bool SQLEditorStore::dropSessionIfLost(const std::exception_ptr &error,
                                       const std::shared_ptr<DatabaseConnection> &session)
{
    if (!isSessionLoss(error))
        return false;
    if (session && session == m_session)
        sessionLost();
    return true;
}

void SQLEditorStore::sessionLost()
{
    if (isOpen(m_transactionState)) {
        m_autoRollback.cancel();
        if (m_commitOnItsWay) {
            // The statement's own line says it; the next run was not meant for this transaction.
            setTransactionState(TransactionState::Idle, endingNotKnown(*m_commitOnItsWay));
        } else {
            // The server has rolled it back only when its side ended the session; a session this
            // program closed (one that did not answer, one of a connection lost) is rolled back
            // once the server sees it gone.
            const bool rolledBack = m_session && m_session->endedByServer();
            // Before the state, so its one signal tells both.
            m_transactionLost = true;
            m_lostTransactionRolledBack = rolledBack;
            m_openTransaction->lost = true;
            setTransactionState(TransactionState::Idle, lostTransactionEnding());
            appendMessage(std::nullopt, Kind::error(rolledBack ? LostTransactionNotice : ClosedTransactionNotice), 0);
        }
    }
    releaseSessionFireAndForget();
}

std::optional<SharedOutcome<void>> SQLEditorStore::endSession()
{
    if (!m_session)
        return std::nullopt;
    // Closing the session would leave a statement on the server to run to its end, unseen: it is
    // cancelled first, and the session goes once its end is told.
    const std::optional<SharedOutcome<void>> told = cancelStatementOnItsWay();
    if (isOpen(m_transactionState)) {
        m_autoRollback.cancel();
        if (m_commitOnItsWay) {
            // Sent already, it may yet commit: its own line says so when it fails.
            setTransactionState(TransactionState::Idle, endingNotKnown(*m_commitOnItsWay));
        } else {
            setTransactionState(TransactionState::Idle, EndedDisconnected);
            appendMessage(std::nullopt, Kind::info(DisconnectedTransactionNotice), 0);
        }
    }
    if (told) {
        const SharedOutcome<void> released;
        releaseSessionFireAndForget(told, released);
        return released;
    }
    releaseSessionFireAndForget();
    if (m_endTransaction && !m_endTransaction->isSettled())
        return m_endTransaction;
    return std::nullopt;
}

void SQLEditorStore::connectionLost(const DatabaseConnection &connection)
{
    if (m_session && m_sessionParent.get() == &connection)
        sessionLost();
}

QString SQLEditorStore::lostTransactionEnding() const
{
    return m_lostTransactionRolledBack ? EndedLost : EndedClosed;
}

void SQLEditorStore::setTransactionLost(bool lost)
{
    update(m_transactionLost, lost, &SQLEditorStore::transactionStateChanged);
}

void SQLEditorStore::releaseSessionFireAndForget(std::optional<SharedOutcome<void>> afterTold,
                                                 std::optional<SharedOutcome<void>> released)
{
    if (!m_session || !m_sessionParent) {
        if (released)
            released->resolve();
        return;
    }
    std::shared_ptr<DatabaseConnection> session = std::exchange(m_session, nullptr);
    std::shared_ptr<DatabaseConnection> parent = std::exchange(m_sessionParent, nullptr);
    Q_EMIT changed();
    releaseAfter(std::move(parent), std::move(session), m_endTransaction, std::move(afterTold), std::move(released));
}

QCoro::Task<> SQLEditorStore::releaseAfter(std::shared_ptr<DatabaseConnection> parent,
                                           std::shared_ptr<DatabaseConnection> session,
                                           std::optional<SharedOutcome<void>> pendingEnd,
                                           std::optional<SharedOutcome<void>> afterTold,
                                           std::optional<SharedOutcome<void>> released)
{
    // A cancelled statement's end is told from its session, which is still there until then.
    if (afterTold)
        co_await afterTold->wait();
    // A commit or rollback already sent reaches the server before its session goes.
    if (pendingEnd)
        co_await pendingEnd->wait();
    co_await parent->releaseSession(std::move(session));
    if (released)
        released->resolve();
}

std::chrono::milliseconds SQLEditorStore::autoRollbackLead(std::chrono::milliseconds transactionTimeout,
                                                           std::chrono::milliseconds transactionWarningLead)
{
    return std::min(transactionWarningLead, transactionTimeout / 2);
}

void SQLEditorStore::setTransactionState(TransactionState state, const QString &ending)
{
    if (m_openTransaction && !isOpen(state))
        closeOpenTransaction(ending);
    else if (!m_openTransaction && isOpen(state))
        m_openTransaction = std::make_shared<TabTransaction>();
    update(m_transactionState, state, &SQLEditorStore::transactionStateChanged);
}

std::shared_ptr<SQLEditorStore::TabTransaction> SQLEditorStore::closeOpenTransaction(std::optional<QString> ending)
{
    std::shared_ptr<TabTransaction> closed = std::exchange(m_openTransaction, nullptr);
    closed->ended = true;
    if (ending)
        closed->ending.resolve(ending->isEmpty() ? EndedOtherwise : *ending);
    return closed;
}

QString SQLEditorStore::endingNotKnown(const QString &meant)
{
    return QStringLiteral("ended without a known outcome (it may have been %1)").arg(meant);
}

QString SQLEditorStore::endingOf(TransactionEffect effect, TransactionState before)
{
    switch (effect) {
    case TransactionEffect::Commit:
    case TransactionEffect::Prepare:
        // A failed block is not committed or prepared: the server rolls it back instead.
        if (before == TransactionState::Failed)
            return EndedRolledBack;
        return effect == TransactionEffect::Commit ? EndedCommitted : EndedPrepared;
    case TransactionEffect::Rollback:
        return EndedRolledBack;
    case TransactionEffect::Begin:
    case TransactionEffect::None:
        break;
    }
    return {};
}

void SQLEditorStore::applyTransactionEffect(TransactionEffect effect)
{
    switch (effect) {
    case TransactionEffect::Commit:
    case TransactionEffect::Rollback:
    case TransactionEffect::Prepare:
        applyTransactionState(TransactionState::Idle, {effect});
        break;
    case TransactionEffect::Begin:
        applyTransactionState(TransactionState::Active, {effect});
        break;
    case TransactionEffect::None:
        break;
    }
}

void SQLEditorStore::applyTransactionState(TransactionState state, TransactionControl control,
                                           const QString &endingIfEnded)
{
    const TransactionState before = m_transactionState;
    const QString ending = endingIfEnded.isEmpty() ? endingOf(control.effect, before) : endingIfEnded;
    // A chained end (COMMIT or ROLLBACK AND CHAIN) opens the next block at once: a run chosen in
    // the one that ended does not run in the next. Only the server's open state after a
    // statement that says so: a block still open after anything else is the same block.
    const bool chainedEnd = isOpen(before) && isOpen(state) && control.chained;
    if (chainedEnd) {
        closeOpenTransaction(ending);
        m_openTransaction = std::make_shared<TabTransaction>();
    }
    setTransactionState(state, ending);
    if (!isOpen(state)) {
        m_autoRollback.cancel();
        return;
    }
    // The time-out counts from the start of the block: a BEGIN (a later one restarts it, as
    // does a COMMIT or ROLLBACK AND CHAIN, which opens the next block), or whatever opened it.
    // Other statements do not extend it.
    if (!isOpen(before) || control.effect == TransactionEffect::Begin || chainedEnd)
        startAutoRollbackTimer();
}

QCoro::Task<> SQLEditorStore::followServerTransaction(QPointer<SQLEditorStore> self,
                                                      std::shared_ptr<DatabaseConnection> session,
                                                      std::optional<TransactionState> guess, TransactionControl control,
                                                      QString endingIfEnded)
{
    if (!self)
        co_return;
    // Numbered when asked: the driver answers in the order the questions were queued.
    const quint64 probe = ++self->m_transactionProbes;
    std::optional<TransactionState> reported;
    std::exception_ptr failure;
    try {
        reported = co_await session->transactionState();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_session != session || probe <= self->m_appliedTransactionProbe)
        co_return;
    self->m_appliedTransactionProbe = probe;
    if (failure) {
        self->dropSessionIfLost(failure, session);
        co_return;
    }
    if (const std::optional<TransactionState> state = reported ? reported : guess)
        self->applyTransactionState(*state, control, endingIfEnded);
}

void SQLEditorStore::startAutoRollbackTimer()
{
    if (m_transactionTimeout <= 0ms)
        return;
    runAutoRollback(QPointer(this), m_autoRollback.start(), m_transactionTimeout,
                    autoRollbackLead(m_transactionTimeout, m_transactionWarningLead));
}

QCoro::Task<> SQLEditorStore::runAutoRollback(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket,
                                              std::chrono::milliseconds timeout, std::chrono::milliseconds lead)
{
    // Deadlines on the boot clock, from the BEGIN: after a suspend past them the warning and the
    // rollback follow at once.
    const BootClock::time_point start = BootClock::now();
    co_await sleepUntil(start + timeout - lead, ticket.token);
    if (!self || !self->m_autoRollback.isCurrent(ticket))
        co_return;
    if (self->m_transactionState == TransactionState::Idle)
        co_return;
    self->appendMessage(std::nullopt, Kind::info(AutoRollbackWarning), 0);
    co_await sleepUntil(start + timeout, ticket.token);
    if (!self || !self->m_autoRollback.isCurrent(ticket))
        co_return;
    self->m_autoRollback.finish(ticket);
    if (isOpen(self->m_transactionState)) {
        self->appendMessage(std::nullopt, Kind::info(AutoRollbackNotice), 0);
        self->endTransaction(QStringLiteral("ROLLBACK"), EndedAutoRolledBack);
    }
}

void SQLEditorStore::commit()
{
    // How it ended is the server's answer: a COMMIT that fails, or of a failed block, rolls back.
    endTransaction(QStringLiteral("COMMIT"), std::nullopt);
}

void SQLEditorStore::rollback()
{
    endTransaction(QStringLiteral("ROLLBACK"), EndedRolledBack);
}

void SQLEditorStore::endTransaction(QString sql, std::optional<QString> ending)
{
    if (m_transactionState == TransactionState::Idle || !m_session)
        return;
    m_autoRollback.cancel();
    const bool failed = m_transactionState == TransactionState::Failed;
    // Idle before the statement is sent, so a second commit meanwhile does nothing; a failure
    // does not bring the transaction back, nor does an answer about the state from before it.
    // How it ended is told once the server has answered, after the statement's own line.
    std::shared_ptr<TabTransaction> ended = closeOpenTransaction(std::nullopt);
    setTransactionState(TransactionState::Idle);
    m_appliedTransactionProbe = m_transactionProbes;
    SharedOutcome<void> done;
    m_endTransaction = done;
    // A persist under way finishes first: a statement between two of its own would leave the
    // ones after it outside the transaction.
    std::optional<SharedOutcome<void>> persist;
    if (m_persistDone && !m_persistDone->isSettled())
        persist = m_persistDone;
    runEndTransaction(QPointer(this), m_session, std::move(sql), done, std::move(persist), std::move(ended),
                      std::move(ending), failed);
}

QCoro::Task<> SQLEditorStore::runEndTransaction(QPointer<SQLEditorStore> self,
                                                std::shared_ptr<DatabaseConnection> session, QString sql,
                                                SharedOutcome<void> done, std::optional<SharedOutcome<void>> persist,
                                                std::shared_ptr<TabTransaction> ended, std::optional<QString> ending,
                                                bool failed)
{
    // A COMMIT (no `ending` given) is told by its answer.
    const bool committing = !ending;
    if (persist)
        co_await persist->wait();
    const auto start = std::chrono::steady_clock::now();
    // Asked together, so nothing comes between: whether the statement found the block open. A
    // COMMIT, ROLLBACK or PREPARE TRANSACTION of a run, sent before it, may have ended it first.
    QCoro::Task<std::optional<TransactionState>> probing = session->transactionState();
    QCoro::Task<QueryStream> answering = session->query(std::move(sql));
    std::optional<TransactionState> found;
    std::exception_ptr failure;
    QString tag;
    try {
        found = co_await std::move(probing);
    } catch (...) {
        // The session is gone: the statement's own failure tells.
    }
    try {
        QueryStream answer = co_await std::move(answering);
        while (co_await answer.rows.next()) {
        }
        tag = answer.commandTag;
    } catch (...) {
        failure = std::current_exception();
    }
    const qint64 milliseconds = wholeMillisecondsSince(start);
    done.resolve();
    if (!failure && found == TransactionState::Idle) {
        // The statement that ended the block was answered first, and told how it ended.
        if (self)
            self->appendMessage(std::nullopt,
                                Kind::info(committing ? QStringLiteral("the Commit reached the server after the "
                                                                       "transaction had ended: nothing was committed")
                                                      : QStringLiteral("the Rollback reached the server after the "
                                                                       "transaction had ended: nothing was rolled "
                                                                       "back")),
                                0);
        ended->ending.resolve(EndedOtherwise);
        co_return;
    }
    // Of a failed block a COMMIT is answered with ROLLBACK (guessed from the state it was sent in
    // when the connection gives no tag); one that fails as it runs rolls back too; one whose
    // outcome the server never told (the session went, the client-side time-out) may or may not
    // have committed.
    const bool endedByFailure = committing && failure && endsBlockWhenItFails(TransactionEffect::Commit, failure);
    const bool rolledBack = endedByFailure
                            || (committing && !failure
                                && (tag.isEmpty() ? failed : answeredWithRollback(TransactionEffect::Commit, tag)));
    const bool unknown = committing && failure && !endedByFailure;
    const QString committed = QStringLiteral("committed");
    if (committing)
        ending = unknown ? endingNotKnown(committed) : rolledBack ? EndedRolledBack : EndedCommitted;
    if (self) {
        const QString error = failure ? errorDescription(failure) : QString();
        self->appendMessage(std::nullopt,
                            endedByFailure ? Kind::errorRolledBack(error)
                            : unknown      ? Kind::errorOutcomeUnknown(error, committed)
                            : failure      ? Kind::error(error)
                            : rolledBack   ? Kind::rolledBack(committed)
                                           : Kind::ok(),
                            failure ? 0 : milliseconds);
        if (failure)
            self->dropSessionIfLost(failure, session);
    }
    // After the line: a refusal waiting for it comes next.
    ended->ending.resolve(*ending);
}

} // namespace pelidor
