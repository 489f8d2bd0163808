#pragma once

#include "core/externaltools/DumpFormat.h"
#include "core/externaltools/DumpKind.h"

#include <QString>

#include <optional>

namespace pelidor {

// The decisions of the restore sheet that need no display: when its switches are enabled, and
// the texts that depend on the store's state.
namespace ToolSheetRules {

// "Drop before recreate" and "Skip ownership" apply to pg_dump's archives only.
bool restoreArchiveSwitchesEnabled(const std::optional<DumpFormat> &format);
// The label under the file row, for what the chosen dump holds: the format and its program
// ("Custom-format dump — restores with pg_restore"), or for a kind neither program restores,
// what it looks like and what to do ("Gzip-compressed file — decompress it first"). Empty
// while nothing is known.
QString dumpKindText(const std::optional<DumpKind> &kind);
// The custom flags field's tip, naming the program ("tool" while none is known).
QString restoreCustomFlagsTip(const QString &toolDisplayName);

// The last component of a path, as the file row shows it.
QString fileName(const QString &path);

} // namespace ToolSheetRules

} // namespace pelidor
