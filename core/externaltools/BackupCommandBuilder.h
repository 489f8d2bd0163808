#pragma once

#include "core/externaltools/BackupOptions.h"
#include "core/externaltools/BackupScope.h"
#include "core/externaltools/ExternalToolCommand.h"
#include "core/externaltools/ExternalToolRunContext.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// The exact pg_dump run for the backup form's choices. Pure functions; the connection words and
// the environment are shared with the restore commands.
namespace BackupCommandBuilder {

// Nothing when the custom flags cannot be split (unbalanced quotes) or are refused
// (CustomFlags::refusal, which the store tells before it prepares a command; it looks at the
// file system, so not on the GUI thread).
std::optional<ExternalToolCommand> command(const QString &executable, const ExternalToolRunContext &context,
                                           const QString &database, const BackupScope &scope,
                                           const BackupOptions &options, const QString &outputFile);

// "--host", host, "--port", port, "--username", user, "--dbname", database, "--no-password".
// A database name that a client program would read as a connection string (it holds "=" or
// starts with a URI prefix) is passed as a quoted one that names only the database, so it can
// never point the program at another server or user.
QStringList connectionArguments(const ExternalToolRunContext &context, const QString &database);

// "PGSSLMODE" by the TLS mode, and "PGPASSWORD" when a password is known: the password never
// enters the argument list.
QMap<QString, QString> environment(const ExternalToolRunContext &context);

} // namespace BackupCommandBuilder

} // namespace pelidor
