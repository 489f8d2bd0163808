#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/driver/SQLDialect.h"
#include "core/driver/StagedEditSet.h"
#include "core/importexport/CopyFormat.h"
#include "core/importexport/CopyOutcome.h"
#include "core/importexport/GridCopy.h"
#include "core/models/ColumnInfo.h"
#include "core/models/FilterPredicate.h"
#include "core/models/ForeignKeyInfo.h"
#include "core/models/GridCell.h"
#include "core/models/MutationStatement.h"
#include "core/models/PrimaryKeyValue.h"
#include "core/models/RowEditState.h"
#include "core/models/SortDescriptor.h"
#include "core/models/TableBrowseRequest.h"
#include "core/models/TableIdentifier.h"
#include "core/models/TableInfo.h"
#include "core/persistence/TableTabSessionState.h"
#include "core/util/Generation.h"
#include "core/util/KeptTask.h"
#include "core/util/ObservableStore.h"
#include "core/workspace/ConnectionProvider.h"
#include "core/workspace/HistoryRecorder.h"
#include "core/workspace/LoadPhase.h"
#include "core/workspace/OpenInputs.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace pelidor {

// The model behind a table tab's grid: one page of a table's rows, everything that decides which
// page it is (page number, sort, filters, hidden columns), the table's description, its row
// counts and the edits staged on the page.
//
// Lives on the GUI thread. It reaches the database only through its provider and reports every
// statement it runs for the user to its history recorder. Loads and counts are kept tasks: a
// reload cancels the running load and count and advances the generation, and a run applies its
// result only while its generation is current, so a superseded result never lands.
//
// Signals: `changed()` on every change; beside it, the finer ones below for a grid model.
class TableTabStore : public ObservableStore
{
    Q_OBJECT
public:
    using Row = QList<GridCell>;
    // Asked before a reload would replace the page under staged edits, with the number of staged
    // changes, what gave the command (a widget of the window it was given in; null when the
    // workspace reloads the tab, or when unknown), over which the question shows, and the
    // continuation that performs the reload. The owner discards or persists the edits and then
    // runs the continuation, or drops it to cancel. The continuation holds the store weakly and
    // must be run on the GUI thread.
    using ConfirmDiscard = std::function<void(int changeCount, QObject *origin, std::function<void()> proceed)>;

    // The state of the page load.
    using Phase = LoadPhase;

    // Where a foreign-key cell leads: the referenced table, filtered to the row's key values.
    struct ForeignKeyTarget {
        TableIdentifier table;
        QList<FilterPredicate> predicates;

        friend bool operator==(const ForeignKeyTarget &, const ForeignKeyTarget &) = default;
    };

    static constexpr qint64 defaultPageSize = 300;
    static constexpr qsizetype predicateLimit = 32;

    // Loads nothing until activate(). `pageSize` rows per page (at least 1); an estimate up to
    // `exactCountThreshold` is counted exactly by itself (0 or less: never).
    TableTabStore(TableIdentifier table, QString database, std::shared_ptr<const SQLDialect> dialect,
                  ConnectionProvider provider, qint64 pageSize, qint64 exactCountThreshold,
                  HistoryRecorder historyRecorder, QObject *parent = nullptr);
    ~TableTabStore() override;

    const TableIdentifier &table() const { return m_table; }
    const QString &database() const { return m_database; }
    const SQLDialect &dialect() const { return *m_dialect; }
    // The same dialect, for a store made from this one (an export of the table).
    const std::shared_ptr<const SQLDialect> &sharedDialect() const { return m_dialect; }
    qint64 pageSize() const { return m_pageSize; }

    const Phase &phase() const { return m_phase; }
    const std::optional<TableInfo> &info() const { return m_info; }
    // The server rows of the page as loaded, without staged values.
    const QList<Row> &rows() const { return m_rows; }
    // The columns of the page in grid order: the visible columns as of the last applied page.
    const QList<ColumnInfo> &displayedColumns() const { return m_displayedColumns; }

    // Browse state.
    qint64 pageIndex() const { return m_pageIndex; }
    const std::optional<SortDescriptor> &sort() const { return m_sort; }
    const QList<FilterPredicate> &predicates() const { return m_predicates; }
    const std::optional<QString> &rawWhere() const { return m_rawWhere; } // never empty
    const QSet<QString> &hiddenColumns() const { return m_hiddenColumns; }

