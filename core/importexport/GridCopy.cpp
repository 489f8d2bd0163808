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

CopyOutcome outcome(CopyFormat format, const QList<CutPosition> &cut, const QStringList &columnNames,
                    const std::function<QString()> &formatted)
{
    CopyOutcome result;
    result.cutCells.reserve(cut.size());
    for (const CutPosition &cell : cut)
        result.cutCells.append({cell.row, columnNames.value(cell.position)});
    if (cut.isEmpty() || !carriesStoredValues(format))
        result.text = formatted();
    return result;
}

} // namespace pelidor::GridCopy
