#pragma once

#include <QString>

namespace pelidor {

// One column of a table that an import creates, filled from the CSV field at `csvIndex` (which
// identifies it and never changes).
struct NewTableColumn {
    qsizetype csvIndex = 0;
    QString name;
    QString typeName;
    bool isPrimaryKey = false;

    friend bool operator==(const NewTableColumn &, const NewTableColumn &) = default;
};

} // namespace pelidor
