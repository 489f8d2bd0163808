#pragma once

#include "app/grid/GridColumn.h"
#include "core/models/GridCell.h"
#include "core/models/RowEditState.h"
#include "core/models/SortDescriptor.h"

#include <QList>
#include <QObject>

#include <optional>

namespace pelidor {

// Where a data grid's model reads its page: the columns, the rows as shown, their staged states
// and the sort. One adapter per store (a table tab's page, a SQL tab's result) turns the store's
// signals into these. A signal is emitted after the data changed.
class GridSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<GridColumn> columns() const = 0;
    virtual int rowCount() const = 0;
    // The cells of a row in column order, which may be fewer than the columns; none outside.
    virtual const QList<GridCell> *row(int row) const = 0;
    virtual std::optional<RowEditState> rowState(int row) const = 0;
    virtual std::optional<SortDescriptor> sort() const = 0;

Q_SIGNALS:
    // Columns and every row are new.
    void reset();
    // The cells or the state of one row changed.
    void rowChanged(int row);
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    // The columns' editability or foreign keys changed, the names staying the same.
    void columnsChanged();
    void sortChanged();
};

} // namespace pelidor