    // Counts.
    const std::optional<qint64> &estimatedCount() const { return m_estimatedCount; }
    const std::optional<qint64> &exactCount() const { return m_exactCount; }
    bool isCountingExactly() const { return m_isCountingExactly; }
    // Pages applied since the store was made.
    qint64 loadCount() const { return m_loadCount; }

    // Display rows selected in the grid; emptied whenever a page is applied.
    const QSet<int> &selectedRows() const { return m_selectedRows; }
    // The same rows in ascending order, as the staging operations take them.
    QList<int> selectedRowsInOrder() const;
    void setSelectedRows(QSet<int> rows);
    // The tab shows its structure editor instead of the data; the store never reads it.
    bool showsStructure() const { return m_showsStructure; }
    void setShowsStructure(bool shows);

    // What the tab's views hold typed and not yet staged. The browse controls, the refresh and a
    // persist take it first: a refused input stops them, and the input says why.
    OpenInputs *openInputs() const { return m_openInputs; }
    // Stages what the views hold typed; none once done, else the first refusal.
    std::optional<QString> takeOpenInputs() { return m_openInputs->takeAll(); }

    // Staged editing.
    const StagedEditSet &edits() const { return m_edits; }
    // What the grid shows: the server rows with staged values laid over them, then one row per
    // staged insert.
    const QList<Row> &displayRows() const { return m_displayRows; }
    // One per display row; none for an unchanged row.
    const QList<std::optional<RowEditState>> &rowStates() const { return m_rowStates; }
    // Raised by every rebuild of the display rows.
    qint64 displayVersion() const { return m_displayVersion; }
    bool isPersisting() const { return m_isPersisting; }
    // The last failed persist's text; the view also shows a paste's refusal here and clears it
    // when the user dismisses it.
    const std::optional<QString> &persistError() const { return m_persistError; }
    void setPersistError(std::optional<QString> error);

    const ConfirmDiscard &confirmDiscard() const { return m_confirmDiscard; }
    // Announces a change on every call, even with the same callback.
    void setConfirmDiscard(ConfirmDiscard callback);

    // Derived values.
    // The description's columns in table order, less the hidden ones; empty without one.
    QList<ColumnInfo> visibleColumns() const;
    // An enabled predicate, or a raw condition that is not blank.
    bool hasFilters() const;
    // The page is full. A full last page thus offers a next page, which loads empty.
    bool hasNextPage() const { return m_rows.size() == m_pageSize; }
    bool hasPreviousPage() const { return m_pageIndex > 0; }

    // The browse cycle.
    // Starts the first load, with the table's description; only while nothing was loaded yet.
    void activate();
    // Reloads the description and the page, asking first when edits are staged. `origin` here
    // and in the browse controls is what gave the command (see ConfirmDiscard).
    void refresh(QObject *origin = nullptr);
    // Cancels the running load and count; changes nothing else.
    void teardown();

    // Browse controls. Each asks through confirmDiscard first when edits are staged, then
    // reloads the page (not the description). Refused steps do nothing, silently.
    // Ascending, then descending, then unsorted; another column starts ascending. First page.
    void cycleSort(const QString &column, QObject *origin = nullptr);
    // Keeps the first predicateLimit predicates; an empty raw text is none. First page, and
    // forgets the exact count.
    void setPredicates(const QList<FilterPredicate> &predicates, const std::optional<QString> &rawWhere,
                       QObject *origin = nullptr);
    // Adds a filter on the loaded value of one cell: IS NULL for a null, = its filter text
    // otherwise. Nothing for a cut value, a value without filter text or a staged-insert row.
    void quickFilter(int rowIndex, const QString &column, QObject *origin = nullptr);
    // Only when the page is full.
    void nextPage(QObject *origin = nullptr);
    void previousPage(QObject *origin = nullptr);
    // The last visible column cannot be hidden.
    void setColumnHidden(const QString &column, bool hidden, QObject *origin = nullptr);

    // The browse state as the session file keeps it (hidden columns in ascending order).
    TableTabSessionState browseSessionState() const;
    // Puts a saved browse state back before the first load, which then loads it; ignored once
    // anything has been loaded. Starts no load.
    void restoreBrowseState(const TableTabSessionState &state);

