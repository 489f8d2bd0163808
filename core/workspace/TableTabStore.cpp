/*
 * Loads one table page by page for a grid and lays staged edits over the loaded rows. Sorting,
 * filtering, paging, hiding a column and refreshing pass through confirmThenRun, change their
 * state and call reload, which queues runLoad; that run applies the description, the estimate and
 * the page in this order, and the page goes through rebuildDisplay. Exact counts run as a second
 * task beside the load. Both runs are coroutines that hold a ticket and a QPointer, so the result
 * of a superseded run, or of one whose store is gone, is not applied.
 */
#include "core/workspace/TableTabStore.h"

#include "core/driver/BrowseSQLBuilder.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"
#include "core/util/CountFormat.h"
#include "core/util/Instant.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>

namespace pelidor {

namespace {

TableTabStore::Row cellsOf(const QList<DBValue> &values)
{
    // Loaded cells are made with the same caps as the staged ones in rebuildDisplay, so a value
    // takes the same form whether it was read or typed.
    TableTabStore::Row row;
    row.reserve(values.size());
    for (const DBValue &value : values)
        row.append(GridCell::make(value, GridCell::textCap, GridCell::byteCap));
    return row;
}

// The table's estimate; none when it cannot be read (the page loads all the same).
QCoro::Task<std::optional<qint64>> estimateOrNone(std::shared_ptr<DatabaseConnection> connection, TableIdentifier table)
{
    // Both arguments are taken by value, so the coroutine owns them while it is suspended. A
    // cancellation also ends as none here, which is why the caller has to test its ticket after
    // awaiting the estimate.
    try {
        co_return co_await connection->estimatedRowCount(std::move(table));
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

// A page size below 1 is raised to 1, since the page offset and the read loop both count on a
// positive size. The announced footer starts as the current text, so the first announcement needs
// a real difference; members are initialised in the order of their declaration, so
// m_announcedFooter must be declared after those that footerText reads.
TableTabStore::TableTabStore(TableIdentifier table, QString database, std::shared_ptr<const SQLDialect> dialect,
                             ConnectionProvider provider, qint64 pageSize, qint64 exactCountThreshold,
                             HistoryRecorder historyRecorder, QObject *parent)
    : ObservableStore(parent)
    , m_table(std::move(table))
    , m_database(std::move(database))
    , m_dialect(std::move(dialect))
    , m_openInputs(new OpenInputs(this))
    , m_provider(std::move(provider))
    , m_pageSize(std::max<qint64>(1, pageSize))
    , m_exactCountThreshold(exactCountThreshold)
    , m_historyRecorder(std::move(historyRecorder))
    , m_announcedFooter(footerText())
{}

// The kept tasks cancel their runs; a run that resumes later finds the store gone.
TableTabStore::~TableTabStore() = default;

QList<int> TableTabStore::selectedRowsInOrder() const
{
    // A QSet iterates in no defined order, so the rows are copied and sorted ascending.
    QList<int> rows(m_selectedRows.cbegin(), m_selectedRows.cend());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TableTabStore::setSelectedRows(QSet<int> rows)
{
    update(m_selectedRows, std::move(rows), &TableTabStore::selectedRowsChanged);
}

void TableTabStore::setShowsStructure(bool shows)
{
    update(m_showsStructure, shows, &TableTabStore::showsStructureChanged);
}

void TableTabStore::setConfirmDiscard(ConfirmDiscard callback)
{
    // Two std::function values cannot be compared, so each call counts as a change.
    m_confirmDiscard = std::move(callback);
    Q_EMIT changed();
}

QList<ColumnInfo> TableTabStore::visibleColumns() const
{
    QList<ColumnInfo> columns;
    // Before the description arrives the result is empty. A load fetches a missing description
    // before it builds its request, so the page query names real columns.
    if (!m_info)
        return columns;
    for (const ColumnInfo &column : m_info->columns) {
        if (!m_hiddenColumns.contains(column.name))
            columns.append(column);
    }
    return columns;
}

bool TableTabStore::hasFilters() const
{
    // A disabled predicate does not count, and neither does a raw text made of blanks, although
    // both are kept in the state. The footer and the automatic count rely on this to know whether
    // the estimate of the whole table applies.
    for (const FilterPredicate &predicate : m_predicates) {
        if (predicate.isEnabled)
            return true;
    }
    return m_rawWhere && !m_rawWhere->trimmed().isEmpty();
}

TableBrowseRequest TableTabStore::request() const
{
    QStringList names;
    for (const ColumnInfo &column : visibleColumns())
        names.append(column.name);
    return TableBrowseRequest{
        .table = m_table,
        .visibleColumns = names,
        .predicates = m_predicates,
        .rawWhere = m_rawWhere,
        .sort = m_sort,
        .pageSize = m_pageSize,
        .pageIndex = m_pageIndex,
    };
}

// ---- The browse cycle ----

void TableTabStore::activate()
{
    // Activating again while loading, loaded or failed does nothing, so going back to a tab keeps
    // its rows. After a failure a refresh loads again.
    if (m_phase.kind == Phase::Kind::Idle)
        reload(true);
}

void TableTabStore::refresh(QObject *origin)
{
    confirmThenRun(origin, [](TableTabStore &store) { store.reload(true); });
}

void TableTabStore::teardown()
{
    // Only the tasks are stopped; the rows, the phase and the staged edits stay as they are.
    m_loadTask.cancel();
    m_countTask.cancel();
}

void TableTabStore::reload(bool reloadInfo)
{
    // A running count never survives a reload: it belongs to the state it was started in.
    const KeptTask::Ticket ticket = m_loadTask.start();
    m_countTask.cancel();
    // This also catches a count that was queued but has not begun: runCount compares the
    // generation taken in runExactCount with the current one before it sends its statement.
    m_generation.advance();
    setPhase(Phase::loading());
    // The load begins from the event loop, so the caller's own changes come first, and a store
    // that goes before then starts nothing.
    QMetaObject::invokeMethod(
        this, [this, reloadInfo, ticket] { runLoad(QPointer(this), reloadInfo, ticket); }, Qt::QueuedConnection);
}

// After every suspension the run goes through `self`, which is null once the store is gone,
// and applies nothing unless its ticket is still the current load's.
QCoro::Task<> TableTabStore::runLoad(QPointer<TableTabStore> self, bool reloadInfo, KeptTask::Ticket ticket)
{
    // Two reloads before the event loop turns queue two runs. The first finds its ticket outdated
    // here and sends nothing.
    if (!self || !self->isCurrentLoad(ticket))
        co_return;
    // A local copy, so the calls below do not refer to a member of a store that may go during a
    // suspension.
    const TableIdentifier table = self->m_table;

    // The connection and, when asked for or still missing, the table's description.
    std::shared_ptr<DatabaseConnection> connection;
    // The exception is carried out of the handler and judged after it, where a missing store, an
    // outdated ticket and a cancellation can all end the run quietly.
    std::exception_ptr failure;
    try {
        connection = co_await self->m_provider(self->m_database);
        if (!self)
            co_return;
        // Sorting, filtering, paging and hiding reuse the description they have; they fetch it
        // only when an earlier load ended before it arrived.
        if (reloadInfo || !self->m_info) {
            // Both statements are queued on the connection at once, so the estimate follows
            // the description without a further hop; the description is applied first.
            QCoro::Task<TableInfo> described = connection->tableInfo(table);
            QCoro::Task<std::optional<qint64>> estimated = estimateOrNone(connection, table);
            TableInfo info = co_await std::move(described);
            if (!self || !self->isCurrentLoad(ticket))
                co_return;
            self->applyInfo(std::move(info));
            const std::optional<qint64> estimate = co_await std::move(estimated);
            if (!self || !self->isCurrentLoad(ticket))
                co_return;
            // This may queue an exact count, which then runs independently of the page query that
            // follows.
            self->applyEstimate(estimate);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // An outdated run must not put a failed phase over the loading phase that the newer reload
        // has set.
        if (self && self->isCurrentLoad(ticket) && !isCancellation(failure))
            self->setPhase(Phase::failed(errorDescription(failure)));
        co_return;
    }

    // The page: at most pageSize rows, read one by one; the rest of a result is not consumed.
    const qint64 pageSize = self->m_pageSize;
    // Built only now, because applyInfo may have dropped hidden names and the column list comes
    // from the description.
    const QString sql = BrowseSQLBuilder::selectSQL(self->request(), *self->m_dialect);
    QElapsedTimer clock;
    // The recorded duration leaves out the wait for the connection and the description, but
    // includes reading the rows.
    clock.start();
    QList<Row> page;
    try {
        QueryStream stream = co_await connection->query(sql, {}, ticket.token);
        page.reserve(pageSize);
        // The loop uses only locals and the ticket, as the store may go between two rows.
        while (auto values = co_await stream.rows.next()) {
            page.append(cellsOf(*values));
            if (page.size() >= pageSize)
                break;
            // Tested after the size, so a stop that comes with the row filling the page still lets
            // that page reach the history. A stop seen earlier ends the run without an entry.
            if (ticket.stopRequested())
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A failed run that was cancelled or superseded leaves no trace. A current one is recorded
        // without a row count and shown as failed, while the rows of the previous page stay in
        // place.
        if (isCancellation(failure) || !self->isCurrentLoad(ticket))
            co_return;
        self->recordHistory(sql, clock.elapsed(), std::nullopt, true);
        self->setPhase(Phase::failed(errorDescription(failure)));
        co_return;
    }
    // Recorded even when superseded: the statement ran to its end for the user.
    self->recordHistory(sql, clock.elapsed(), page.size(), false);
    if (!self->isCurrentLoad(ticket))
        co_return;
    self->applyPage(std::move(page));
}

void TableTabStore::applyInfo(TableInfo info)
{
    // The names are collected before info is moved into m_info.
    QSet<QString> names;
    for (const ColumnInfo &column : info.columns)
        names.insert(column.name);
    update(m_info, std::move(info), &TableTabStore::infoChanged);
    // Hidden names of columns that no longer exist are forgotten.
    QSet<QString> hidden = m_hiddenColumns;
    hidden.intersect(names);
    update(m_hiddenColumns, std::move(hidden), &TableTabStore::browseStateChanged);
    // Before the first rows arrive the grid shows its headers.
    if (m_rows.isEmpty() && assign(m_displayedColumns, visibleColumns())) {
        // The row signals are left out because pageReplaced follows and covers the whole grid.
        rebuildDisplay(false);
        Q_EMIT pageReplaced();
    }
}

void TableTabStore::applyEstimate(std::optional<qint64> estimate)
{
    // The estimate has to be in place first: the footer and the decision about an automatic count
    // both read it.
    update(m_estimatedCount, estimate, &TableTabStore::countsChanged);
    announceFooter();
    autoExactCountIfCheap();
}

void TableTabStore::applyPage(QList<Row> page)
{
    // What the views held typed was taken when the load was asked for; one opened while the load
    // ran (or a save's reload) stands on the rows going now, and is staged on them first, so the
    // new page shows it. A text refused here cannot hold the page back, and goes with its row.
    m_openInputs->takeAll();
    // Every applied page is announced: comparing a page with the last one cell by cell would
    // cost more than the grid's reset.
    m_displayedColumns = visibleColumns();
    // Columns and rows change together, because a cell is found by its column's position. The
    // visible columns still match this page: hiding or showing one reloads, which makes the ticket
    // of an older load outdated before it gets here.
    m_rows = std::move(page);
    // The selection holds row positions, which stand for other rows on the new page.
    update(m_selectedRows, QSet<int>(), &TableTabStore::selectedRowsChanged);
    ++m_loadCount;
    // Staged edits are laid over the new rows before pageReplaced goes out, so a grid that resets
    // on the signal reads finished rows.
    rebuildDisplay(false);
    Q_EMIT pageReplaced();
    announceFooter();
    // The phase comes last, so whoever waits for it finds the rows, the selection and the footer
    // in place.
    setPhase(Phase::loaded());
}

void TableTabStore::setPhase(Phase phase)
{
    update(m_phase, std::move(phase), &TableTabStore::phaseChanged);
}

void TableTabStore::recordHistory(const QString &sql, qint64 durationMs, std::optional<qint64> rowCount,
                                  bool isError) const
{
    if (!m_historyRecorder)
        return;
    m_historyRecorder(QueryHistoryEntry{
        .id = QUuid::createUuid(),
        .sql = sql,
        .database = m_database,
        .executedAt = Instant::now(),
        .durationMs = durationMs,
        .rowCount = rowCount,
        .isError = isError,
    });
}

// ---- Browse controls ----

void TableTabStore::confirmThenRun(QObject *origin, std::function<void(TableTabStore &)> operation)
{
    // A value typed in the grid or the row detail is staged first, so the question counts it.
    if (m_openInputs->takeAll())
        return;
    // The owner may keep this continuation and run it after the store is gone; the QPointer then
    // makes it do nothing.
    std::function<void()> proceed = [self = QPointer(this), operation = std::move(operation)] {
        if (self)
            operation(*self);
    };
    // With nothing staged, or without a callback, the operation runs at once within this call.
    // Otherwise the callback decides whether and when to proceed, and until it does the browse
    // state stays as it was.
    if (!m_edits.isEmpty() && m_confirmDiscard) {
        m_confirmDiscard(m_edits.changeCount(), origin, std::move(proceed));
        return;
    }
    proceed();
}

void TableTabStore::cycleSort(const QString &column, QObject *origin)
{
    // The name is captured by copy, since the continuation may run after the caller's string is
    // gone.
    confirmThenRun(origin, [column](TableTabStore &store) { store.performCycleSort(column); });
}

void TableTabStore::performCycleSort(const QString &column)
{
    // Calls on one column go from ascending to descending to unsorted, which is the empty value
    // left when neither branch applies. Another column starts again at ascending, whatever the
    // direction of the last one.
    std::optional<SortDescriptor> sort;
    if (!m_sort || m_sort->column != column)
        sort = SortDescriptor{column, true};
    else if (m_sort->ascending)
        sort = SortDescriptor{column, false};
    update(m_sort, std::move(sort), &TableTabStore::browseStateChanged);
    // A page position in the old order means nothing in the new one. The exact count is kept,
    // since the order does not change how many rows match.
    update(m_pageIndex, 0, &TableTabStore::browseStateChanged);
    announceFooter();
    reload(false);
}

void TableTabStore::setPredicates(const QList<FilterPredicate> &predicates, const std::optional<QString> &rawWhere,
                                  QObject *origin)
{
    confirmThenRun(origin,
                   [predicates, rawWhere](TableTabStore &store) { store.performSetPredicates(predicates, rawWhere); });
}

void TableTabStore::performSetPredicates(const QList<FilterPredicate> &predicates,
                                         const std::optional<QString> &rawWhere)
{
    replaceFilters(predicates, rawWhere);
    update(m_pageIndex, 0, &TableTabStore::browseStateChanged);
    // The exact count counted the old filters; the estimate describes the whole table.
    update(m_exactCount, std::nullopt, &TableTabStore::countsChanged);
    announceFooter();
    reload(false);
}

void TableTabStore::replaceFilters(const QList<FilterPredicate> &predicates, const std::optional<QString> &rawWhere)
{
    // The first predicateLimit predicates are kept and later ones dropped, whether they come from
    // a control or from a saved session.
    QList<FilterPredicate> kept = predicates.mid(0, predicateLimit);
    // Kept as typed, blanks included: only the WHERE builder trims it.
    std::optional<QString> raw = rawWhere && !rawWhere->isEmpty() ? rawWhere : std::nullopt;
    // Equal filters announce nothing, but performSetPredicates still goes to the first page and
    // reloads.
    if (kept == m_predicates && raw == m_rawWhere)
        return;
    // Both are recorded before either is announced: whoever hears of the change reads the new
    // pair, never new predicates beside the raw text they replaced.
    m_predicates = std::move(kept);
    m_rawWhere = std::move(raw);
    Q_EMIT changed();
    Q_EMIT browseStateChanged();
    Q_EMIT filtersChanged();
}

void TableTabStore::quickFilter(int rowIndex, const QString &column, QObject *origin)
{
    // The loaded value is used rather than the displayed one, because the filter runs in the
    // database, where a staged value does not exist yet. A truncated cell is refused, since
    // comparing with part of a value would not find the row it came from.
    const std::optional<GridCell> loaded = cell(rowIndex, column);
    if (!loaded || loaded->isTruncated)
        return;
    FilterPredicate predicate{.column = column};
    // NULL needs its own operator, as an SQL equality with NULL matches no row.
    if (loaded->value.isNull()) {
        predicate.op = FilterOperator::IsNull;
    } else {
        const std::optional<QString> text = loaded->value.filterText();
        if (!text)
            return;
        predicate.op = FilterOperator::Equals;
        predicate.value = *text;
    }
    // The predicate joins the present ones. The raw text has to be passed along, because
    // setPredicates replaces both.
    setPredicates(QList<FilterPredicate>(m_predicates) << predicate, m_rawWhere, origin);
}

void TableTabStore::nextPage(QObject *origin)
{
    // Tested before confirmThenRun, so nobody is asked about staged edits for a page turn that
    // cannot happen.
    if (!hasNextPage())
        return;
    confirmThenRun(origin, [](TableTabStore &store) { store.performNextPage(); });
}

void TableTabStore::performNextPage()
{
    // Tested again: the owner may have run the continuation much later.
    if (!hasNextPage())
        return;
    update(m_pageIndex, m_pageIndex + 1, &TableTabStore::browseStateChanged);
    announceFooter();
    reload(false);
}

void TableTabStore::previousPage(QObject *origin)
{
    if (!hasPreviousPage())
        return;
    confirmThenRun(origin, [](TableTabStore &store) { store.performPreviousPage(); });
}

void TableTabStore::performPreviousPage()
{
    if (!hasPreviousPage())
        return;
    update(m_pageIndex, m_pageIndex - 1, &TableTabStore::browseStateChanged);
    announceFooter();
    reload(false);
}

void TableTabStore::setColumnHidden(const QString &column, bool hidden, QObject *origin)
{
    confirmThenRun(origin, [column, hidden](TableTabStore &store) { store.performSetColumnHidden(column, hidden); });
}

void TableTabStore::performSetColumnHidden(const QString &column, bool hidden)
{
    QSet<QString> columns = m_hiddenColumns;
    if (hidden) {
        const QList<ColumnInfo> visible = visibleColumns();
        const bool isVisible = std::any_of(visible.begin(), visible.end(),
                                           [&](const ColumnInfo &c) { return c.name == column; });
        // The last visible column cannot be hidden, so the page keeps at least one. A name that is
        // unknown or already hidden also ends here, without a reload.
        if (visible.size() < 2 || !isVisible)
            return;
        columns.insert(column);
    } else if (!columns.remove(column)) {
        return;
    }
    update(m_hiddenColumns, std::move(columns), &TableTabStore::browseStateChanged);
    // Hidden columns are left out of the query itself, so showing one again takes a load to get
    // its values. The page stays the same.
    reload(false);
}

TableTabSessionState TableTabStore::browseSessionState() const
{
    // Only the browse state is saved, without counts or staged edits. The hidden names go through
    // orderedHiddenColumns because the set has no fixed order of its own.
    return TableTabSessionState{
        .sort = m_sort,
        .predicates = m_predicates,
        .rawWhere = m_rawWhere,
        .hiddenColumns = TableTabSessionState::orderedHiddenColumns(m_hiddenColumns),
        .pageIndex = m_pageIndex,
    };
}

void TableTabStore::restoreBrowseState(const TableTabSessionState &state)
{
    // Accepted only before the first load, which then asks for the saved page directly. Nothing
    // here reloads, so later on the state would disagree with the rows shown.
    if (m_phase.kind != Phase::Kind::Idle)
        return;
    update(m_sort, state.sort, &TableTabStore::browseStateChanged);
    replaceFilters(state.predicates, state.rawWhere);
    const QSet<QString> hidden(state.hiddenColumns.begin(), state.hiddenColumns.end());
    update(m_hiddenColumns, hidden, &TableTabStore::browseStateChanged);
    // A negative saved index becomes 0. One past the end is kept, and the footer then says that
    // the page has no rows.
    update(m_pageIndex, std::max<qint64>(0, state.pageIndex), &TableTabStore::browseStateChanged);
    announceFooter();
}

// ---- Row counts ----

void TableTabStore::runExactCount()
{
    if (m_isCountingExactly)
        return;
    const KeptTask::Ticket ticket = m_countTask.start();
    // Set now rather than when the run begins, so a second call before the event loop turns is
    // refused.
    setCountingExactly(true);
    // Generation and request are both taken at the moment of asking. A reload before the run
    // begins makes the count outdated instead of changing what it counts.
    const Generation::Value generation = m_generation.current();
    QMetaObject::invokeMethod(
        this,
        [this, ticket, generation, request = request()] { runCount(QPointer(this), ticket, generation, request); },
        Qt::QueuedConnection);
}

QCoro::Task<> TableTabStore::runCount(QPointer<TableTabStore> self, KeptTask::Ticket ticket,
                                      Generation::Value generation, TableBrowseRequest request)
{
    // This reads through self without testing it, so self must be checked after a suspension
    // before it is called.
    const auto isCurrent = [&] {
        return self->m_countTask.isCurrent(ticket) && self->m_generation.isCurrent(generation);
    };
    if (!self)
        co_return;
    if (!isCurrent()) {
        self->setCountingExactly(false);
        co_return;
    }
    const QString sql = BrowseSQLBuilder::exactCountSQL(request, *self->m_dialect);
    QElapsedTimer clock;
    clock.start();
    std::optional<QList<DBValue>> row;
    std::exception_ptr failure;
    try {
        std::shared_ptr<DatabaseConnection> connection = co_await self->m_provider(self->m_database);
        // From here to the end of the try block only locals are used, so the store may go in the
        // meantime.
        QueryStream stream = co_await connection->query(sql, {}, ticket.token);
        row = co_await stream.rows.next();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A current count that failed shows only in the history; the total stays as it was.
        if (!isCancellation(failure) && isCurrent())
            self->recordHistory(sql, clock.elapsed(), std::nullopt, true);
    } else if (row) {
        // A finished count is recorded even when superseded, as a finished page is. The total
        // changes only for a current run whose first cell is an integer.
        self->recordHistory(sql, clock.elapsed(), std::nullopt, false);
        if (isCurrent() && !row->isEmpty() && row->front().kind() == DBValue::Kind::Int) {
            self->update(self->m_exactCount, row->front().intValue(), &TableTabStore::countsChanged);
            self->announceFooter();
        }
    }
    // Cleared for outdated runs too: runExactCount starts nothing while the flag is set, so
    // leaving it set would block later counts.
    self->setCountingExactly(false);
}

void TableTabStore::setCountingExactly(bool counting)
{
    update(m_isCountingExactly, counting, &TableTabStore::countsChanged);
}

void TableTabStore::autoExactCountIfCheap()
{
    // A threshold below 1 turns automatic counting off, and a count already held is not repeated.
    // With filters on, the estimate does not describe the rows that match, so it cannot show that
    // the count is cheap.
    if (m_exactCountThreshold < 1 || m_exactCount || hasFilters())
        return;
    // The threshold itself still counts: with 10000, an estimate of 10000 starts a count and 10001
    // does not. Without an estimate the cost is unknown and nothing starts.
    if (!m_estimatedCount || *m_estimatedCount > m_exactCountThreshold)
        return;
    runExactCount();
}

QString TableTabStore::footerText() const
{
    const qint64 n = m_rows.size();
    if (n == 0)
        return m_pageIndex > 0 ? QStringLiteral("no rows on this page") : QStringLiteral("0 rows");
    // Positions are one-based: page index 2 with a page size of 100 and 37 rows gives 201 and 237.
    const qint64 first = m_pageIndex * m_pageSize + 1;
    const qint64 last = m_pageIndex * m_pageSize + n;
    QString total;
    // An exact count wins over the estimate. With filters the estimate is passed over, as it
    // covers the whole table, and the total stays unknown until a count has run.
    if (m_exactCount)
        total = CountFormat::exact(*m_exactCount);
    else if (hasFilters())
        total = QStringLiteral("?");
    else if (m_estimatedCount)
        total = QLatin1Char('~') + CountFormat::approximate(*m_estimatedCount);
    else
        total = QStringLiteral("?");
    return QString::number(first) + QChar(0x2013) + QString::number(last) + QStringLiteral(" of ") + total;
}

void TableTabStore::announceFooter()
{
    QString footer = footerText();
    // Callers come here after changing something the text depends on; the signal goes out only
    // when the text itself differs from the last one announced.
    if (footer == m_announcedFooter)
        return;
    m_announcedFooter = std::move(footer);
    Q_EMIT footerChanged();
}

// ---- Editability and row keys ----

std::optional<QList<int>> TableTabStore::keyPositions() const
{
    if (!m_info || m_info->primaryKeyColumns.isEmpty())
        return std::nullopt;
    // The positions follow the order of the key, not of the display: with columns b, a, c and the
    // key a, b they are 1, 0.
    QList<int> positions;
    positions.reserve(m_info->primaryKeyColumns.size());
    for (const QString &name : m_info->primaryKeyColumns) {
        const auto found = std::find_if(m_displayedColumns.begin(), m_displayedColumns.end(),
                                        [&](const ColumnInfo &column) { return column.name == name; });
        // One missing key column gives none rather than a partial list, since part of a key could
        // match several rows.
        if (found == m_displayedColumns.end())
            return std::nullopt;
        positions.append(int(found - m_displayedColumns.begin()));
    }
    return positions;
}

bool TableTabStore::pkColumnsVisible(const TableInfo &info) const
{
    // The columns of the loaded page are tested, not the hidden set, because a key can be read
    // only from cells that were loaded.
    if (m_displayedColumns.isEmpty())
        return false;
    return std::all_of(info.primaryKeyColumns.begin(), info.primaryKeyColumns.end(), [&](const QString &name) {
        return std::any_of(m_displayedColumns.begin(), m_displayedColumns.end(),
                           [&](const ColumnInfo &column) { return column.name == name; });
    });
}

bool TableTabStore::isEditable() const
{
    return m_info && !m_info->primaryKeyColumns.isEmpty() && pkColumnsVisible(*m_info);
}

std::optional<QString> TableTabStore::readOnlyReason() const
{
    // None also stands for a description that is still missing, so it does not mean editable;
    // isEditable is false in that case.
    if (!m_info)
        return std::nullopt;
    // Tested first, because an empty key list would pass the visibility test once columns are
    // shown.
    if (m_info->primaryKeyColumns.isEmpty())
        return QStringLiteral("table has no primary key");
    if (!pkColumnsVisible(*m_info))
        return QStringLiteral("a primary-key column is hidden");
    return std::nullopt;
}

std::optional<PrimaryKeyValue> TableTabStore::primaryKey(qsizetype rowIndex) const
{
    // Only loaded rows have a key. The position of a staged insert lies past them and gives none;
    // insertID answers for those.
    if (rowIndex < 0 || rowIndex >= m_rows.size())
        return std::nullopt;
    const auto positions = keyPositions();
    if (!positions)
        return std::nullopt;
    return PrimaryKeyValue::ofRow(m_rows[rowIndex], *positions);
}

std::optional<QUuid> TableTabStore::insertID(qsizetype rowIndex) const
{
    // Staged inserts stand after the loaded rows: with 100 rows loaded, row 102 gives k = 2, the
    // third insert.
    const qsizetype k = rowIndex - m_rows.size();
    if (k < 0 || k >= m_edits.inserts().size())
        return std::nullopt;
    return m_edits.inserts()[k].id;
}

qsizetype TableTabStore::columnPosition(const QList<ColumnInfo> &columns, const QString &column)
{
    const auto found = std::find_if(columns.begin(), columns.end(),
                                    [&](const ColumnInfo &c) { return c.name == column; });
    return found == columns.end() ? -1 : found - columns.begin();
}

std::optional<GridCell> TableTabStore::cellOf(const QList<Row> &rows, const QList<ColumnInfo> &columns,
                                              qsizetype rowIndex, const QString &column)
{
    if (rowIndex < 0 || rowIndex >= rows.size())
        return std::nullopt;
    const qsizetype position = columnPosition(columns, column);
    if (position < 0)
        return std::nullopt;
    const Row &row = rows[rowIndex];
    // A row shorter than the column list gives none instead of a read past its end.
    if (position >= row.size())
        return std::nullopt;
    return row[position];
}

std::optional<GridCell> TableTabStore::displayCell(qsizetype rowIndex, const QString &column) const
{
    // Answers with staged values and inserted rows included, while cell reads m_rows alone and so
    // gives the value before any edit.
    return cellOf(m_displayRows, m_displayedColumns, rowIndex, column);
}

std::optional<GridCell> TableTabStore::cell(qsizetype rowIndex, const QString &column) const
{
    return cellOf(m_rows, m_displayedColumns, rowIndex, column);
}

// ---- Staged edits over the page ----

bool TableTabStore::replaceEdits(StagedEditSet edits)
{
    // When the set did not change, the display is not rebuilt and no row signals go out.
    if (!update(m_edits, std::move(edits), &TableTabStore::editsChanged))
        return false;
    rebuildDisplay();
    return true;
}

void TableTabStore::rebuildDisplay(bool announceRows)
{
    // Each rebuild starts from the loaded rows instead of patching the last display, so an edit
    // taken back disappears by itself. QList shares its data, so untouched rows are not copied
    // cell by cell.
    QList<Row> display = m_rows;
    QList<std::optional<RowEditState>> states(m_rows.size());
    QList<QUuid> inserts;
    if (!m_edits.isEmpty()) {
        // Without key positions the loaded rows cannot be matched to edits and the loop is
        // skipped. Staged inserts need no key and are still shown.
        const auto positions = keyPositions();
        for (qsizetype i = 0; positions && i < m_rows.size(); ++i) {
            const std::optional<PrimaryKeyValue> key = primaryKey(i);
            if (!key)
                continue;
            // A delete wins over an update of the same key: the row is marked deleted and keeps
            // its loaded values.
            if (m_edits.deletes().contains(*key)) {
                states[i] = RowEditState::Deleted;
                continue;
            }
            const auto updated = m_edits.updates().constFind(*key);
            if (updated == m_edits.updates().constEnd())
                continue;
            states[i] = RowEditState::Updated;
            Row &row = display[i];
            const qsizetype width = std::min(row.size(), m_displayedColumns.size());
            for (qsizetype c = 0; c < width; ++c) {
                // Columns without a staged value keep their loaded cell. A staged column that is
                // not displayed changes no cell, yet the row is still marked as updated.
                const auto staged = updated->constFind(m_displayedColumns[c].name);
                if (staged != updated->constEnd())
                    row[c] = GridCell::make(*staged, GridCell::textCap, GridCell::byteCap);
            }
        }
        for (const StagedInsert &insert : m_edits.inserts()) {
            inserts.append(insert.id);
            Row row;
            row.reserve(m_displayedColumns.size());
            for (const ColumnInfo &column : m_displayedColumns) {
                // A column with no staged value gets a text value instead of NULL, so a NULL in an
                // inserted row is one that was staged.
                const DBValue value = insert.values.value(column.name, DBValue::string(QString()));
                row.append(GridCell::make(value, GridCell::textCap, GridCell::byteCap));
            }
            display.append(std::move(row));
            states.append(RowEditState::Inserted);
        }
    }

    // The rows, states and insert ids are all swapped before the first signal below, so a listener
    // reads the new display. The previous ones serve to work out which rows to announce.
    QList<Row> previousRows = std::exchange(m_displayRows, std::move(display));
    QList<std::optional<RowEditState>> previousStates = std::exchange(m_rowStates, std::move(states));
    const QList<QUuid> previousInserts = std::exchange(m_shownInserts, std::move(inserts));
    ++m_displayVersion;
    Q_EMIT changed();
    if (!announceRows)
        return;
    // Staged inserts that went from among those staged after them are removed where they stood:
    // the rows after them are the same rows, and what a grid holds on them (an open editor, the
    // selection) stays with them. Announced from the last, so each position is the grid's own.
    const qsizetype pageRows = m_rows.size();
    const QSet<QUuid> staying(m_shownInserts.cbegin(), m_shownInserts.cend());
    QList<qsizetype> gone;
    QList<QUuid> kept;
    // With 3 page rows and inserts A, B, C, taking B away leaves A, C in kept and position 3 + 1 =
    // 4 in gone.
    for (qsizetype i = 0; i < previousInserts.size(); ++i) {
        if (staying.contains(previousInserts[i]))
            kept.append(previousInserts[i]);
        else
            gone.append(pageRows + i);
    }
    if (!gone.isEmpty() && previousRows.size() == pageRows + previousInserts.size()
        && m_shownInserts.mid(0, kept.size()) == kept) {
        // This path needs the surviving inserts to stand first and in their old order; new ones
        // may follow them. In other cases the comparison by position below announces the
        // difference.
        while (!gone.isEmpty()) {
            const qsizetype last = gone.takeLast();
            qsizetype first = last;
            // Neighbouring positions join into one range: 4, 5, 7 is announced as 7 to 7, then as
            // 4 to 5.
            while (!gone.isEmpty() && gone.last() == first - 1)
                first = gone.takeLast();
            // The previous lists shrink along with the signals, so they mirror what the grid holds
            // and the comparison below meets the surviving inserts at their new positions.
            previousRows.remove(first, last - first + 1);
            previousStates.remove(first, last - first + 1);
            Q_EMIT displayRowsRemoved(int(first), int(last));
        }
    }
    const qsizetype common = std::min(previousRows.size(), m_displayRows.size());
    // The state is compared as well as the cells, since staging a delete changes only the mark.
    for (qsizetype i = 0; i < common; ++i) {
        if (previousRows[i] != m_displayRows[i] || previousStates[i] != m_rowStates[i])
            Q_EMIT displayRowChanged(int(i));
    }
    // What is left is a difference at the end: going from 5 rows to 7 announces rows 5 to 6 as
    // inserted, and the reverse announces them as removed.
    if (m_displayRows.size() > previousRows.size())
        Q_EMIT displayRowsInserted(int(previousRows.size()), int(m_displayRows.size() - 1));
    else if (m_displayRows.size() < previousRows.size())
        Q_EMIT displayRowsRemoved(int(m_displayRows.size()), int(previousRows.size() - 1));
}

} // namespace pelidor
