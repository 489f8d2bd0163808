#pragma once

#include "core/externaltools/DumpFormat.h"

#include <QString>

#include <optional>

namespace pelidor {

// The decisions of the restore sheet that need no display: when its switches are enabled, and
// the texts that depend on the store's state.
namespace ToolSheetRules {

// "Drop before recreate" and "Skip ownership" apply to custom archives only.
bool restoreArchiveSwitchesEnabled(const std::optional<DumpFormat> &format);
// The label under the file row; empty while no format is known.
QString detectedFormatText(const std::optional<DumpFormat> &format);
// The custom flags field's tip, naming the program ("tool" while none is known).
QString restoreCustomFlagsTip(const QString &toolDisplayName);

// The last component of a path, as the file row shows it.
QString fileName(const QString &path);

} // namespace ToolSheetRules

} // namespace pelidor
