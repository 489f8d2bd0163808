/*
 * Turns a backup format into its raw name or file ending, and a raw name back into its format.
 */
#include "core/externaltools/BackupFormat.h"

namespace pelidor {

QString rawValue(BackupFormat format)
{
    switch (format) {
    case BackupFormat::Plain:
        return QStringLiteral("plain");
    case BackupFormat::Custom:
        return QStringLiteral("custom");
    }
    Q_UNREACHABLE();
}

std::optional<BackupFormat> backupFormatFromRawValue(const QString &raw)
{
    // Only formats listed in allBackupFormats can be found, and case counts: "custom" gives
    // Custom, "Custom" gives nothing.
    for (const BackupFormat format : allBackupFormats) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

QString fileExtension(BackupFormat format)
{
    switch (format) {
    case BackupFormat::Plain:
        return QStringLiteral("sql");
    case BackupFormat::Custom:
        return QStringLiteral("dump");
    }
    Q_UNREACHABLE();
}

} // namespace pelidor
