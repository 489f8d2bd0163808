/*
 * Presents the grid as one flat run of numbered children, with the headers as the row before the
 * first. child() is the one place that makes them: lookups by position, point, focus or selection
 * work out a number and pass it on, so a cell is the same object however it is reached. The
 * numbers shift when rows or columns come or go, so the model's signals empty the cache and later
 * requests refill it. install() has to run before Qt is asked for a grid's interface.
 */
#include "app/grid/GridAccessibleTable.h"

#include "app/grid/DataGridView.h"
#include "app/grid/GridAccessibleCell.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>
#include <mutex>
#include <utility>

namespace pelidor {

namespace {

// Qt calls this for an object that needs an interface; null leaves anything but a data grid to the
// other factories.
QAccessibleInterface *gridFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<DataGridView *>(object))
        return new GridAccessibleTable(view);
    return nullptr;
}

} // namespace

GridAccessibleTable::GridAccessibleTable(DataGridView *view) : QAccessibleWidget(view, QAccessible::Table)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return;
    // The cache is keyed by child index, which goes stale when cells move. With 3 columns the
    // first cell is child 3; after a row is inserted above, that cell is child 6, and a kept entry
    // would answer for the wrong row.
    const auto forget = [this] { forgetChildren(); };
    // This interface is no QObject, so the connections hang on a small one it owns and end when
    // that is destroyed.
    QObject *watch = m_modelWatch.get();
    QObject::connect(model, &QAbstractItemModel::modelReset, watch, forget);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, watch, forget);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, watch, forget);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, watch, forget);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, watch, forget);
    QObject::connect(model, &QAbstractItemModel::columnsInserted, watch, forget);
    QObject::connect(model, &QAbstractItemModel::columnsRemoved, watch, forget);
    QObject::connect(model, &QAbstractItemModel::columnsMoved, watch, forget);
}

GridAccessibleTable::~GridAccessibleTable()
{
    forgetChildren();
}

void GridAccessibleTable::install()
{
    // The flag lets later calls pass without registering the factory again.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(gridFactory); });
}

DataGridView *GridAccessibleTable::view() const
{
    return static_cast<DataGridView *>(widget());
}

int GridAccessibleTable::childIndex(const DataGridView *view, const QModelIndex &index)
{
    if (!view || !index.isValid() || index.model() != view->model())
        return -1;
    // The added 1 skips the header row: with 3 columns, row 1, column 2 is (1 + 1) * 3 + 2 = 8.
    // child() undoes this sum, and cellAt() and indexOfChild() repeat it, so the four must change
    // together.
    return (index.row() + 1) * view->model()->columnCount() + index.column();
}

int GridAccessibleTable::rowCount() const
{
    return view() && view()->model() ? view()->model()->rowCount() : 0;
}

int GridAccessibleTable::columnCount() const
{
    return view() && view()->model() ? view()->model()->columnCount() : 0;
}

int GridAccessibleTable::childCount() const
{
    // Headers count even when there are no rows: an empty page of 4 columns has 4 children.
    return (rowCount() + 1) * columnCount();
}

QAccessibleInterface *GridAccessibleTable::child(int index) const
{
    const int columns = columnCount();
    // With no columns childCount() is 0 and every index is turned away here, which also keeps the
    // division below from dividing by zero.
    if (index < 0 || index >= childCount())
        return nullptr;
    if (const auto known = m_children.constFind(index); known != m_children.cend())
        return QAccessible::accessibleInterface(*known);
    // With 3 columns, child 8 gives row 8 / 3 - 1 = 1 and column 8 % 3 = 2; child 2 gives row -1,
    // which marks a header.
    const int row = index / columns - 1;
    const int column = index % columns;
    QAccessibleInterface *made = row < 0 ? new GridAccessibleCell(view(), column)
                                         : new GridAccessibleCell(view(), view()->model()->index(row, column));
    // Registering hands the object to QAccessible, which owns it from here on; the id kept is what
    // forgetChildren() needs to delete it.
    m_children.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

QAccessibleInterface *GridAccessibleTable::headerCell(int column) const
{
    return column >= 0 && column < columnCount() ? child(column) : nullptr;
}

QAccessibleInterface *GridAccessibleTable::cellAt(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return child((row + 1) * columnCount() + column);
}

int GridAccessibleTable::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *cell = dynamic_cast<const GridAccessibleCell *>(child);
    // Invalid cells and cells of another grid have no place here. For a header rowIndex() is -1,
    // so the sum below comes down to its column.
    if (!cell || !cell->isValid() || cell->parent() != this)
        return -1;
    return (cell->rowIndex() + 1) * columnCount() + cell->columnIndex();
}

