#pragma once

#include <QAccessible>
#include <QPersistentModelIndex>
#include <QPointer>

namespace pelidor {

class DataGridView;

// What assistive technology reads of one cell of a data grid, or of one column's header: the
// shown text as name, its position in the grid and whether it is on screen, selected or current.
// A child of the grid's accessible table (GridAccessibleTable), which creates and owns it.
class GridAccessibleCell final : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    // A cell of the body.
    GridAccessibleCell(DataGridView *view, const QModelIndex &index);
    // The header of a column.
    GridAccessibleCell(DataGridView *view, int column);

    bool isHeader() const { return !m_index.isValid() && m_column >= 0; }

    // QAccessibleInterface
    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableCellInterface
    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override;
    // -1 for a header.
    int rowIndex() const override;
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QPointer<DataGridView> m_view;
    QPersistentModelIndex m_index; // invalid for a header
    int m_column = -1;             // a header's column
};

} // namespace pelidor
