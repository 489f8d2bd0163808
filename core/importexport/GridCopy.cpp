/*
 * Prepares a copy of grid rows in which some cells hold only a cut value. The cells found by
 * cutPositions are grouped into rows by rowsOf and replaced by fillIn with values read in full;
 * what is still cut then decides in outcome whether there is any text. isShownRow tells whether a
 * row as read matches the one on show.
 */
#include "core/importexport/GridCopy.h"

#include <QStringList>

#include <algorithm>

namespace pelidor::GridCopy {

bool carriesStoredValues(CopyFormat format)
{
    return format == CopyFormat::SqlInsert || format == CopyFormat::Json;
}

QList<int> rowsToCopy(QList<int> rowIndices, qsizetype rowCount)
{
    // Sorting comes first because std::unique drops only neighbouring duplicates: 3, 1, 3, 9 with
    // 5 rows becomes 1, 3.
    std::sort(rowIndices.begin(), rowIndices.end());
    rowIndices.erase(std::unique(rowIndices.begin(), rowIndices.end()), rowIndices.end());
    rowIndices.removeIf([rowCount](int index) { return index < 0 || index >= rowCount; });
    return rowIndices;
}

QList<CutPosition> cutPositions(const QList<QList<GridCell>> &rows, const QList<int> &rowIndices,
                                const QList<qsizetype> &positions)
{
    QList<CutPosition> cut;
    for (const int row : rowIndices) {
        if (row < 0 || row >= rows.size())
            continue;
        for (const qsizetype position : positions) {
            if (position < rows[row].size() && rows[row][position].isTruncated)
                cut.append({row, position});
        }
    }
    return cut;
}

QList<int> rowsOf(const QList<CutPosition> &cut)
{
    // Compares with the last row only, so cells of one row must be adjacent, as cutPositions
    // returns them for distinct row indices.
    QList<int> rows;
    for (const CutPosition &cell : cut) {
        if (rows.isEmpty() || rows.last() != cell.row)
            rows.append(cell.row);
    }
    return rows;
}

// Changes `rows` in place and returns the cells that stay cut, because their row was not read or
// came back too short. Positions in `cut` must exist in `rows`; they are not checked here.
QList<CutPosition> fillIn(QList<QList<GridCell>> &rows, const QList<CutPosition> &cut,
                          const QHash<int, QList<DBValue>> &read)
{
    QList<CutPosition> still;
    for (const CutPosition &cell : cut) {
        const auto values = read.constFind(cell.row);
        if (values != read.cend() && cell.position < values->size())
            rows[cell.row][cell.position] = GridCell{values->at(cell.position), false};
        else
            still.append(cell);
    }
    return still;
}

bool isShownRow(const QList<GridCell> &shown, const QList<DBValue> &read, const std::optional<QList<int>> &keyPositions)
{
    if (shown.size() != read.size())
        return false;
    const auto same = [&](qsizetype i) {
        const GridCell cell = GridCell::make(read[i], GridCell::textCap, GridCell::byteCap);
        // A cut value is told by its whole length and digest: values alike up to the cut (rows
        // that differ only past it) are not the same value. One cut from a value as typed has
        // none, and is told by the part shown.
        const bool wholeKnown = shown[i].wholeLength != 0;
        return cell.isTruncated == shown[i].isTruncated
               && (!wholeKnown || (cell.wholeLength == shown[i].wholeLength && cell.wholeDigest == shown[i].wholeDigest))
               && cell.value == shown[i].value;
    };
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Without key positions every cell must match. With them, an uncut cell outside the key
        // may differ, so a changed plain value does not reject the row.
        const bool held = !keyPositions || shown[i].isTruncated || keyPositions->contains(int(i));
        if (held && !same(i))
            return false;
    }
    return true;
}

CopyOutcome outcome(CopyFormat format, const QList<CutPosition> &cut, const QStringList &columnNames,
                    const std::function<QString()> &formatted)
{
    CopyOutcome result;
    result.cutCells.reserve(cut.size());
    for (const CutPosition &cell : cut)
        result.cutCells.append({cell.row, columnNames.value(cell.position)});
    // A cell still cut withholds the text for SqlInsert and Json, and `formatted` is then not
    // called; other formats get their text along with the list of cut cells.
    if (cut.isEmpty() || !carriesStoredValues(format))
        result.text = formatted();
    return result;
}

} // namespace pelidor::GridCopy
