/*
 * Serves the store's selected result set to a grid. Rows and edit states come from m_display,
 * which is taken from the store and kept until a signal calls for a new one, while the columns are
 * read from the store at each call. A change of selection ends in a full reset; appended rows, a
 * changed row or a changed result lead to narrower notices, and those about a set other than the
 * one shown are dropped. Wherever the display is retaken it is stored before the grid is told, so
 * that the grid reads the new rows when it reacts.
 */
#include "app/sqleditor/SQLResultGridSource.h"

namespace pelidor {

SQLResultGridSource::SQLResultGridSource(SQLEditorStore *store, QObject *parent) : GridSource(parent), m_store(store)
{
    connect(store, &SQLEditorStore::resultsReplaced, this, &SQLResultGridSource::reload);
    connect(store, &SQLEditorStore::resultSetAdded, this, &SQLResultGridSource::reload);
    connect(store, &SQLEditorStore::resultSetsRemoved, this, &SQLResultGridSource::reload);
    connect(store, &SQLEditorStore::selectedResultChanged, this, &SQLResultGridSource::reload);
    connect(store, &SQLEditorStore::resultRowsAppended, this, &SQLResultGridSource::rowsAppended);
    connect(store, &SQLEditorStore::resultRowChanged, this, &SQLResultGridSource::rowChangedInStore);
    connect(store, &SQLEditorStore::resultChanged, this, &SQLResultGridSource::resultChangedInStore);
    connect(store, &SQLEditorStore::resultRowsReplaced, this, [this](qint64 resultID) {
        if (resultID == m_resultID)
            reload();
    });
    connect(store, &SQLEditorStore::resultEditsChanged, this, [this](qint64 resultID) {
        // The rows that changed are announced one by one; the states may appear or go as a whole.
        if (resultID == m_resultID && m_store)
            m_display = m_store->resultDisplay(resultID);
    });
    reload();
}

QList<GridColumn> SQLResultGridSource::gridColumns(const SQLResultSet &result)
{
    // Points into `result`, so it holds only for this call; null makes every column take the plain
    // branch below.
    const ResultEditability::EditableResult *editable = result.editability && result.editability->isEditable()
                                                            ? &result.editability->editableResult()
                                                            : nullptr;
    QList<GridColumn> columns;
    columns.reserve(result.columns.size());
    for (int i = 0; i < result.columns.size(); ++i) {
        const QueryColumn &column = result.columns[i];
        // Empty for a column that shows no column of the table (no table column is unnamed).
        const QString tableColumn = editable ? editable->columnNames.value(i) : QString();
        if (tableColumn.isEmpty()) {
            columns.append(GridColumn{column.name, column.typeName});
            continue;
        }
        // A column without an entry yields an empty refusal and so counts as editable; one with an
        // entry carries its text along as the reason.
        const QString refusal = editable->readOnlyColumns.value(tableColumn);
        columns.append(GridColumn{column.name, column.typeName, false, refusal.isEmpty(), refusal});
    }
    return columns;
}

QList<GridColumn> SQLResultGridSource::columns() const
{
    const SQLResultSet *result = m_store ? m_store->selectedResult() : nullptr;
    return result ? gridColumns(*result) : QList<GridColumn>();
}

int SQLResultGridSource::rowCount() const
{
    return int(m_display.rows.size());
}

const QList<GridCell> *SQLResultGridSource::row(int row) const
{
    // The pointer handed out leads into m_display and must not be kept past the next change of it.
    if (row < 0 || row >= m_display.rows.size())
        return nullptr;
    return &m_display.rows[row];
}

std::optional<RowEditState> SQLResultGridSource::rowState(int row) const
{
    // Checked against the states' own length, not the rows', so a display without states gives
    // none for each row.
    if (row < 0 || row >= m_display.states.size())
        return std::nullopt;
    return m_display.states[row];
}

void SQLResultGridSource::reload()
{
    if (!m_store)
        return;
    const SQLResultSet *result = m_store->selectedResult();
    m_resultID = result ? std::optional<qint64>(result->id) : std::nullopt;
    m_display = result ? m_store->resultDisplay(result->id) : SQLEditorStore::ResultDisplay();
    Q_EMIT reset();
}

void SQLResultGridSource::rowsAppended(qint64 resultID, int first, int last)
{
    // An unset m_resultID equals no id, so with no set selected this returns here.
    if (resultID != m_resultID || !m_store)
        return;
    // Must come before the signal: rowCount() has to include the new rows by the time the grid
    // handles it.
    m_display = m_store->resultDisplay(resultID);
    Q_EMIT rowsInserted(first, last);
}

void SQLResultGridSource::rowChangedInStore(qint64 resultID, int row)
{
    // The display was taken anew when the staged edits changed, just before.
    if (resultID == m_resultID)
        Q_EMIT rowChanged(row);
}

void SQLResultGridSource::resultChangedInStore(qint64 resultID)
{
    if (resultID != m_resultID || !m_store)
        return;
    m_display = m_store->resultDisplay(resultID);
    Q_EMIT columnsChanged();
}

} // namespace pelidor
