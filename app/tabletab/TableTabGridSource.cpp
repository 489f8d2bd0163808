/*
 * Adapts a table tab's store to the interface a grid reads from. The store's signals are passed on
 * as the grid's own, and the grid then asks for columns, rows, row states and sort, which are read
 * from the store at each call. Nothing is cached here, and once the store is gone the answers are
 * empty.
 */
#include "app/tabletab/TableTabGridSource.h"

#include "core/workspace/TableTabStore.h"

namespace pelidor {

TableTabGridSource::TableTabGridSource(TableTabStore *store, QObject *parent) : GridSource(parent), m_store(store)
{
    connect(store, &TableTabStore::pageReplaced, this, &GridSource::reset);
    connect(store, &TableTabStore::displayRowChanged, this, &GridSource::rowChanged);
    connect(store, &TableTabStore::displayRowsInserted, this, &GridSource::rowsInserted);
    connect(store, &TableTabStore::displayRowsRemoved, this, &GridSource::rowsRemoved);
    connect(store, &TableTabStore::infoChanged, this, &GridSource::columnsChanged);
    connect(store, &TableTabStore::browseStateChanged, this, &GridSource::sortChanged);
}

QList<GridColumn> TableTabGridSource::columns() const
{
    QList<GridColumn> columns;
    if (!m_store)
        return columns;
    const bool editable = m_store->isEditable();
    for (const ColumnInfo &info : m_store->displayedColumns()) {
        // A reason is asked for only in an editable table. There, a column with a reason is not
        // editable and carries the text; in a table that is not editable, the columns are locked
        // with an empty reason.
        const std::optional<QString> refusal = editable ? info.readOnlyReason() : std::nullopt;
        columns.append(GridColumn{info.name, info.typeName, m_store->foreignKey(info.name).has_value(),
                                  editable && !refusal, refusal.value_or(QString())});
    }
    return columns;
}

int TableTabGridSource::rowCount() const
{
    return m_store ? int(m_store->displayRows().size()) : 0;
}

const QList<GridCell> *TableTabGridSource::row(int row) const
{
    if (!m_store || row < 0 || row >= m_store->displayRows().size())
        return nullptr;
    // This points into the store's list and is no copy, so it must not be kept across a change of
    // the rows.
    return &m_store->displayRows()[row];
}

std::optional<RowEditState> TableTabGridSource::rowState(int row) const
{
    // The bound is the list of states, not of rows, so a row without a state gives an empty
    // result.
    if (!m_store || row < 0 || row >= m_store->rowStates().size())
        return std::nullopt;
    return m_store->rowStates()[row];
}

std::optional<SortDescriptor> TableTabGridSource::sort() const
{
    return m_store ? m_store->sort() : std::nullopt;
}

} // namespace pelidor
