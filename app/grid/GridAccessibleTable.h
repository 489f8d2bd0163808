#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QObject>

#include <memory>

namespace pelidor {

class DataGridView;

// What assistive technology reads of a data grid: a table of the model's rows and columns whose
// children are what the grid shows, the row of column headers first, then the cells row by row.
// The vertical header stays hidden in the grid, so it has no children here: the table's row and
// column counts, its children and the child indexes in the grid's focus and selection events
// (DataGridView sends them) all follow one layout. An index outside it, which a reader holding
// the count of a page since replaced may ask for, has no child.
//
// Children are made when first asked for and kept until rows or columns come or go, which moves
// them: that is watched on the model itself, since the view reports it only while assistive
// technology is active.
class GridAccessibleTable final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit GridAccessibleTable(DataGridView *view);
    ~GridAccessibleTable() override;

    // Makes every data grid readable through this interface; once, before the first grid is made.
    static void install();

    // The child index of a cell, by the layout above, or -1.
    static int childIndex(const DataGridView *view, const QModelIndex &index);
    QAccessibleInterface *headerCell(int column) const;

    // QAccessibleInterface
    QAccessible::Role role() const override { return QAccessible::Table; }
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; } // the grid selects whole rows
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    DataGridView *view() const;
    void forgetChildren();

    // The children made so far by child index, registered with QAccessible so that a reader
    // sees the same object each time it asks.
    mutable QHash<int, QAccessible::Id> m_children;
    // Ends the connections to the model with this interface.
    std::unique_ptr<QObject> m_modelWatch = std::make_unique<QObject>();
};

} // namespace pelidor
