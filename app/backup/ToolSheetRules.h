#pragma once

#include "core/externaltools/BackupOptions.h"
#include "core/externaltools/DumpFormat.h"

#include <QString>

#include <optional>

namespace pelidor {

// The decisions of the backup and restore sheets that need no display: how their switches
// combine, when they are enabled, and the texts that depend on the store's state.
namespace ToolSheetRules {

// "Data only" and "Schema only" exclude each other: switching one on switches the other off;
// switching one off changes nothing else.
BackupOptions withDataOnly(BackupOptions options, bool on);
BackupOptions withSchemaOnly(BackupOptions options, bool on);

// "Drop before recreate" and "Skip ownership" apply to custom archives only.
bool restoreArchiveSwitchesEnabled(const std::optional<DumpFormat> &format);
// The label under the file row; empty while no format is known.
QString detectedFormatText(const std::optional<DumpFormat> &format);
// The custom flags field's tip, naming the program ("tool" while none is known).
QString restoreCustomFlagsTip(const QString &toolDisplayName);

struct ProductionQuestion {
    QString title;
    QString text;
    QString action;
};
// Asked before every restore run on a production connection.
ProductionQuestion restoreProductionQuestion(const std::optional<QString> &dumpFile, const QString &database);

// The last component of a path, as the file row shows it.
QString fileName(const QString &path);

} // namespace ToolSheetRules

} // namespace pelidor
