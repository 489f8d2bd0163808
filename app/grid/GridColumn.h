#pragma once

#include <QString>

namespace pelidor {

// A column of the data grid. The name is unique within a grid and addresses the column in
// cells, menu items and callbacks.
struct GridColumn {
    QString name;
    // Drawn at the right of the header and shown as its tooltip; may be empty.
    QString typeName;
    // Non-NULL cells show the jump button; the menu offers "Open Referenced Row".
    bool hasForeignKey = false;
    // Cells may be edited in place or set to NULL.
    bool isEditable = false;
    // Why the cells of a column that is not editable refuse edits where the grid's other
    // columns take them (a generated column); shown in the header's tooltip. May be empty.
    QString readOnlyReason{};

    friend bool operator==(const GridColumn &, const GridColumn &) = default;
};

} // namespace pelidor
