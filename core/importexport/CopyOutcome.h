#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// A cell of a copy that the grid holds cut and that could not be read again in full: its row in
// the grid (from 0) and its column's name.
struct CopyCutCell {
    int row = 0;
    QString column;

    friend bool operator==(const CopyCutCell &, const CopyCutCell &) = default;
};

// What a copy of grid rows or of a cell gives the clipboard. A copy either carries every value
// whole, or the cells in `cutCells` stayed cut: formats made to be loaded (SQL INSERT, JSON)
// then refuse (no text), the others carry those cells as the grid shows them.
struct CopyOutcome {
    std::optional<QString> text;
    QList<CopyCutCell> cutCells;

    bool isRefused() const { return !text.has_value(); }
    // What the user is told: none when every value went whole, else the cut cells named by row
    // (counted from 1, as the grid numbers them) and column.
    std::optional<QString> note() const;

    friend bool operator==(const CopyOutcome &, const CopyOutcome &) = default;
};

} // namespace pelidor
