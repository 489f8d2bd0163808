#pragma once

#include <QtGlobal>

#include <optional>

namespace pelidor {

// How far one export file has come.
struct ExportProgress {
    qint64 rowsWritten = 0;
    // The server's estimate of the table's rows; absent without an estimate, for a filtered
    // table or a query, and in the final report.
    std::optional<qint64> estimatedTotal{};

    friend bool operator==(const ExportProgress &, const ExportProgress &) = default;
};

} // namespace pelidor
