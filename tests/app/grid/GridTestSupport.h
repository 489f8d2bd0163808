/*
 * Lets a grid test play the store: rows, states and sort are plain lists and values that the test
 * fills, and the grid reads them through the GridSource interface. Data changes first and the
 * signal follows, so a grid that reads back on the signal finds the new state.
 */
#pragma once

#include "app/grid/GridSource.h"
#include "support/app/Screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace pelidor::test {

// A page of fixture rows for a grid, changed by the test the way a store changes its page.
class FixtureGridSource final : public GridSource
{
public:
    QList<GridColumn> fixtureColumns;
    QList<QList<GridCell>> rows;
    // May be shorter than rows; a row past its end has no state.
    QList<std::optional<RowEditState>> states;
    std::optional<SortDescriptor> fixtureSort;

    QList<GridColumn> columns() const override { return fixtureColumns; }
    int rowCount() const override { return int(rows.size()); }
    const QList<GridCell> *row(int row) const override { return row >= 0 && row < rows.size() ? &rows[row] : nullptr; }
    std::optional<RowEditState> rowState(int row) const override
    {
        return row >= 0 && row < states.size() ? states[row] : std::nullopt;
    }
    std::optional<SortDescriptor> sort() const override { return fixtureSort; }

    // Only tells of the change: the test sets the lists beforehand.
    void replacePage() { Q_EMIT reset(); }
    void changeRow(int row) { Q_EMIT rowChanged(row); }
    void appendRow(QList<GridCell> cells, std::optional<RowEditState> state)
    {
        rows.append(std::move(cells));
        // Fills the gap so that the new state lands at its own row: with three rows and no states,
        // three empty ones go in first.
        while (states.size() < rows.size() - 1)
            states.append(std::nullopt);
        states.append(state);
        Q_EMIT rowsInserted(int(rows.size()) - 1, int(rows.size()) - 1);
    }
    void removeLastRow()
    {
        // Needs at least one row.
        rows.removeLast();
        if (states.size() > rows.size())
            states.resize(rows.size());
        // After the removal the size is the old index of the last row: from three rows, row 2 is
        // told as removed.
        Q_EMIT rowsRemoved(int(rows.size()), int(rows.size()));
    }
};

inline GridCell cellOf(DBValue value, bool truncated = false)
{
    return GridCell{std::move(value), truncated};
}

inline GridCell textCell(const QString &text, bool truncated = false)
{
    return cellOf(DBValue::string(text), truncated);
}

// Keeps a picture of a widget in <build dir>/screenshots/<name>.png, for looking at.
inline void saveScreenshot(QWidget &widget, const QString &name)
{
    EXPECT_TRUE(test::saveScreenshot(&widget, name)) << name.toStdString();
}

} // namespace pelidor::test
