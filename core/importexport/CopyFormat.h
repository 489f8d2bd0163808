#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// The text formats in which grid rows are copied, in the order of the grid's copy-as menu.
enum class CopyFormat {
    Tsv,       // "TSV"
    Json,      // "JSON"
    SqlInsert, // "SQL INSERT"
    Markdown,  // "Markdown"
};

inline constexpr std::array allCopyFormats{
    CopyFormat::Tsv,
    CopyFormat::Json,
    CopyFormat::SqlInsert,
    CopyFormat::Markdown,
};

QString rawValue(CopyFormat format);
// Exact, case-sensitive match of a raw text.
std::optional<CopyFormat> copyFormatFromRawValue(const QString &raw);

inline size_t qHash(CopyFormat format, size_t seed = 0) noexcept
{
    return ::qHash(int(format), seed);
}

} // namespace pelidor