    // Row counts.
    // Counts the rows that match the filters of the moment; one count at a time.
    void runExactCount();
    // "1–300 of ~12.3K", "601–645 of 645", "1–20 of ?", "0 rows", "no rows on this page".
    QString footerText() const;

    // Editability and row keys. Display rows are the page's server rows (from 0) followed by
    // the staged inserts in staging order.
    bool hasPendingEdits() const { return !m_edits.isEmpty(); }
    // A description with a primary key whose columns are all on the page.
    bool isEditable() const;
    // Why the page is read-only; none while loading or when it is editable.
    std::optional<QString> readOnlyReason() const;
    qsizetype pageRowCount() const { return m_rows.size(); }
    // The loaded key values of a server row; none for a staged insert, outside the page, or
    // when a key cell is null or cut.
    std::optional<PrimaryKeyValue> primaryKey(qsizetype rowIndex) const;
    // The id of the staged insert at a display index.
    std::optional<QUuid> insertID(qsizetype rowIndex) const;
    // The shown cell (a staged value where one is staged), by column name.
    std::optional<GridCell> displayCell(qsizetype rowIndex, const QString &column) const;
    // The loaded cell of a server row, by column name.
    std::optional<GridCell> cell(qsizetype rowIndex, const QString &column) const;

    // Staged editing. Row indices are display rows, in any order. The operations that may
    // refuse return the text of the refusal and change nothing; none on success. Each change
    // of the staged edits is announced once, with the display rows it changed.
    // Parses the typed text for the column's type and stages it on every given row. Typing a
    // row's loaded value back un-stages that cell. Any column of the table, shown or not.
    std::optional<QString> stageEdit(const QList<int> &rowIndices, const QString &column, const QString &text);
    // Stages NULL on every given row; refused for a NOT NULL column. Both refuse a generated
    // column (ColumnInfo::readOnlyReason).
    std::optional<QString> stageNull(const QList<int> &rowIndices, const QString &column);
    // Stages or unstages the deletion of each given server row (its staged values are dropped)
    // and removes the given staged inserts. A row beyond the change limit is left alone.
    void toggleDelete(const QList<int> &rowIndices);
    // Appends an empty staged insert; false while not editable or at the change limit.
    bool addInsertRow();
    // Drops everything staged and the persist error.
    void discardEdits();
    // Stages one insert per row of pasted tab- or comma-separated text, fields onto the shown
    // columns in order; an empty field leaves a column with a default to the server and is NULL
    // otherwise, and a generated column's field is left out. All rows or none.
    std::optional<QString> pasteRows(const QString &text);
    // Stages a copy of each given row as shown (staged values included), without the columns
    // that have a default, are generated or are cut in the grid. At the change limit the copies made so far
    // stay staged and the limit is reported.
    std::optional<QString> duplicateRows(const QList<int> &rowIndices);

    // Persisting. The script of the staged edits ("BEGIN;", the statements with their values
    // written in, "COMMIT;"), for review; none when nothing can be persisted.
    std::optional<QString> previewSQL() const;
    // Runs the staged edits in one transaction on a session leased for it, each UPDATE and
    // DELETE required to change exactly one row; true once committed. Then the persisted edits
    // leave the staged set (edits made meanwhile stay) and the page reloads with the table's
    // description. On any failure nothing is applied, the edits stay staged and persistError
    // tells why. False at once while a persist runs, when a typed input refuses to be staged
    // (takeOpenInputs) or when nothing can be persisted.
    QCoro::Task<bool> persist();

