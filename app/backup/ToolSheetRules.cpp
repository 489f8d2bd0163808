#include "app/backup/ToolSheetRules.h"

#include "core/util/NameForDisplay.h"

#include <QFileInfo>

namespace pelidor::ToolSheetRules {

BackupOptions withDataOnly(BackupOptions options, bool on)
{
    options.dataOnly = on;
    if (on)
        options.schemaOnly = false;
    return options;
}

BackupOptions withSchemaOnly(BackupOptions options, bool on)
{
    options.schemaOnly = on;
    if (on)
        options.dataOnly = false;
    return options;
}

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

ProductionQuestion restoreProductionQuestion(const std::optional<QString> &dumpFile, const QString &database)
{
    const QString dump = dumpFile ? fileName(*dumpFile) : QStringLiteral("The dump");
    return {QStringLiteral("Restore into a production database?"),
            QStringLiteral("This connection is tagged Production. ") + dump + QStringLiteral(" will be restored into ")
                + nameForDisplay(database) + QLatin1Char('.'),
            QStringLiteral("Restore")};
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace pelidor::ToolSheetRules
