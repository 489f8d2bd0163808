#pragma once

#include "app/grid/GridColumn.h"
#include "core/models/GridCell.h"
#include "core/models/RowEditState.h"
#include "core/models/SortDescriptor.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <optional>

namespace pelidor {

class GridSource;

// The table model of a data grid over a GridSource. It resets only when the source says its page
// was replaced and otherwise follows the source's row signals, keeping its own row count between
// them, so every view sees consistent notifications. Cells are read from the source when asked,
// with bounds checks.
//
// The columns are rebuilt only when their names change: a new page with the same names keeps the
// headers (their type names included) and takes only the new editability and foreign keys.
class GridModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GridModel(GridSource *source, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QList<GridColumn> &columns() const { return m_columns; }
    // The position of the column with that name, or -1.
    int columnIndex(const QString &name) const;
    // The cell at a row and column position; none outside the rows or past a short row.
    const GridCell *cell(int row, int column) const;
    std::optional<RowEditState> rowState(int row) const;
    std::optional<SortDescriptor> sortDescriptor() const;

    // The tint of a row's staged state, translucent over the row's background.
    static QColor tint(RowEditState state);

Q_SIGNALS:
    // The headers were made anew (other column names).
    void columnsRebuilt();
    void sortChanged();

private:
    void resetFromSource();
    void takeColumnFlags();
    void onRowChanged(int row);
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);

    QPointer<GridSource> m_source;
    QList<GridColumn> m_columns;
    int m_rowCount = 0;
};

} // namespace pelidor
