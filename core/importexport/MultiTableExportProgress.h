#pragma once

#include "core/models/TableIdentifier.h"

#include <QtGlobal>

#include <optional>

namespace pelidor {

// How far an export of many tables has come.
struct MultiTableExportProgress {
    int finishedTables = 0; // also the position of the table in progress, from 0
    int totalTables = 0;
    std::optional<TableIdentifier> currentTable{}; // absent in the final report
    qint64 rowsWrittenInCurrentTable = 0;
    qint64 totalRowsWritten = 0; // over all tables, the current one included

    friend bool operator==(const MultiTableExportProgress &, const MultiTableExportProgress &) = default;
};

} // namespace pelidor
