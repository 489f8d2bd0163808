#pragma once

#include "core/externaltools/ExternalToolCommand.h"
#include "core/externaltools/ExternalToolRunContext.h"
#include "core/persistence/ExternalTool.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pelidor::SessionEncoding {

// The encoding `database` stores its text in (its server_encoding, by PostgreSQL's name), asked
// of the server as the client programs reach it; empty when it cannot be asked. Blocking (it
// connects): call it off the GUI thread.
QByteArray ofDatabase(const ExternalToolRunContext &context, const QString &database);

// The client encoding, by PostgreSQL's name, in which `tool` running `command` writes from its
// first line, before any server message could tell it. With no terminal the programs' sessions
// take the database's, unless PGCLIENTENCODING (the command's, else the application's) names
// another; a dump's `declared` encoding replaces either from its start (pg_restore sets it for
// its session, a plain script sets it first), and pg_dump's own -E/--encoding replaces them
// all. A SQL_ASCII session converts nothing: it writes in the database's encoding. Empty when
// none of them is known.
QByteArray starting(ExternalTool tool, const ExternalToolCommand &command, QByteArrayView declared,
                    QByteArrayView database);

} // namespace pelidor::SessionEncoding