    // The whole value of a server row's cell, which the grid may hold cut, read as a copy reads
    // it (readShownRows). Throws "row no longer exists" (stage sql) when the row read again is
    // not the row the grid shows (gone, moved, or changed), and the connection's errors. A stop request on the token cancels the query on the server
    // and throws CancellationError.
    QCoro::Task<DBValue> fetchFullCellValue(int rowIndex, QString column, std::stop_token token = {});
    // The first foreign key of the table that contains the column.
    std::optional<ForeignKeyInfo> foreignKey(const QString &column) const;
    // Where a server row's foreign-key cell leads, from the loaded values (not staged ones);
    // none when a key value is NULL, cut, binary or not on the page.
    std::optional<ForeignKeyTarget> fkJumpTarget(int rowIndex, const QString &column) const;
    // The given display rows, in row order, as shown (staged values and staged inserts
    // included; a cut cell as its shown text), in a pasteboard format. Indices outside the
    // display are left out. SQL INSERT names only the columns an INSERT may fill.
    QString copyText(const QList<int> &rowIndices, CopyFormat format) const;
    // The given display rows as copyText() gives them, but with every value whole: staged
    // values as staged, and the cells the grid holds cut read again in full first, in a few
    // statements (by key, or by position without one). Cells that cannot be read again stay cut
    // and are named in the outcome; SQL INSERT and JSON then refuse (GridCopy). A stop request
    // cancels the reads and throws CancellationError.
    QCoro::Task<CopyOutcome> copyRows(QList<int> rowIndices, CopyFormat format, std::stop_token token = {});
    // One display cell's whole value as display text (a staged value as staged, a cut cell read
    // again); a cell that cannot be read again gives its shown text, named as cut. No text for a
    // cell that is not there. Stops as copyRows().
    QCoro::Task<CopyOutcome> copyCell(int rowIndex, QString column, std::stop_token token = {});

Q_SIGNALS:
    void phaseChanged();
    // The description changed (columns, key, editability).
    void infoChanged();
    // The displayed columns and every display row were replaced: a new page, or the headers
    // of a first load. A grid resets.
    void pageReplaced();
    // Staged edits changed the cells or the state of one display row, or display rows were
    // added at the end or removed (staged inserts: where they stood, else at the end).
    void displayRowChanged(int row);
    void displayRowsInserted(int first, int last);
    void displayRowsRemoved(int first, int last);
    // Sort, filters, hidden columns or page number.
    void browseStateChanged();
    // The applied filter: the predicates and the raw text, which change together, both recorded
    // before either is announced (beside changed() and browseStateChanged()).
    void filtersChanged();
    // The estimate, the exact count or whether a count runs.
    void countsChanged();
    void footerChanged();
    void editsChanged();
    void persistingChanged();
    void persistErrorChanged();
    void selectedRowsChanged();
    void showsStructureChanged();

private:
    friend class TableTabStoreTestAccess;

    template <typename T, typename U>
    bool update(T &field, U &&value, void (TableTabStore::*signal)())
    {
        if (!assign(field, std::forward<U>(value)))
            return false;
        Q_EMIT(this->*signal)();
        return true;
    }

    TableBrowseRequest request() const;
    // Takes what the views hold typed, then runs the operation now, or after the owner's consent,
    // asked over `origin`, when edits are staged; an input that refuses stops it.
    void confirmThenRun(QObject *origin, std::function<void(TableTabStore &)> operation);

    void performCycleSort(const QString &column);
    void performSetPredicates(const QList<FilterPredicate> &predicates, const std::optional<QString> &rawWhere);
    // Applies both in one change: the first predicateLimit predicates, and an empty raw text as
    // none; announced only when the filter changes.
    void replaceFilters(const QList<FilterPredicate> &predicates, const std::optional<QString> &rawWhere);
    void performNextPage();
    void performPreviousPage();
    void performSetColumnHidden(const QString &column, bool hidden);

    void reload(bool reloadInfo);
    static QCoro::Task<> runLoad(QPointer<TableTabStore> self, bool reloadInfo, KeptTask::Ticket ticket);
    bool isCurrentLoad(const KeptTask::Ticket &ticket) const { return m_loadTask.isCurrent(ticket); }
    void applyInfo(TableInfo info);
    void applyEstimate(std::optional<qint64> estimate);
    void applyPage(QList<Row> page);
    void setPhase(Phase phase);

    void autoExactCountIfCheap();
    static QCoro::Task<> runCount(QPointer<TableTabStore> self, KeptTask::Ticket ticket, Generation::Value generation,
                                  TableBrowseRequest request);
    void setCountingExactly(bool counting);

    void recordHistory(const QString &sql, qint64 durationMs, std::optional<qint64> rowCount, bool isError) const;

