#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/driver/SQLDialect.h"
#include "core/driver/StagedEditSet.h"
#include "core/importexport/CopyFormat.h"
#include "core/importexport/CopyOutcome.h"
#include "core/importexport/GridCopy.h"
#include "core/models/MutationStatement.h"
#include "core/models/RowEditState.h"
#include "core/models/TableInfo.h"
#include "core/util/Instant.h"
#include "core/models/TransactionState.h"
#include "core/persistence/SessionBufferWrite.h"
#include "core/persistence/UnreadableFile.h"
#include "core/sql/SQLStatement.h"
#include "core/sql/TransactionControl.h"
#include "core/sql/UTF16Range.h"
#include "core/util/KeptTask.h"
#include "core/util/ObservableStore.h"
#include "core/util/SharedOutcome.h"
#include "core/workspace/ConnectionProvider.h"
#include "core/workspace/ConnectionSupplier.h"
#include "core/workspace/HistoryRecorder.h"
#include "core/workspace/OpenInputs.h"
#include "core/workspace/ProductionConfirmation.h"
#include "core/workspace/RunAgainAnswer.h"
#include "core/workspace/SQLErrorHighlight.h"
#include "core/workspace/SQLResultSet.h"
#include "core/workspace/SQLStatementOutcome.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

class ExportStore;

// The model behind one SQL tab: the editor text and its statements, the tab's buffer file and
// the file or definition it is bound to, the result sets and the message log of the last run,
// and the transaction open on the tab's own leased session, which is rolled back automatically
// when it stays open too long.
//
// Lives on the GUI thread. Splitting the text and writing the buffer file run on worker
// threads, on copies; their results are applied only while the store exists and nothing newer
// has overtaken them. The store leases its session lazily and keeps it across runs until the
// tab closes, the session is lost (a network error, a time-out that ended it) or its connection
// is disconnected; a commit or rollback already sent completes before the session is given back.
// A transaction lost with its session is not run past silently (transactionLost).
//
// Signals: `changed()` on every change; beside it, the finer ones below for the editor, the
// results panel and the message list.
class SQLEditorStore : public ObservableStore
{
    Q_OBJECT
public:
    using Row = SQLResultSet::Row;
    // Asked before an operation that the user may want to refuse, with a count (staged changes,
    // statements that change data), what gave the command (the window it was given in; null when
    // unknown or gone), over which the question shows, and the continuation that performs the
    // operation. The owner asks the user and runs the continuation only when the user agrees; it
    // holds the store weakly and must be run on the GUI thread.
    using Confirmation = std::function<void(qint64 count, QObject *origin, std::function<void()> proceed)>;

    static constexpr qint64 defaultResultRowCap = 500;
    static constexpr qint64 defaultResultSetLimit = 10;
    static constexpr qint64 defaultMessageLimit = 200;
    static constexpr std::chrono::milliseconds defaultSplitDebounce{150};
    static constexpr std::chrono::milliseconds defaultTransactionTimeout = std::chrono::seconds(600);
    static constexpr std::chrono::milliseconds defaultTransactionWarningLead = std::chrono::seconds(60);
    // The buffer file is written this long after the first edit it does not hold yet; edits
    // made meanwhile go with that write, so steady typing is written once a delay.
    static constexpr std::chrono::milliseconds bufferSaveDebounce = std::chrono::seconds(1);

    // Does no work and starts nothing. `resultSetLimit` and `messageLimit` below 1 count as 1; a
    // `transactionTimeout` of zero or less turns the automatic rollback off.
    SQLEditorStore(QString database, std::shared_ptr<const SQLDialect> dialect, ConnectionProvider provider,
                   std::chrono::milliseconds splitDebounce, qint64 resultRowCap, qint64 resultSetLimit,
                   qint64 messageLimit, std::chrono::milliseconds transactionTimeout,
                   std::chrono::milliseconds transactionWarningLead, HistoryRecorder historyRecorder,
                   QObject *parent = nullptr);
    ~SQLEditorStore() override;

    // Constants.
    const QString &database() const { return m_database; }
    const SQLDialect &dialect() const { return *m_dialect; }
    // The same dialect, for what outlives a call (an export of a result).
    const std::shared_ptr<const SQLDialect> &sharedDialect() const { return m_dialect; }
    qint64 resultRowCap() const { return m_resultRowCap; }
    qint64 resultSetLimit() const { return m_resultSetLimit; }
    qint64 messageLimit() const { return m_messageLimit; }
    std::chrono::milliseconds splitDebounce() const { return m_splitDebounce; }
    std::chrono::milliseconds transactionTimeout() const { return m_transactionTimeout; }
    std::chrono::milliseconds transactionWarningLead() const { return m_transactionWarningLead; }

    // --- Text, statements, buffer file and bindings ---

    const QString &text() const { return m_text; }
    // Raised by setText() only: the editor reloads its content when it differs from the last
    // one it showed.
    qint64 textGeneration() const { return m_textGeneration; }
    // The text cut into statements; lags the text by the split delay after an edit.
    const QList<SQLStatement> &statements() const { return m_statements; }
    // Caret or selection, written by the editor.
    UTF16Range selectedRange() const { return m_selectedRange; }
    void setSelectedRange(UTF16Range range);
    const std::optional<SQLErrorHighlight> &errorHighlight() const { return m_errorHighlight; }
    // Path of the ".sql" file the tab is bound to.
    const std::optional<QString> &boundFileURL() const { return m_boundFileURL; }
    // The text was edited in the editor since the bound file was bound or saved.
    bool hasUnsavedFileChanges() const { return m_hasUnsavedFileChanges; }
    // "schema.name" of the view or function whose definition the tab edits.
    const std::optional<QString> &boundDefinitionName() const { return m_boundDefinitionName; }
    // Path of the tab's buffer file; without one nothing is written or deleted.
    const std::optional<QString> &bufferFileURL() const { return m_bufferFileURL; }

