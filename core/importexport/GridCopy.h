#pragma once

#include "core/importexport/CopyFormat.h"
#include "core/importexport/CopyOutcome.h"
#include "core/models/GridCell.h"

#include <QHash>
#include <QList>

#include <functional>
#include <optional>

namespace pelidor::GridCopy {

// The rules a copy of grid rows follows once the grid's cut cells have been read again where
// they could be. The stores read; these decide.

// SQL INSERT and JSON are made to be loaded elsewhere: they carry stored values or nothing.
bool carriesStoredValues(CopyFormat format);

// The indices (ascending, each once) of the rows among `rowCount` that a copy takes.
QList<int> rowsToCopy(QList<int> rowIndices, qsizetype rowCount);

// A cell of the rows to copy that is still cut: its row and its position in the row.
struct CutPosition {
    int row = 0;
    qsizetype position = 0;
};

// The cells still cut among `rows` at `rowIndices`, of the cells at `positions` (within each
// row's length), row by row.
QList<CutPosition> cutPositions(const QList<QList<GridCell>> &rows, const QList<int> &rowIndices,
                                const QList<qsizetype> &positions);

// The rows that hold `cut` cells, each once, in the order of `cut`.
QList<int> rowsOf(const QList<CutPosition> &cut);

// Puts the values read again (by row) into the `cut` cells of `rows`; returns the cells that
// stay cut, those of rows not read.
QList<CutPosition> fillIn(QList<QList<GridCell>> &rows, const QList<CutPosition> &cut,
                          const QHash<int, QList<DBValue>> &read);

// Whether values read again for a row are the row the grid shows. A row read again by its place
// (a result run again, a table without a key) may be another row by then: each of its values must
// cut to the very cell the grid holds. With `keyPositions` the key names the row, and only its
// key and its cut cells are held to that (the other cells may hold what an edit wrote, in the
// form it was typed). A cut cell is held to its whole value as it was received (GridCell's whole
// length and digest), not only to the part it shows: a value changed since, even past the cut,
// is no longer what the grid showed, and the row's cut cells are left cut. A cell cut from a
// value as typed (an edit written from a result) is held to the part it shows.
bool isShownRow(const QList<GridCell> &shown, const QList<DBValue> &read,
                const std::optional<QList<int>> &keyPositions = std::nullopt);

// What a store's read of shown rows does with a read that fails: a copy leaves those rows out
// (their cells stay cut and are named); the inspector, which has one value to show, tells why.
enum class ReadFailure { LeaveOut, Throw };

// The outcome: `cut` (named by `columnNames`) refuse a copy in a format made to be loaded, and
// are otherwise told beside the text `format()` writes.
CopyOutcome outcome(CopyFormat format, const QList<CutPosition> &cut, const QStringList &columnNames,
                    const std::function<QString()> &formatted);

} // namespace pelidor::GridCopy
