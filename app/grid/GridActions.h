#pragma once

#include "core/importexport/CopyFormat.h"
#include "core/workspace/OpenInputs.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace pelidor {

// What the data grid reports to its host. Row indices are positions in the grid's rows, columns
// are column names. The grid reads the host's latest actions each time one fires; an action left
// empty does nothing (and a persist shortcut without one is not handled).
struct GridActions {
    // A click on a column header.
    std::function<void(const QString &column)> cycleSort;
    // Every change of the selection, with all selected rows.
    std::function<void(const QSet<int> &rows)> selectionChanged;
    std::function<void(int row, const QString &column)> quickFilter;
    std::function<void(int row, const QString &column)> fkJump;
    // Rows in ascending order.
    std::function<void(const QList<int> &rows, CopyFormat format)> copyRows;
    std::function<void(int row, const QString &column)> copyCell;
    std::function<void()> toggleRowDetail;
    // The end of an in-place edit: none when the host accepted the text, else why it refused.
    std::function<std::optional<QString>(int row, const QString &column, const QString &text)> commitCellEdit;
    std::function<void(const QList<int> &rows, const QString &column)> setCellsNull;
    std::function<void(const QList<int> &rows)> toggleDeleteRows;
    // Offered in the menu only when the host gives it.
    std::function<void(const QList<int> &rows)> duplicateRows;
    // Ctrl+S while the grid or its cell editor has the focus (the editor's text staged first);
    // true when the host handled it.
    std::function<bool()> persistShortcut;
    // Where an open cell editor holding a typed text stands while it is open, so that the host's
    // saves, reloads and pages take its text first (commitCellEdit).
    QPointer<OpenInputs> openInputs;
};

} // namespace pelidor
