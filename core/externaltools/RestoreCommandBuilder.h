#pragma once

#include "core/externaltools/DumpFormat.h"
#include "core/externaltools/ExternalToolCommand.h"
#include "core/externaltools/ExternalToolRunContext.h"
#include "core/externaltools/RestoreOptions.h"

#include <QProcessEnvironment>

#include <optional>

namespace pelidor {

// The exact restore run: psql for a plain script, pg_restore for pg_dump's archives.
namespace RestoreCommandBuilder {

// Nothing when the custom flags cannot be split (unbalanced quotes) or are refused
// (CustomFlags::refusal, which the store tells before it prepares a command; it looks at the
// file system, so not on the GUI thread). The executable is taken as
// given; the caller passes the program that `toolName(format)` names. psql runs without a psqlrc
// (-X), so the script runs on psql's defaults whatever the user's start-up file sets. The
// command's environment holds, besides the connection's variables, those that keep the program's
// own messages untranslated in `applicationEnvironment` (the one the program is started from)
// and free of colour escapes. psql is stopped by its interrupt, which cancels its statement on
// the server (ExternalToolStopping).
std::optional<ExternalToolCommand> command(const QString &executable, DumpFormat format,
                                           const ExternalToolRunContext &context, const QString &database,
                                           const RestoreOptions &options, const QString &dumpFile,
                                           const QProcessEnvironment &applicationEnvironment);

// Whether the program runs the restore as one transaction under these options: the option's
// --single-transaction, or the custom flags' own, read as psql or pg_restore reads them
// (ProgramOptions: "-1q", "--single-t", never a value such as "-v x=-1").
bool runsAsOneTransaction(DumpFormat format, const RestoreOptions &options);

// Whether pg_restore drops the archive's objects before it recreates them under these options:
// "Drop before recreate", or the custom flags' own --clean (-c). False for psql, whose script
// drops what it drops itself.
bool dropsBeforeRecreating(DumpFormat format, const RestoreOptions &options);

// Whether the program stops at the first error under these options: "Stop on first error",
// which psql's custom flags may set otherwise (ON_ERROR_STOP, read as for
// failedStatementsRollBackAlone). What the script sets itself is not read here.
bool stopsOnError(DumpFormat format, const RestoreOptions &options);

// Whether psql rolls a failed statement of a transaction block back alone, leaving the block
// going, under these options: the custom flags set ON_ERROR_ROLLBACK to on (-v, --set or
// --variable, the last one read as psql reads its variables; "interactive" is on only at a
// terminal). False for pg_restore.
bool failedStatementsRollBackAlone(DumpFormat format, const RestoreOptions &options);

} // namespace RestoreCommandBuilder

} // namespace pelidor
