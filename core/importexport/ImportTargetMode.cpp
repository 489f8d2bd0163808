/*
 * Converts import modes to their text and back; the reverse lookup compares with rawValue's
 * results, so each text is written only once.
 */
#include "core/importexport/ImportTargetMode.h"

namespace pelidor {

QString rawValue(ImportTargetMode mode)
{
    switch (mode) {
    case ImportTargetMode::Append:
        return QStringLiteral("Append");
    case ImportTargetMode::TruncateThenLoad:
        return QStringLiteral("Truncate, then load");
    case ImportTargetMode::CreateTable:
        return QStringLiteral("New table");
    }
    Q_UNREACHABLE();
}

std::optional<ImportTargetMode> importTargetModeFromRawValue(const QString &raw)
{
    // A mode left out of allImportTargetModes would not be found here.
    for (const ImportTargetMode mode : allImportTargetModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace pelidor