    // Text put in by the program (a file, a template, a definition, a restored buffer): the
    // editor reloads it, the statements are split at once, the buffer is saved after the delay.
    void setText(QString text);
    // Text after an edit in the editor: no reload, statements split after the split delay.
    void syncText(QString text);
    // Splits the current text now, on the calling thread; a pending split is dropped.
    void resplitNow();
    // Writes the buffer at once, on the calling thread, when an edit is not written yet, or when
    // the tab holds text and its buffer file is not there (the folder was removed meanwhile).
    // The application calls it at termination.
    void flushBufferNow();
    // Starts writing the buffer now, off the GUI thread, instead of after the delay: for text
    // that is nowhere else on disk (a reopened tab's, whose buffer was deleted at its close).
    void saveBufferNow();
    // The write a session file needs before it first names this tab (SessionStore::save): the
    // text of now into the buffer file, numbered with the store's own writes, so an older text
    // never lands over a newer one. None once a write of the tab's text into its buffer file has
    // succeeded, without a buffer file, and for an empty text of a tab bound to no file (a
    // missing buffer reads as empty).
    SessionBufferWrite::Write bufferWriteForSession();
    // Takes the deletion of the buffer file when the tab closes, in place of the store deleting
    // it at once: the session, which deletes it once the session file no longer names the tab.
    // Returns false when it cannot take it; the store then deletes the file itself.
    using BufferRemovalKeeper = std::function<bool(std::function<void()> remove)>;
    void keepBufferRemovalWith(BufferRemovalKeeper keeper);
    // Both throw FileSystemError for a path holding NUL.
    void setBufferFile(QString path);
    // Binds the tab to a file: a following Save writes there; no unsaved changes.
    void bindFile(QString path);
    void markFileSaved();
    // After `savedText` was written to the file at `path`: binds the tab to it, with unsaved
    // changes only when the text was edited while the file was written.
    void bindSavedFile(QString path, const QString &savedText);
    void bindDefinition(QString name);
    // Ends the store's life in its tab: cancels its tasks, gives the session back (after a
    // commit or rollback already sent) and deletes the buffer file instead of writing it (or
    // hands the deletion to its keeper, see keepBufferRemovalWith). The server rolls back the
    // transaction still open on the session once it sees the session closed.
    void teardown();
    // The tab's buffer file was there at start-up but could not be read. When its bytes were
    // moved aside, the buffer is written as usual; when they could not be, the file is never
    // written over nor deleted by this store (it has no buffer file from then on). Either way
    // the tab tells the user, in bufferNotice(), where the bytes are, followed by `outcome`
    // (what the tab shows instead), when given.
    void noteUnreadableBuffer(const UnreadableFile &file, const QString &outcome = {});
    // The line the tab shows about its buffer until the user dismisses it.
    const std::optional<QString> &bufferNotice() const { return m_bufferNotice; }
    void dismissBufferNotice();
    // Why the last write of the buffer file failed, in the system's words ("No space left on
    // device"): the tab's text is then not on disk. None once a write succeeds, and once the tab
    // has no buffer file (torn down, or its unreadable file left in place).
    const std::optional<QString> &bufferWriteFailure() const { return m_bufferWriteFailure; }

    // --- Results and messages ---

    // The result sets of the current run, oldest first; at most `resultSetLimit`.
    const QList<SQLResultSet> &results() const { return m_results; }
    const std::optional<qint64> &selectedResultID() const { return m_selectedResultID; }
    // The set the results panel shows; null when none is selected.
    const SQLResultSet *selectedResult() const;
    // The results panel's choice of a result tab; nothing for the id already selected or an id
    // no set has.
    void selectResult(qint64 id);
    // What the store knows of a result, for what would run its statement again: whether the
    // statement changes nothing when run (none: not judged, which counts as may), and whether the
    // set holds its whole result (SQLResultSet::isWhole). None for a set that is gone.
    struct ResultKnowledge {
        std::optional<bool> hasNoEffects;
        bool isWhole = false;

        friend bool operator==(const ResultKnowledge &, const ResultKnowledge &) = default;
    };
    std::optional<ResultKnowledge> resultKnowledge(qint64 resultID) const;
    // Asked before an export runs again a statement that may change data, over the window of
    // `origin` (what gave the command); answers whether to go ahead.
    using RerunConfirmation = std::function<QCoro::Task<bool>(ProductionQuestion question, QObject *origin)>;
    void setConfirmExportRerun(RerunConfirmation confirmation) { m_confirmExportRerun = std::move(confirmation); }
    // An export of the result set, on the tab's session, so it sees the tab's open transaction,
    // which the tab follows again once the export is over; null for a set that is gone (now or
    // once judged) or whose statement cannot be wrapped. When the set holds its whole result, the
    // statement, whatever it does, is neither judged nor run again: those rows, taken now, are
    // exported (what the grid shows, not what a run in the tab's settings of now would read), and
    // only while the set is still there as they were taken (no edits persisted to it, no later
    // run; the export fails saying so otherwise: ExportStore::setHeldRowsCheck). Otherwise a
    // statement that was never judged is judged first (recorded on the set, as a run would). One
    // that changes nothing runs again read-only, as the re-reads run (readAgain). One that may
    // change data runs again only once the user agrees (confirmExportRerun, asked on every
    // connection; without it, never), in the transaction state the tab had when asked or not at
    // all (askToRunAgain), and a failure leaves an open block healthy
    // (DatabaseConnection::queryGuardingBlock). The caller owns it; its connections fail once
    // this store is gone.
    QCoro::Task<std::unique_ptr<ExportStore>> makeResultExport(qint64 resultID);
    // The message log, oldest first; at most `messageLimit` lines.
    const QList<SQLStatementOutcome> &messages() const { return m_messages; }
    // Lines dropped from the front of the log since the current run started.
    qint64 droppedMessages() const { return m_droppedMessages; }
    // Key of the grid: raised whenever the results, the selected result or its staged edits
    // change.
    qint64 resultsGeneration() const { return m_resultsGeneration; }
    qint64 runGeneration() const { return m_runGeneration; }
    qint64 highlightGeneration() const { return m_highlightGeneration; }
    qint64 nextResultID() const { return m_nextResultID; }

    // Appends a line to the message log, dropping the oldest beyond the limit.
    void appendMessage(std::optional<UTF16Range> range, SQLStatementOutcome::Kind kind, qint64 milliseconds);
    // An info line of the tab's own actions (formatting, saving), failures included.
    void noteInfo(QString message);

    // What the results grid holds typed and not yet staged. Load More and a persist of result
    // edits take it first: a refused input stops them, and the input says why.
    OpenInputs *openInputs() const { return m_openInputs; }
    // Stages what the results grid holds typed; none once done, else the first refusal.
    std::optional<QString> takeOpenInputs() { return m_openInputs->takeAll(); }

    // Any result set has staged edits.
    bool hasResultEdits() const;
    // The staged changes of all result sets added up.
    qint64 totalResultEditCount() const;

