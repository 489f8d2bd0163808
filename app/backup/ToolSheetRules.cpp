#include "app/backup/ToolSheetRules.h"

#include <QFileInfo>

namespace pelidor::ToolSheetRules {

bool restoreArchiveSwitchesEnabled(const std::optional<DumpFormat> &format)
{
    return format == DumpFormat::Custom;
}

QString detectedFormatText(const std::optional<DumpFormat> &format)
{
    if (!format)
        return {};
    return *format == DumpFormat::Custom ? QStringLiteral("Custom-format dump — restores with pg_restore")
                                         : QStringLiteral("Plain SQL dump — restores with psql");
}

QString restoreCustomFlagsTip(const QString &toolDisplayName)
{
    const QString tool = toolDisplayName.isEmpty() ? QStringLiteral("tool") : toolDisplayName;
    return QStringLiteral("Extra ") + tool + QStringLiteral(" flags, shell-style quoting supported");
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace pelidor::ToolSheetRules
