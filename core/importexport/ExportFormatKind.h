#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>

namespace pelidor {

// The file formats of an export, in the order of the format picker.
enum class ExportFormatKind {
    Csv,       // "CSV", files ".csv"
    Json,      // "JSON", files ".json"
    SqlInsert, // "SQL INSERT", files ".sql"
};

inline constexpr std::array allExportFormatKinds{
    ExportFormatKind::Csv,
    ExportFormatKind::Json,
    ExportFormatKind::SqlInsert,
};

// The name shown in the format picker.
QString rawValue(ExportFormatKind kind);
// The file name extension, without the full stop.
QString fileExtension(ExportFormatKind kind);

inline size_t qHash(ExportFormatKind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

} // namespace pelidor