QAccessibleInterface *GridAccessibleTable::childAt(int x, int y) const
{
    if (!view())
        return nullptr;
    const QPoint global(x, y);
    const QHeaderView *header = view()->horizontalHeader();
    const QPoint onHeader = header->viewport()->mapFromGlobal(global);
    // The header has a viewport of its own and is tried first. Past the last section
    // logicalIndexAt() gives -1, which headerCell() turns into null.
    if (header->isVisible() && header->viewport()->rect().contains(onHeader))
        return headerCell(header->logicalIndexAt(onHeader));
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(global));
    return index.isValid() ? child(childIndex(view(), index)) : nullptr;
}

QAccessibleInterface *GridAccessibleTable::focusChild() const
{
    if (!view())
        return nullptr;
    const QModelIndex current = view()->currentIndex();
    return current.isValid() ? child(childIndex(view(), current)) : nullptr;
}

void *GridAccessibleTable::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int GridAccessibleTable::selectedCellCount() const
{
    if (!view())
        return 0;
    return int(view()->selectionModel()->selectedIndexes().size());
}

QList<QAccessibleInterface *> GridAccessibleTable::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    if (!view())
        return cells;
    for (const QModelIndex &index : view()->selectionModel()->selectedIndexes()) {
        if (QAccessibleInterface *cell = child(childIndex(view(), index)))
            cells.append(cell);
    }
    return cells;
}

QString GridAccessibleTable::columnDescription(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    return view()->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

int GridAccessibleTable::selectedRowCount() const
{
    if (!view())
        return 0;
    // selectedRows() lists a row only when all its columns are selected, so a partly selected row
    // is not counted.
    return int(view()->selectionModel()->selectedRows().size());
}

QList<int> GridAccessibleTable::selectedRows() const
{
    QList<int> rows;
    if (!view())
        return rows;
    for (const QModelIndex &index : view()->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model lists rows in the order of its ranges, not from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool GridAccessibleTable::isRowSelected(int row) const
{
    // rowCount() is 0 once the view or its model is gone, so the range test also guards the calls
    // on view() after it. The row methods below rely on the same.
    return row >= 0 && row < rowCount() && view()->selectionModel()->isRowSelected(row, {});
}

bool GridAccessibleTable::selectRow(int row)
{
    if (row < 0 || row >= rowCount() || columnCount() == 0)
        return false;
    // Select without Clear adds the row to what is selected already, and Rows widens the one index
    // to the full row. That index needs a column 0, hence the column test above.
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

bool GridAccessibleTable::unselectRow(int row)
{
    if (row < 0 || row >= rowCount() || columnCount() == 0)
        return false;
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

// The model's own signals have done this already (see the constructor).
void GridAccessibleTable::modelChange(QAccessibleTableModelChangeEvent *) {}

void GridAccessibleTable::forgetChildren()
{
    // The map is emptied before the first deletion, so a lookup made meanwhile cannot find an id
    // that is about to go.
    const QHash<int, QAccessible::Id> children = std::exchange(m_children, {});
    for (const QAccessible::Id id : children)
        QAccessible::deleteAccessibleInterface(id);
}

} // namespace pelidor
