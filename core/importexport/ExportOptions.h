#pragma once

#include "core/importexport/ExportFormatKind.h"

#include <QString>

#include <algorithm>

namespace pelidor {

// How an export file is written; the export sheets edit it. Values are stored as given: the SQL
// INSERT encoder clamps the batch size itself.
struct ExportOptions {
    // The batch sizes offered to the user; the encoder clamps into them.
    struct BatchRange {
        int lower;
        int upper;

        constexpr int clamp(int value) const { return std::clamp(value, lower, upper); }
    };
    static constexpr BatchRange insertBatchRange{1, 1000};

    ExportFormatKind kind = ExportFormatKind::Csv;
    QString csvDelimiter = QStringLiteral(","); // one user-perceived character
    QString csvQuote = QStringLiteral("\"");    // one user-perceived character
    bool csvIncludesHeader = true;
    bool jsonPretty = true;
    int insertBatchSize = 100; // rows per INSERT statement

    friend bool operator==(const ExportOptions &, const ExportOptions &) = default;
};

} // namespace pelidor
