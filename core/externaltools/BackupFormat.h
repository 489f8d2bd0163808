#pragma once

#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// What pg_dump writes: a plain SQL script or its own custom archive format.
enum class BackupFormat {
    Plain,  // "plain", files ending in "sql"
    Custom, // "custom", files ending in "dump"
};

inline constexpr std::array allBackupFormats{BackupFormat::Plain, BackupFormat::Custom};

QString rawValue(BackupFormat format);
std::optional<BackupFormat> backupFormatFromRawValue(const QString &raw);
QString fileExtension(BackupFormat format);

} // namespace pelidor