    // --- Editing results and persisting them ---
    // A result whose columns all come from one table and carry its whole primary key can be
    // edited: cell values, NULLs and row deletions are staged per result set, then persisted.

    // Changed rows a result set can hold staged.
    static constexpr int resultEditLimit = 1000;
    // Table descriptions kept from resolving editability; beyond this they are not stored.
    static constexpr int tableInfoCacheLimit = 32;
    // The savepoint a persist inside an open transaction works in.
    static inline const QString persistSavepointName = QStringLiteral("_pelidor_persist");

    // A result's rows as the grid shows them: staged values over the returned ones, rows staged
    // for deletion still in place. `states` has one entry per row, or none when nothing is
    // staged or the set is not editable.
    struct ResultDisplay {
        QList<Row> rows;
        QList<std::optional<RowEditState>> states;
    };

    // The key of a result row: the cells at `pkIndices`; none when one is missing, cut or NULL.
    static std::optional<PrimaryKeyValue> primaryKey(const Row &row, const QList<int> &pkIndices)
    {
        return PrimaryKeyValue::ofRow(row, pkIndices);
    }
    // Changed rows staged for the set; 0 without any.
    qint64 resultEditCount(qint64 resultID) const;
    ResultDisplay resultDisplay(qint64 resultID) const;
    // Stage a typed value for one cell, or NULL in one column of several rows. None when staged,
    // otherwise why nothing was staged: a refusal on one row stages nothing on the others.
    std::optional<QString> stageResultEdit(qint64 resultID, int rowIndex, const QString &column, const QString &text);
    std::optional<QString> stageResultNull(qint64 resultID, const QList<int> &rowIndices, const QString &column);
    // Marks rows for deletion or takes the mark away, in the order given; rows without a key are
    // skipped, and so is a new mark beyond the limit.
    void toggleResultDelete(qint64 resultID, const QList<int> &rowIndices);
    void discardResultEdits(qint64 resultID);
    // The rows at `rowIndices`, ascending, as shown (staged values included), in `format`. SQL
    // INSERT of an editable result goes to its table under the table's column names, each named
    // once and only where an INSERT may fill it (InsertColumns); any other result's goes to
    // "public"."query_result" under the names it shows.
    QString copyText(qint64 resultID, const QList<int> &rowIndices, CopyFormat format) const;
    // The rows as copyText() gives them, but with every value whole: staged values as staged,
    // and the cells the grid holds cut read again first by running the result's statement again
    // for the rows that hold them (a few runs of rows, not one per cell). Cells that cannot be
    // read again (a statement that cannot be wrapped or may change data when run, a row gone, a
    // failed read) stay cut and are named in the outcome; SQL INSERT and JSON then refuse
    // (GridCopy). A stop request cancels the reads and throws CancellationError.
    QCoro::Task<CopyOutcome> copyRows(qint64 resultID, QList<int> rowIndices, CopyFormat format,
                                      std::stop_token token = {});
    // One cell's whole value as display text; a cut cell that cannot be read again gives its
    // shown text, named as cut. No text for a cell that is not there.
    QCoro::Task<CopyOutcome> copyCell(qint64 resultID, int rowIndex, int columnIndex, std::stop_token token = {});
    // The script a persist would run, for the preview; none when nothing is staged.
    std::optional<QString> previewResultSQL(qint64 resultID) const;
    // Asked before a persist goes ahead (the production question); false cancels it.
    using PersistQuestion = std::function<QCoro::Task<bool>()>;
    // Writes the set's staged edits on the tab's session: in a transaction of their own, or in a
    // savepoint of the transaction open on the tab. Every UPDATE and DELETE must touch exactly
    // one row, or nothing is written. Never throws; the outcome is logged as a message line.
    // The transaction is chosen when it is called: chosen while a transaction is open, the edits
    // are written in it or not at all. `question`, when given, is asked then; the tab (that
    // transaction ended, a transaction lost, a run or persist under way) is judged after its
    // answer. A typed input of the results grid is staged first; one that refuses stops it.
    QCoro::Task<bool> persistResultEdits(qint64 resultID, PersistQuestion question = {});

    // --- Runs ---

