// The grid's context menu, made afresh for the clicked cell each time it opens. It acts on the
// row it was opened on: followed through inserts and removals, and closed with its page.

#include "app/grid/DataGridView.h"

#include "app/grid/GridModel.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPersistentModelIndex>

namespace pelidor {

void DataGridView::contextMenuEvent(QContextMenuEvent *event)
{
    delete m_menu.data(); // the menu of an earlier click, if still open
    QModelIndex index;
    if (event->reason() == QContextMenuEvent::Keyboard)
        index = currentIndex();
    else
        index = indexAt(event->pos());
    if (!index.isValid()) // not on a cell: no menu
        return;
    QMenu *menu = buildMenu(index.row(), index.column());
    m_menu = menu;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard)
        at = viewport()->mapToGlobal(visualRect(index).bottomLeft());
    menu->popup(at);
    event->accept();
}

QMenu *DataGridView::buildMenu(int row, int column)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString name = columnName(column);
    const GridColumn gridColumn = m_model->columns().value(column);
    const QPointer<DataGridView> self(this);
    // Where the clicked row is when an item runs: a row inserted or removed above moves it, and
    // once it is gone (its page replaced, the staged row discarded) the items do nothing.
    const QPersistentModelIndex clicked(m_model->index(row, column));
    // Every handler reads the host's actions, the columns and the selection when it runs.
    const auto add = [&](QMenu *into, const QString &title, std::function<void(DataGridView &, int)> handler) {
        QAction *action = into->addAction(title);
        connect(action, &QAction::triggered, this, [self, clicked, handler = std::move(handler)] {
            if (self && clicked.isValid())
                handler(*self, clicked.row());
        });
    };

    add(menu, QStringLiteral("Inspect Cell…"),
        [name](DataGridView &grid, int row) { grid.presentInspector(row, name); });
    add(menu, QStringLiteral("Filter by This Value"), [name](DataGridView &grid, int row) {
        if (grid.m_actions.quickFilter)
            grid.m_actions.quickFilter(row, name);
    });
    if (gridColumn.isEditable) {
        menu->addSeparator();
        add(menu, QStringLiteral("Edit Cell"), [name](DataGridView &grid, int row) {
            const int position = grid.m_model->columnIndex(name);
            if (position >= 0)
                grid.beginEdit(grid.m_model->index(row, position));
        });
        add(menu, QStringLiteral("Set NULL"), [name](DataGridView &grid, int row) {
            if (grid.m_actions.setCellsNull)
                grid.m_actions.setCellsNull(grid.targetRows(row), name);
        });
        add(menu, QStringLiteral("Delete / Unstage Rows (Staged)"), [](DataGridView &grid, int row) {
            if (grid.m_actions.toggleDeleteRows)
                grid.m_actions.toggleDeleteRows(grid.targetRows(row));
        });
        if (m_actions.duplicateRows) {
            add(menu, QStringLiteral("Duplicate as Staged Inserts"), [](DataGridView &grid, int row) {
                if (grid.m_actions.duplicateRows)
                    grid.m_actions.duplicateRows(grid.targetRows(row));
            });
        }
    }
    if (gridColumn.hasForeignKey) {
        add(menu, QStringLiteral("Open Referenced Row"), [name](DataGridView &grid, int row) {
            if (grid.m_actions.fkJump)
                grid.m_actions.fkJump(row, name);
        });
    }
    menu->addSeparator();
    add(menu, QStringLiteral("Copy Cell"), [name](DataGridView &grid, int row) {
        if (grid.m_actions.copyCell)
            grid.m_actions.copyCell(row, name);
    });
    QMenu *copyRows = menu->addMenu(QStringLiteral("Copy Rows As"));
    for (const CopyFormat format : allCopyFormats) {
        add(copyRows, QStringLiteral("Copy Rows as ") + rawValue(format), [format](DataGridView &grid, int row) {
            if (grid.m_actions.copyRows)
                grid.m_actions.copyRows(grid.targetRows(row), format);
        });
    }
    return menu;
}

} // namespace pelidor
