#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// Where an import puts the rows of its file.
enum class ImportTargetMode {
    Append,           // "Append": insert into an existing table
    TruncateThenLoad, // "Truncate, then load": empty an existing table first
    CreateTable,      // "New table": create a table from the file's columns
};

inline constexpr std::array allImportTargetModes{ImportTargetMode::Append, ImportTargetMode::TruncateThenLoad,
                                                 ImportTargetMode::CreateTable};

// The raw text, which is also the label shown to the user.
QString rawValue(ImportTargetMode mode);
// Exact match of a raw text.
std::optional<ImportTargetMode> importTargetModeFromRawValue(const QString &raw);

inline size_t qHash(ImportTargetMode mode, size_t seed = 0) noexcept
{
    return ::qHash(int(mode), seed);
}

} // namespace pelidor