    bool isRunning() const { return m_isRunning; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    // When the active run started; absent while idle.
    const std::optional<Instant> &runStartedAt() const { return m_runStartedAt; }
    bool isPersistingResult() const { return m_isPersistingResult; }
    const Confirmation &confirmDiscardResults() const { return m_confirmDiscardResults; }
    void setConfirmDiscardResults(Confirmation confirmation) { m_confirmDiscardResults = std::move(confirmation); }
    // Set only for a connection tagged production.
    const Confirmation &confirmMutatingRun() const { return m_confirmMutatingRun; }
    void setConfirmMutatingRun(Confirmation confirmation) { m_confirmMutatingRun = std::move(confirmation); }

    // Runs the statement under the caret, or the statements inside a non-empty selection, one
    // after another on the tab's session; stops at the first that fails. Returns at once; staged
    // result edits and statements that change data may be confirmed first, over `origin` (what
    // gave the command: the window it was given in). The statements are chosen when it is
    // called, and so is the transaction they run in: chosen while a transaction is open, they
    // run in it or not at all. The tab's state (that transaction ended, a transaction lost, a run
    // or persist under way) is judged again when the run starts, after the questions.
    // A value typed in the results grid is staged first, whenever the run is judged (before its
    // questions and again when it starts); one that refuses stops the run.
    void runCurrent(QObject *origin = nullptr);
    // Runs every statement of the text, as runCurrent() does.
    void runAll(QObject *origin = nullptr);
    // Stops the current run or load-more fetch at once and has the server cancel what of theirs
    // runs on the session, never other work there (another window's export of a result).
    void cancel();
    // The tab's session (leased first when there is none), for exporting a result: the export
    // then sees the tab's open transaction.
    QCoro::Task<std::shared_ptr<DatabaseConnection>> sessionForExport();
    // The connection supplier of such an export: it holds the store weakly and fails with
    // connectionGoneError() once the tab's store is gone.
    ConnectionSupplier exportSessionSupplier();
    // Fetches the next page of the selected result set (when it has more rows and its statement
    // can be wrapped) in the background and appends it. A statement that may change data when
    // run is not run again: a line says so. A typed input of the results grid is staged first; one
    // that refuses stops it.
    void loadMore();
    // The untruncated value of one cell, read as a copy reads it (readShownRows). Fails with a
    // DBError for a result whose statement cannot be wrapped or may change data when run, a row
    // or column that is not there, or a row read again that is not the row the grid shows; and
    // with the read's error.
    QCoro::Task<DBValue> fetchFullCellValue(qint64 resultID, qint64 rowIndex, qint64 columnIndex,
                                            std::stop_token token = {});

    // The columns with duplicate names made unique: the k-th column of a name (k from 2) gets
    // " #k" appended.
    static QList<QueryColumn> dedupedColumns(QList<QueryColumn> columns);
    // The token at the server's 1-based character `position` in the statement, as a range of
    // the whole editor text: a word of letters, digits and "_", or one other character. None
    // for a position outside the statement.
    static std::optional<UTF16Range> tokenRange(const SQLStatement &statement, qint64 position);

    // --- Transactions ---

    // The server's state after the tab's last statement (by the statements' words with a
    // connection that cannot tell); a lost session ends the transaction.
    TransactionState transactionState() const { return m_transactionState; }
    // A transaction open on the tab's session went with the session (the backend ended, the
    // connection was lost) and nothing has been run in the tab since: the tab says so, and the
    // next run or persist is refused once with the reason instead of being committed on its own
    // on a new session. A run that begins with a BEGIN or START TRANSACTION is not refused.
    // Announced with transactionStateChanged.
    bool transactionLost() const { return m_transactionLost; }
    // Whether the server was seen ending the lost transaction's session, and so has rolled it
    // back; otherwise this program closed the session, and the server rolls the transaction back
    // once it sees the connection gone. Meaningful while transactionLost().
    bool lostTransactionRolledBack() const { return m_lostTransactionRolledBack; }
    // The connection the tab's session came from is being closed at the user's request (a
    // disconnect they agreed to): the session is given back, an open transaction ends with a line
    // saying so (unless a run's statement committing it is on its way, which may yet commit), and
    // the next run leases a new session. Nothing while no session is held. A statement of a run
    // still on its way is first cancelled as cancel() cancels it (its line then says whether the
    // cancel stopped it, it had ended first, or whether it ran is not known), and the session is
    // given back only once that is told, or after endingWaitLimit; a run between its statements,
    // or a Load More, is stopped before it sends anything more.
    // Returns what the connection must wait for before it closes, if anything: the statement's
    // end so told and the session given back, and the commit or rollback already sent and not
    // yet answered, which would otherwise never reach the server.
    std::optional<SharedOutcome<void>> endSession();
    // The program is ending: a statement of a run still on its way is cancelled as cancel()
    // cancels it, and any other run or Load More stopped. Returns what settles once the
    // statement's end is told (or after endingWaitLimit); none when no statement was on its way.
    std::optional<SharedOutcome<void>> cancelForExit();
    // Whether a statement of a run is on its way (sent, or about to be, and not yet over).
    bool hasStatementOnItsWay() const;
    // The longest a session's end waits for a cancelled statement's end to be told; the driver
    // bounds it itself well within this.
    static constexpr std::chrono::seconds endingWaitLimit{15};
    // `connection` was lost and is closed with the sessions leased from it: when the tab's
    // session is one of them, it is lost as if the server had ended it.
    void connectionLost(const DatabaseConnection &connection);
    // End the open transaction on the tab's session. Nothing while no transaction is open or no
    // session is leased; the state is idle at once, whatever the server answers. While result
    // edits are being persisted, the statement is sent once the persist has ended. How the
    // transaction ended is what the server answered: a Commit that fails, or that the server
    // answers with ROLLBACK (the block had failed), is told as a rollback, in its own line and
    // in the refusals of statements that were meant for the transaction.
    void commit();
    void rollback();

    // How long before the automatic rollback its warning is logged: the warning lead, but at
    // most half the time-out.
    static std::chrono::milliseconds autoRollbackLead(std::chrono::milliseconds transactionTimeout,
                                                      std::chrono::milliseconds transactionWarningLead);

Q_SIGNALS:
    void textChanged();
    // The text was replaced by the program: the editor reloads it.
    void textGenerationChanged();
    void statementsChanged();
    void selectedRangeChanged();
    void errorHighlightChanged();
    // Bound file, its unsaved changes, bound definition.
    void fileBindingChanged();
    // The result sets were replaced as a whole (a run started): the panel resets.
    void resultsReplaced();
    // A set was appended at `index`.
    void resultSetAdded(int index);
    // Sets `first` to `last` were dropped from the front.
    void resultSetsRemoved(int first, int last);
    // Rows `first` to `last` were appended to the set with `resultID`.
    void resultRowsAppended(qint64 resultID, int first, int last);
    // Anything else of the set with `resultID` changed (more rows, editability).
    void resultChanged(qint64 resultID);
    void selectedResultChanged();
    // The log was replaced as a whole (a run started).
    void messagesReplaced();
    // A line was appended at the end of the log.
    void messageAppended();
    // `count` lines were dropped from the front of the log.
    void messagesDropped(int count);
    // isRunning and runStartedAt.
    void runningChanged();
    void loadingMoreChanged();
    void persistingResultChanged();
    // The staged edits of the set with `resultID` changed (its count, hasResultEdits).
    void resultEditsChanged(qint64 resultID);
    // Displayed row `row` of the set with `resultID` changed: its values or its staged state.
    void resultRowChanged(qint64 resultID, int row);
    // The rows of the set with `resultID` were replaced (written edits applied): the grid resets.
    void resultRowsReplaced(qint64 resultID);
    void transactionStateChanged();
    void bufferNoticeChanged();
    void bufferWriteFailureChanged();

private:
    friend class SQLEditorStoreTestAccess;

    template <typename T, typename U>
    bool update(T &field, U &&value, void (SQLEditorStore::*signal)())
    {
        if (!assign(field, std::forward<U>(value)))
            return false;
        Q_EMIT(this->*signal)();
        return true;
    }

    // Text.
    void setTextField(QString text);
    void setStatements(QList<SQLStatement> statements);
    void scheduleResplit();
    static QCoro::Task<> runResplit(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket, qint64 editCount,
                                    QString text, std::chrono::milliseconds delay);
    void setErrorHighlight(std::optional<SQLErrorHighlight> highlight);

    // Buffer file.
    struct BufferFile;
    void scheduleBufferSave();
    void cancelBufferSave();
    static QCoro::Task<> runBufferSave(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket,
                                       std::shared_ptr<BufferFile> buffer, std::chrono::milliseconds delay);
    void bufferWriteFinished(const QString &written, const std::optional<QString> &failure);

    // Results.
    // Clears what a new run replaces: results, messages, the selection, the highlight and the
    // staged edits. Message ids go on.
    void resetForRun();
    // Gives the set the next id, appends it, drops the oldest sets beyond the limit with their
    // staged edits, and selects it. Returns its id.
    qint64 addResultSet(SQLResultSet set);
    // Appends rows to a set of the current run; nothing for an id no set has.
    void appendResultRows(qint64 resultID, QList<Row> rows, bool hasMore);
    int resultIndex(qint64 resultID) const;
    void bumpResultsGeneration();

    // Result edits.
    // Sets the editability of a set once its rows are in: a set without rows stays unresolved.
    // The one table's description comes from the cache or, with a session leased, the server.
    // A stop request on `token` cancels those reads on the server (and only them): the set is then
    // read-only as one whose table could not be read.
    static QCoro::Task<> resolveEditability(QPointer<SQLEditorStore> self, qint64 resultID, std::stop_token token);
    // The editable verdict of a set, null when it is missing, unresolved or read-only.
    const ResultEditability::EditableResult *editableResult(qint64 resultID) const;
    std::optional<QString> stageResultValue(qint64 resultID, const QList<int> &rowIndices, const QString &column,
                                            const std::optional<QString> &text);
    // Stores a set's staged edits (none drops them) and announces the rows that changed; the
    // generation goes up in any case.
    void replaceResultEdits(qint64 resultID, std::optional<StagedEditSet> edits);
    std::optional<QList<MutationStatement>> buildResultStatements(qint64 resultID) const;
    struct TabTransaction;
    // `transaction` is the one open when the persist was chosen; null when none was.
    static QCoro::Task<bool> runPersistResult(QPointer<SQLEditorStore> self, qint64 resultID,
                                              std::shared_ptr<const TabTransaction> transaction, bool lostWhenChosen,
                                              PersistQuestion question);
    // Refuses a persist chosen in a transaction that has ended since, with how, or outside a
    // transaction while one is open now; whether it did.
    static QCoro::Task<bool> refusePersistOutsideItsTransaction(QPointer<SQLEditorStore> self,
                                                                std::shared_ptr<const TabTransaction> transaction);
    // Puts the `persisted` edits into the set's rows and keeps staged only what was staged
    // since they were taken, a value the results grid holds typed first.
    void applyResultEdits(qint64 resultID, const StagedEditSet &persisted);
    void setPersistingResult(bool persisting);

    // Session and transactions.
    // The tab's session, leased through the provider the first time. Failures of the provider
    // or the lease are thrown unchanged; a lease that arrives after the store was torn down or
    // destroyed is given back and ends in a CancellationError.
    static QCoro::Task<std::shared_ptr<DatabaseConnection>> ensureSession(QPointer<SQLEditorStore> self);
    // The display rows with staged values whole rather than cut as the grid shows them.
    QList<Row> wholeDisplayRows(qint64 resultID) const;
    // The copy's columns: their names and the positions a copy in `format` takes.
    std::pair<QStringList, QList<qsizetype>> copyColumns(qint64 resultID, CopyFormat format) const;
    // Writes rows of the result in `format`; it keeps what it needs, so it outlives the store.
    std::function<QString(const QList<Row> &, const QList<int> &)> copyWriter(qint64 resultID, CopyFormat format) const;
    // The rows of the result at `rowIndices` read again whole, by running its statement again
    // for runs of rows: only those still as the grid shows them (GridCopy::isShownRow), by row.
    // None for a statement that cannot be read again (SQLResultSet::canBeReadAgain): nothing is
    // sent. Rows that cannot be read are left out, or with GridCopy::ReadFailure::Throw the
    // read's error is thrown once the tab follows the block's state. A stop request throws
    // CancellationError.
    static QCoro::Task<QHash<int, QList<DBValue>>> readShownRows(
        QPointer<SQLEditorStore> self, qint64 resultID, QList<int> rowIndices, std::stop_token token,
        GridCopy::ReadFailure onFailure = GridCopy::ReadFailure::LeaveOut);
    // Runs a result's statement again, wrapped as `sql` (a page, a run of rows), to read its
    // rows: the one way the store runs a user's statement again on its own, for a result that
    // SQLResultSet::canBeReadAgain only. Read-only on the tab's session
    // (DatabaseConnection::queryReadOnly): the server refuses any write, nothing of it stays, and
    // an open block is as it was whatever its outcome.
    static QCoro::Task<QueryStream> readAgain(const std::shared_ptr<DatabaseConnection> &session, QString sql,
                                              std::stop_token token);
    // Judges the statement of a result that was never judged, as a run judges it, and records the
    // verdict on the set; nothing when it cannot be told. By words alone when the server cannot
    // plan it.
    static QCoro::Task<> judgeEffects(QPointer<SQLEditorStore> self, qint64 resultID);
    static QCoro::Task<std::unique_ptr<ExportStore>> exportOfResult(QPointer<SQLEditorStore> self, qint64 resultID);
    // Asks, through `confirm`, whether an export may run again a result's statement that may
    // change data. It is chosen as the tab is when asked: in the transaction open then, or
    // outside one. The tab is judged before the question and again once it is answered
    // (exportRerunRefusal): no question when it could not run, and no run when the answer comes
    // too late for what was chosen.
    static QCoro::Task<RunAgainAnswer> askToRunAgain(QPointer<SQLEditorStore> self, RerunConfirmation confirm,
                                                     ProductionQuestion question, QPointer<QObject> origin);
    // Why an export's statement chosen in `transaction` (null: outside one) may not run again
    // now, in the words of a refusal: the tab busy with other work, that transaction ended or
    // one begun since, a transaction lost when it was chosen (told once), a failed block. None
    // when it may.
    static QCoro::Task<std::optional<QString>> exportRerunRefusal(QPointer<SQLEditorStore> self,
                                                                  std::shared_ptr<const TabTransaction> transaction,
                                                                  bool lostWhenChosen);
    static QCoro::Task<CopyOutcome> runCopyRows(QPointer<SQLEditorStore> self, qint64 resultID, QList<int> rowIndices,
                                                CopyFormat format, std::stop_token token);
    // After a network error (the session is gone) the session is given up, so that the next use
    // leases a new one, and its open transaction is over. Nothing for an error of a session the
    // store no longer holds. Returns whether the error was such a loss.
    bool dropSessionIfLost(const std::exception_ptr &error, const std::shared_ptr<DatabaseConnection> &session);
    // Whether `error` says the session is gone (a network error).
    static bool isSessionLoss(const std::exception_ptr &error);
    // The tab's session is gone, and the transaction open on it lost: rolled back by the server
    // when the server's side ended the session, or once the server sees it gone when this program
    // closed it (DatabaseConnection::endedByServer); unless a statement committing it was on its
    // way (`m_commitOnItsWay`): then whether it committed is not known, and nothing later was
    // meant for that transaction.
    void sessionLost();
    // Gives the session back without waiting: at once, or once the last commit or rollback sent
    // has completed.
    // `afterTold`: the end of a cancelled statement still to be told, which comes first.
    void releaseSessionFireAndForget(std::optional<SharedOutcome<void>> afterTold = std::nullopt,
                                     std::optional<SharedOutcome<void>> released = std::nullopt);
    static QCoro::Task<> releaseAfter(std::shared_ptr<DatabaseConnection> parent,
                                      std::shared_ptr<DatabaseConnection> session,
                                      std::optional<SharedOutcome<void>> pendingEnd,
                                      std::optional<SharedOutcome<void>> afterTold = std::nullopt,
                                      std::optional<SharedOutcome<void>> released = std::nullopt);
    // Cancels the run's statement on its way as cancel() does; what settles once its end is
    // told (bounded by endingWaitLimit), or none when no statement of a run is on its way: a run
    // (or a Load More) is then stopped before it sends anything more.
    std::optional<SharedOutcome<void>> cancelStatementOnItsWay();
    // The effect of a statement that succeeded on the session, by its words.
    void applyTransactionEffect(TransactionEffect effect);
    // The state after a statement read as `control` (none for a failed one), and the automatic
    // rollback's timer: started when a block opens, restarted by a BEGIN or a chained end. The
    // transaction record ends when the state goes idle, or when the statement chained the next
    // block to its end; never by the words alone. `endingIfEnded` says how it ended instead of
    // the words.
    void applyTransactionState(TransactionState state, TransactionControl control, const QString &endingIfEnded = {});
    // After a statement on `session`: the state the server reports decides; a connection that
    // cannot tell leaves it to `guess` (from the statement's words). A session found gone is
    // dropped. Only the latest answer about the current session is applied.
    static QCoro::Task<> followServerTransaction(QPointer<SQLEditorStore> self,
                                                 std::shared_ptr<DatabaseConnection> session,
                                                 std::optional<TransactionState> guess, TransactionControl control,
                                                 QString endingIfEnded = {});
    // After a cancel: has the server cancel the statement whose rows are coming (when
    // `answering`: through `cancelStream`, its stream's own, or, from a connection without one,
    // by cancelling what the session runs), and follows the session's transaction state once the
    // statements before are over.
    static QCoro::Task<> cancelAndFollow(QPointer<SQLEditorStore> self, std::shared_ptr<DatabaseConnection> session,
                                         bool answering, std::function<void()> cancelStream);
    // Whether `self` is still there once the state a cancel took for its block has been followed
    // on `session` (m_stateAfterCancel): a statement sent before that answer would be judged by a
    // guess (a COMMIT taken for one of a failed block).
    static QCoro::Task<bool> stateAfterCancelKnown(QPointer<SQLEditorStore> self,
                                                   std::shared_ptr<DatabaseConnection> session);
    // How a statement cancelled on its way ended, for the line its cancel wrote: `ended`, when the
    // statement's end is still to come, or `failure`, how it ended (none: it ended well, `tag`).
    // "cancelled" only when the server confirmed it ended without its effects (it failed, was
    // never sent, or the server ended `session` with the block it ran in); its end when it ended
    // well before the cancel reached it; otherwise the line stays: whether it ran is not known
    // (also while a server that may have run it still holds its block, the session closed by this
    // program).
    static QCoro::Task<> tellCancelledEnd(QPointer<SQLEditorStore> self, qint64 line,
                                          std::optional<Promise<StatementEnd>> ended, std::exception_ptr failure,
                                          QString tag, bool inBlock, std::shared_ptr<DatabaseConnection> session);
    // A statement that ends the block (`effect` commit, rollback or prepare) and fails while it
    // runs (deferred checks, a serialization failure, a refused PREPARE TRANSACTION) ends it too:
    // the server rolls the transaction back and the session is idle. One the server cannot parse
    // never ran, and one whose outcome the server never told (outcomeUnknown) may or may not
    // have.
    static bool endsBlockWhenItFails(TransactionEffect effect, const std::exception_ptr &failure);
    // The server answered a statement meant to commit the block (`effect` commit or prepare) with
    // the command tag ROLLBACK: the block had failed, and was rolled back.
    static bool answeredWithRollback(TransactionEffect effect, const QString &tag);
    // How a statement with `effect` ended a block that was `before` ("was committed"; a failed
    // block is rolled back instead); empty for one that ends no block.
    static QString endingOf(TransactionEffect effect, TransactionState before);
    // How a block ended whose end was meant to have it `meant` ("committed") when the server never
    // told the outcome.
    static QString endingNotKnown(const QString &meant);
    // Opens a new transaction record when the state opens; ends the open one, with `ending`, when
    // it goes idle.
    void setTransactionState(TransactionState state, const QString &ending = {});
    // Ends the open transaction record, with `ending` ("ended" when empty; none: told later, by
    // whoever ended it); returns it.
    std::shared_ptr<TabTransaction> closeOpenTransaction(std::optional<QString> ending);
    void setTransactionLost(bool lost);
    // How the lost transaction ended, as a refusal tells it ("was rolled back by the server ...").
    QString lostTransactionEnding() const;
    void startAutoRollbackTimer();
    static QCoro::Task<> runAutoRollback(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket,
                                         std::chrono::milliseconds timeout, std::chrono::milliseconds lead);
    // Sends COMMIT or ROLLBACK; `ending` tells a run chosen in the transaction how it ended (none
    // for a COMMIT: its answer tells). The transaction `ended` is told so once the server has
    // answered, unless the statement found no block (a statement of a run, ahead of it on the
    // session, ended it and tells how); `failed` guesses a COMMIT's answer for a connection that
    // gives no command tag.
    void endTransaction(QString sql, std::optional<QString> ending);
    static QCoro::Task<> runEndTransaction(QPointer<SQLEditorStore> self, std::shared_ptr<DatabaseConnection> session,
                                           QString sql, SharedOutcome<void> done,
                                           std::optional<SharedOutcome<void>> persist,
                                           std::shared_ptr<TabTransaction> ended, std::optional<QString> ending,
                                           bool failed);

    // One transaction of the tab's session, from when the tab saw it open to its end (a
    // statement's or the toolbar's commit or rollback, the automatic rollback, a chained end, the
    // session lost or given back). A run or a persist of result edits chosen while it is open
    // holds it, and runs in it or not at all.
    struct TabTransaction {
        // It has ended: the state went idle, or a chained end opened the next one.
        bool ended = false;
        // How it ended, as a refusal tells it ("was committed"): settled when it ends, or, when the
        // toolbar (or the automatic rollback) ended it, once the server has answered.
        SharedOutcome<QString> ending;
        // It went with its session: the tab holds it as transactionLost.
        bool lost = false;
    };

    // Running statements and loading more.
    // The statements a run command chose, with the text they were chosen in. The questions
    // asked before the run carry them, so what runs is what the command chose, whatever the
    // caret or the text does while a question is open.
    struct RunChoice {
        QList<SQLStatement> statements;
        QString text;
        // The staged result edits the user agreed to discard: a run never drops others.
        QHash<qint64, StagedEditSet> discardAgreed;
        // The transaction open when the command came; null when none was.
        std::shared_ptr<const TabTransaction> transaction;
        // What gave the command: the questions show over it.
        QPointer<QObject> origin;
        // A question was answered for it: a refusal is told, not only a command ignored.
        bool answered = false;
        // The tab showed its transaction lost when the command came.
        bool lostWhenChosen = false;
    };
    // A statement of a started run: its text, and where it stands in the editor text when the
    // run starts; none when the text no longer holds it.
    struct RunStatement {
        QString text;
        std::optional<UTF16Range> range;
    };
    // Where a run stands, for what a cancel says of it and asks of the server.
    enum class RunStage {
        // No statement sent yet (the session is being leased, or the first statement is next):
        // a cancel stops the run before anything runs.
        NothingSent,
        // A statement is on its way: queued, sent and not yet answered, or answered without rows
        // and its end not yet told. A cancel stops it through the run's own stop (which asks the
        // server to cancel it only once it is sent), and cannot say at once how it ended.
        StatementOnItsWay,
        // The session answered the statement with its first row, and its further rows and end
        // are still to come: a cancel also asks the server to cancel what runs, and cannot say at
        // once how it ended.
        StatementAnswering,
        // A statement ended and the run goes on with the next one once the reads after it are
        // done: a cancel stops the run before the next statement.
        BetweenStatements,
        // The statement after which the run stops (its last one, or one that failed) ended; only
        // the reads after it are left: a cancel has no statement to stop.
        StatementsEnded,
    };
    // The statement under the caret, or those inside the selection.
    RunChoice chooseCurrent(QObject *origin);
    // A choice of `statements` in the text and the transaction as they are now.
    RunChoice choose(QList<SQLStatement> statements, QObject *origin) const;
    // Asks whether to discard the staged result edits when there are any the choice has not
    // agreed to discard, and runs the choice on a yes; whether it asked.
    bool askToDiscardUnagreedEdits(RunChoice choice);
    // Some result set holds staged edits other than those of `agreed` (another window may stage
    // while a question is open).
    bool hasResultEditsBeyond(const QHash<qint64, StagedEditSet> &agreed) const;
    // Asks about staged result edits and about statements that change data on a production
    // connection, then starts the run.
    void run(RunChoice choice);
    void startRun(RunChoice choice);
    // Whether the run of `choice` goes on now, judged on the tab as it is: not while a run or
    // persist is under way, not when staged result edits it has not agreed to discard are asked
    // about (a yes runs it anew), not when the transaction it was chosen in has ended or one was
    // begun since it was chosen outside one, not when a lost transaction refuses it.
    bool mayGoOn(const RunChoice &choice);
    // Refuses the run with the reason when it was chosen in a transaction that has ended since,
    // whatever other runs did meanwhile, or outside a transaction while one is open now;
    // whether it did.
    bool refuseRunOutsideItsTransaction(const RunChoice &choice);
    // Logs the refusal of what was meant for `transaction`, which has ended, once how it ended is
    // known (at once when it is), unless a run has replaced the log since. `refusal` words it from
    // the ending and whether a transaction is open now.
    using EndedRefusal = std::function<QString(const QString &ending, bool transactionOpenNow)>;
    static QCoro::Task<> refuseForEndedTransaction(QPointer<SQLEditorStore> self,
                                                   std::shared_ptr<const TabTransaction> transaction,
                                                   EndedRefusal refusal);
    // Whether a run whose last statement, `statement`, ran in `transaction` stops: it ended
    // meanwhile by other means (the toolbar, the automatic rollback) than the statement itself,
    // and the statements after it were meant for that transaction.
    static bool endedUnderStatement(const TabTransaction *transaction, const QString &statement);
    // Refuses the run once with the reason when the tab's transaction was lost and the run does
    // not begin one of its own; whether it did. Not one chosen before that transaction began.
    bool refuseRunAfterLostTransaction(const RunChoice &choice);
    // Refuses the run: the log holds only `line`.
    void refuseRun(const QString &line);
    // Where the chosen statements stand in the text now.
    QList<RunStatement> placedInText(const RunChoice &choice) const;
    void setRunning(bool running);
    void setLoadingMore(bool loading);
    static QCoro::Task<> runStatements(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket,
                                       QList<RunStatement> statements, qint64 generation);
    // Runs one statement of a run in `transaction` (the one open when it started, if any);
    // whether the run goes on with the next one. A statement that ends that transaction after the
    // toolbar (or the automatic rollback) ended it meanwhile tells how it ended: its answer
    // reaches the tab before theirs, which found no block to end.
    // `last`: the run has no statement after it.
    static QCoro::Task<bool> execute(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket, RunStatement statement,
                                     std::shared_ptr<DatabaseConnection> session, qint64 generation,
                                     std::shared_ptr<TabTransaction> transaction, bool last);
    // Set where the run of `generation` stands, unless a newer run has started.
    void setRunStage(RunStage stage, qint64 generation);
    // Awaits m_pausePoint when set; whether the store is still there.
    static QCoro::Task<bool> pausePoint(QPointer<SQLEditorStore> self);
    // The line a cancel writes for the run, by where it stands.
    SQLStatementOutcome::Kind cancelLine() const;
    void recordHistory(const QString &sql, qint64 milliseconds, std::optional<qint64> rowCount, bool isError);
    // Settings the session keeps in fixed forms (KeptSetting), told in the log. Refuses a
    // statement that would set one away from its form, before it is sent, as at an error; whether
    // it did.
    bool refuseKeptSettingChange(const RunStatement &statement, const DatabaseConnection &session);
    // Tells, once per session, the kept settings whose defaults the session changed as it opened.
    void tellKeptSettingsChangedAtStart(const DatabaseConnection &session);
    // Tells the kept settings the session found changed and put back: after the statement at
    // `range` ran, or, without a range, before a run's first statement (changed meanwhile, by a
    // Load more or an export rerunning a statement).
    static QCoro::Task<> tellKeptSettingsPutBack(QPointer<SQLEditorStore> self,
                                                 std::shared_ptr<DatabaseConnection> session,
                                                 std::optional<UTF16Range> range, qint64 generation);
    // Rows of a stream as grid cells, at most `cap` of them; `hasMore` when a row beyond came.
    // Drops the stream's rest; a stop request on the ticket ends it in a CancellationError.
    struct CappedRows {
        QList<Row> rows;
        bool hasMore = false;
    };
    static QCoro::Task<CappedRows> readCapped(QueryStream stream, qint64 cap, KeptTask::Ticket ticket);
    static QCoro::Task<> runLoadMore(QPointer<SQLEditorStore> self, KeptTask::Ticket ticket, qint64 generation,
                                     qint64 resultID, QString sql);

    const QString m_database;
    const std::shared_ptr<const SQLDialect> m_dialect;
    const ConnectionProvider m_provider;
    const HistoryRecorder m_historyRecorder;
    const qint64 m_resultRowCap;
    const qint64 m_resultSetLimit;
    const qint64 m_messageLimit;
    const std::chrono::milliseconds m_splitDebounce;
    const std::chrono::milliseconds m_transactionTimeout;
    const std::chrono::milliseconds m_transactionWarningLead;

    QString m_text;
    qint64 m_textGeneration = 0;
    QList<SQLStatement> m_statements;
    UTF16Range m_selectedRange;
    std::optional<SQLErrorHighlight> m_errorHighlight;
    std::optional<QString> m_boundFileURL;
    bool m_hasUnsavedFileChanges = false;
    std::optional<QString> m_boundDefinitionName;
    std::optional<QString> m_bufferFileURL;
    // Counts edits: a split of an older text is dropped.
    qint64 m_editCount = 0;
    bool m_pendingSplit = false;
    KeptTask m_split;
    // The text may differ from the buffer file: set by an edit, cleared by a successful write.
    bool m_bufferDirty = false;
    // A text of this tab is in its buffer file: set by a successful write, cleared with a new
    // buffer file.
    bool m_bufferWritten = false;
    BufferRemovalKeeper m_bufferRemovalKeeper;
    // A scheduled write has not taken its text yet: further edits join it.
    bool m_bufferSaveWaiting = false;
    // Reported once in the message list, until a write succeeds again.
    std::optional<QString> m_bufferWriteFailure;
    KeptTask m_bufferSave;
    std::shared_ptr<BufferFile> m_bufferFile;
    std::optional<QString> m_bufferNotice;

    QList<SQLResultSet> m_results;
    std::optional<qint64> m_selectedResultID;
    QList<SQLStatementOutcome> m_messages;
    qint64 m_droppedMessages = 0;
    qint64 m_resultsGeneration = 0;
    qint64 m_runGeneration = 0;
    qint64 m_highlightGeneration = 0;
    qint64 m_nextResultID = 1;
    qint64 m_nextMessageID = 1;
    QHash<qint64, StagedEditSet> m_resultEdits;
    // Descriptions of the tables results came from, by OID; cleared when a run starts.
    QHash<quint32, TableInfo> m_tableInfoByOID;

    bool m_isRunning = false;
    bool m_isLoadingMore = false;
    std::optional<Instant> m_runStartedAt;
    bool m_isPersistingResult = false;
    Confirmation m_confirmDiscardResults;
    Confirmation m_confirmMutatingRun;
    RerunConfirmation m_confirmExportRerun;
    KeptTask m_run;
    KeptTask m_loadMore;
    OpenInputs *const m_openInputs = new OpenInputs(this);

    TransactionState m_transactionState = TransactionState::Idle;
    // The transaction open now; null while the state is idle.
    std::shared_ptr<TabTransaction> m_openTransaction;
    bool m_transactionLost = false;
    bool m_lostTransactionRolledBack = false;
    std::shared_ptr<DatabaseConnection> m_session;
    // The connection that leased m_session; the session goes back to it.
    std::shared_ptr<DatabaseConnection> m_sessionParent;
    // The kept settings the session changed as it opened are still to be told.
    bool m_keptSettingsAtStartUntold = false;
    KeptTask m_autoRollback;
    // Settles when the last commit or rollback sent has completed; kept after that.
    std::optional<SharedOutcome<void>> m_endTransaction;
    // What a run's statement that ends the healthy open block means to do to it ("committed",
    // "prepared") while its answer has not come.
    std::optional<QString> m_commitOnItsWay;
    // Settled once the server's state after a cancel that took the open block for failed is
    // followed, with the session it is followed on.
    std::optional<std::pair<std::weak_ptr<DatabaseConnection>, SharedOutcome<void>>> m_stateAfterCancel;
    // Where the current run stands.
    RunStage m_runStage = RunStage::NothingSent;
    // The current Load More's rows are coming: its read is what the session runs.
    bool m_loadMoreAnswering = false;
    // Cancels on the server the statement whose rows are coming, the run's or the Load More's
    // (QueryStream::cancel); set with the stage that says they are.
    std::function<void()> m_cancelAnswering;
    // Awaited, when set, before each statement of a run is sent, and between each one's end (told
    // in the log) and the reads that follow it (the transaction's state, the result's
    // editability): a test holds the run there to act at that moment.
    std::function<QCoro::Task<>()> m_pausePoint;
    // The line a cancel wrote for the statement on its way, until its end is known.
    std::optional<qint64> m_unconfirmedCancelLine;
    // Settles once the run's current statement is over in the tab: its line written, or its
    // cancel's line settled.
    std::optional<SharedOutcome<void>> m_statementTold;
    // Settles when the running persist has sent its last statement: a commit or rollback asked
    // meanwhile waits for it, so nothing comes between the statements of a persist.
    std::optional<SharedOutcome<void>> m_persistDone;
    // Transaction states asked of the driver, and the number of the last one applied.
    quint64 m_transactionProbes = 0;
    quint64 m_appliedTransactionProbe = 0;
    bool m_isTornDown = false;
};

} // namespace pelidor
