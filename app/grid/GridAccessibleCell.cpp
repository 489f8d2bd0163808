/*
 * Answers for one body cell or one column header by reading the view and its model at each call.
 * The constructor used decides which: one fills a persistent index, the other a column number, and
 * isHeader() tells them apart. A body cell whose row is gone turns invalid, not into a header,
 * because its column number stays -1. Text, geometry, state and position all test isValid() first,
 * so a reader still holding such a cell gets an empty answer or -1.
 */
#include "app/grid/GridAccessibleCell.h"

#include "app/grid/DataGridView.h"
#include "app/grid/GridAccessibleTable.h"
#include "app/grid/TypedHeaderView.h"

#include <QHeaderView>
#include <QWidget>

namespace pelidor {

GridAccessibleCell::GridAccessibleCell(DataGridView *view, const QModelIndex &index) : m_view(view), m_index(index) {}

GridAccessibleCell::GridAccessibleCell(DataGridView *view, int column) : m_view(view), m_column(column) {}

bool GridAccessibleCell::isValid() const
{
    if (!m_view || !m_view->model())
        return false;
    // A header names its column by number alone, so it holds only while the model has that many:
    // column 2 needs at least three.
    if (isHeader())
        return m_column < m_view->model()->columnCount();
    // The persistent index follows its row through inserts and removals; the model test rejects a
    // cell of a model the view has since dropped.
    return m_index.isValid() && m_index.model() == m_view->model();
}

QWindow *GridAccessibleCell::window() const
{
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *GridAccessibleCell::parent() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString GridAccessibleCell::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    if (isHeader()) {
        const QAbstractItemModel *model = m_view->model();
        if (t == QAccessible::Name)
            return model->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString();
        if (t == QAccessible::Description)
            return model->headerData(m_column, Qt::Horizontal, TypedHeaderView::TypeNameRole).toString();
        return {};
    }
    if (t == QAccessible::Name) {
        // A spoken text from the model wins, even an empty one; the displayed text stands in only
        // when the role yields no value.
        const QVariant spoken = m_index.data(Qt::AccessibleTextRole);
        return spoken.isValid() ? spoken.toString() : m_index.data(Qt::DisplayRole).toString();
    }
    if (t == QAccessible::Description)
        return m_index.data(Qt::AccessibleDescriptionRole).toString();
    return {};
}

QRect GridAccessibleCell::rect() const
{
    if (!isValid())
        return {};
    if (isHeader()) {
        const QHeaderView *header = m_view->horizontalHeader();
        if (header->isHidden() || header->isSectionHidden(m_column))
            return {};
        // Section positions count from the header's own viewport, so they are mapped through that
        // one and not the table's.
        const QRect section(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column),
                            header->height());
        return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
    }
    const QRect cell = m_view->visualRect(m_index);
    // Without this, a cell that is not laid out would be reported as an empty rectangle at the
    // viewport's corner.
    if (cell.isNull())
        return {};
    return QRect(m_view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

QAccessible::Role GridAccessibleCell::role() const
{
    return isHeader() ? QAccessible::ColumnHeader : QAccessible::Cell;
}

QAccessible::State GridAccessibleCell::state() const
{
    QAccessible::State state;
    if (!isValid())
        return state;
    const QRect shown(m_view->mapToGlobal(QPoint(0, 0)), m_view->size());
    // rect() is empty for a hidden section or cell, and an empty rectangle intersects nothing, so
    // those count as invisible too. A cell partly in sight does not.
    if (!m_view->isVisible() || !shown.intersects(rect()))
        state.invisible = true;
    if (isHeader())
        return state;
    const Qt::ItemFlags flags = m_index.flags();
    if (flags & Qt::ItemIsSelectable) {
        state.selectable = true;
        state.focusable = true;
        state.extSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
        state.multiSelectable = m_view->selectionMode() == QAbstractItemView::MultiSelection;
    }
    state.editable = flags.testFlag(Qt::ItemIsEditable);
    state.selected = isSelected();
    // Focused means the view's current cell, whether or not the view holds the keyboard focus.
    state.focused = m_view->currentIndex() == QModelIndex(m_index);
    return state;
}

void *GridAccessibleCell::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface *>(this);
    return nullptr;
}

bool GridAccessibleCell::isSelected() const
{
    return isValid() && !isHeader() && m_view->selectionModel()->isSelected(m_index);
}

QList<QAccessibleInterface *> GridAccessibleCell::columnHeaderCells() const
{
    if (!isValid() || isHeader())
        return {};
    // The cast gives null when the view is gone or has another kind of interface; the list is then
    // empty and never holds a null entry.
    const auto *grid = dynamic_cast<const GridAccessibleTable *>(parent());
    QAccessibleInterface *header = grid ? grid->headerCell(m_index.column()) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

int GridAccessibleCell::columnIndex() const
{
    if (!isValid())
        return -1;
    return isHeader() ? m_column : m_index.column();
}

int GridAccessibleCell::rowIndex() const
{
    return isValid() && !isHeader() ? m_index.row() : -1;
}

} // namespace pelidor