    // Positions in displayedColumns of the key columns, in key order; none when the table has
    // no key or a key column is not displayed.
    std::optional<QList<int>> keyPositions() const;
    bool pkColumnsVisible(const TableInfo &info) const;
    static std::optional<GridCell> cellOf(const QList<Row> &rows, const QList<ColumnInfo> &columns, qsizetype rowIndex,
                                          const QString &column);
    // The position of the column named `column` among `columns`; -1 when none has the name.
    static qsizetype columnPosition(const QList<ColumnInfo> &columns, const QString &column);

    // Replaces the staged edits as one change and rebuilds the display; false (and no
    // rebuild) when nothing changed.
    bool replaceEdits(StagedEditSet edits);
    // A selection of rows as distinct indices in ascending order.
    static QList<int> distinctAscending(QList<int> indices);
    // The refusal of a staging operation while the page cannot be edited.
    std::optional<QString> editableGuard() const;
    // The table's column of that name, shown or not.
    const ColumnInfo *tableColumn(const QString &name) const;
    std::optional<QString> stageValue(const DBValue &value, const QList<int> &rowIndices, const QString &column);
    // Column name to type name, for every column of the table.
    QHash<QString, QString> columnTypes() const;
    std::optional<QList<MutationStatement>> buildStatements() const;
    static QCoro::Task<bool> runPersist(QPointer<TableTabStore> self);
    void setPersisting(bool persisting);
    // A display row with its staged values whole rather than cut as the grid shows them.
    Row wholeDisplayRow(qsizetype rowIndex) const;
    // The server rows at `rowIndices` read again whole, by key or else by place on the page: only
    // those still as the grid shows them (GridCopy::isShownRow), by display index. Rows that
    // cannot be read are left out, or with GridCopy::ReadFailure::Throw the read's error is thrown; a stop
    // request throws CancellationError.
    static QCoro::Task<QHash<int, QList<DBValue>>> readShownRows(
        QPointer<TableTabStore> self, QList<int> rowIndices, std::stop_token token,
        GridCopy::ReadFailure onFailure = GridCopy::ReadFailure::LeaveOut);
    static QCoro::Task<CopyOutcome> runCopyRows(QPointer<TableTabStore> self, QList<int> rowIndices, CopyFormat format,
                                                std::stop_token token);
    static QCoro::Task<DBValue> runFetchFullCellValue(QPointer<TableTabStore> self, int rowIndex, QString column,
                                                      std::stop_token token);
    // Lays the staged edits over the server rows. `announceRows` tells the grid which rows
    // changed; a new page announces itself as replaced instead.
    void rebuildDisplay(bool announceRows = true);
    void announceFooter();

    const TableIdentifier m_table;
    const QString m_database;
    const std::shared_ptr<const SQLDialect> m_dialect;
    Phase m_phase;
    std::optional<TableInfo> m_info;
    QList<Row> m_rows;
    QList<ColumnInfo> m_displayedColumns;
    qint64 m_pageIndex = 0;
    std::optional<SortDescriptor> m_sort;
    QList<FilterPredicate> m_predicates;
    std::optional<QString> m_rawWhere;
    QSet<QString> m_hiddenColumns;
    std::optional<qint64> m_estimatedCount;
    std::optional<qint64> m_exactCount;
    bool m_isCountingExactly = false;
    qint64 m_loadCount = 0;
    QSet<int> m_selectedRows;
    bool m_showsStructure = false;
    StagedEditSet m_edits; // at most 1000 changed rows
    QList<Row> m_displayRows;
    QList<std::optional<RowEditState>> m_rowStates;
    // The staged inserts shown after the page's rows, in their order.
    QList<QUuid> m_shownInserts;
    qint64 m_displayVersion = 0;
    bool m_isPersisting = false;
    std::optional<QString> m_persistError;
    ConfirmDiscard m_confirmDiscard;
    OpenInputs *const m_openInputs;
    const ConnectionProvider m_provider;
    const qint64 m_pageSize;
    const qint64 m_exactCountThreshold;
    // Loads started; a count belongs to the load state it was started in.
    Generation m_generation;
    KeptTask m_loadTask;
    KeptTask m_countTask;
    const HistoryRecorder m_historyRecorder;
    QString m_announcedFooter;
};

} // namespace pelidor
