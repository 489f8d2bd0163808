// The grid's context menu, made afresh for the clicked cell each time it opens.

#include "app/grid/DataGridView.h"

#include "app/grid/GridModel.h"

#include <QContextMenuEvent>
#include <QMenu>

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
    // Every handler reads the host's actions, the columns and the selection when it runs.
    const auto add = [&](QMenu *into, const QString &title, std::function<void(DataGridView &)> handler) {
        QAction *action = into->addAction(title);
        connect(action, &QAction::triggered, this, [self, handler = std::move(handler)] {
            if (self)
                handler(*self);
        });
    };

    add(menu, QStringLiteral("Inspect Cell…"), [row, name](DataGridView &grid) { grid.presentInspector(row, name); });
    add(menu, QStringLiteral("Filter by This Value"), [row, name](DataGridView &grid) {
        if (grid.m_actions.quickFilter)
            grid.m_actions.quickFilter(row, name);
    });
    if (gridColumn.isEditable) {
        menu->addSeparator();
        add(menu, QStringLiteral("Edit Cell"), [row, name](DataGridView &grid) {
            const int position = grid.m_model->columnIndex(name);
            if (position >= 0)
                grid.beginEdit(grid.m_model->index(row, position));
        });
        add(menu, QStringLiteral("Set NULL"), [row, name](DataGridView &grid) {
            if (grid.m_actions.setCellsNull)
                grid.m_actions.setCellsNull(grid.targetRows(row), name);
        });
        add(menu, QStringLiteral("Delete / Unstage Rows (Staged)"), [row](DataGridView &grid) {
            if (grid.m_actions.toggleDeleteRows)
                grid.m_actions.toggleDeleteRows(grid.targetRows(row));
        });
        if (m_actions.duplicateRows) {
            add(menu, QStringLiteral("Duplicate as Staged Inserts"), [row](DataGridView &grid) {
                if (grid.m_actions.duplicateRows)
                    grid.m_actions.duplicateRows(grid.targetRows(row));
            });
        }
    }
    if (gridColumn.hasForeignKey) {
        add(menu, QStringLiteral("Open Referenced Row"), [row, name](DataGridView &grid) {
            if (grid.m_actions.fkJump)
                grid.m_actions.fkJump(row, name);
        });
    }
    menu->addSeparator();
    add(menu, QStringLiteral("Copy Cell"), [row, name](DataGridView &grid) {
        if (grid.m_actions.copyCell)
            grid.m_actions.copyCell(row, name);
    });
    QMenu *copyRows = menu->addMenu(QStringLiteral("Copy Rows As"));
    for (const CopyFormat format : allCopyFormats) {
        add(copyRows, QStringLiteral("Copy Rows as ") + rawValue(format), [row, format](DataGridView &grid) {
            if (grid.m_actions.copyRows)
                grid.m_actions.copyRows(grid.targetRows(row), format);
        });
    }
    return menu;
}

} // namespace pelidor
