#pragma once

#include "core/persistence/ExternalTool.h"

#include <QByteArray>
#include <QString>

namespace pelidor {

// The formats a restore takes (DumpReading tells them from the content): pg_dump's three archive
// formats, which pg_restore restores (it reads which one it is given), and a plain SQL script,
// which psql runs.
enum class DumpFormat {
    Custom,    // "custom": one file, starting with "PGDMP"
    Tar,       // "tar": a tar file whose first member is the table of contents, toc.dat
    Directory, // "directory": a folder holding toc.dat and a file per table's data
    Plain,     // "plain": a SQL script
};

QString rawValue(DumpFormat format);

// The client program that restores a dump of this format.
ExternalTool toolName(DumpFormat format);

// The client encoding a dump declares for what follows it, as pg_dump writes it near the start
// of either format ("SET client_encoding = 'WIN1251';", in a script's text or in an archive's
// table of contents, which is never compressed), or as a script written by hand may spell it
// on a line of its own (SET … TO, SET NAMES, \encoding): the programs that restore it write in
// that encoding. Empty when its first 64 KiB declare none or it cannot be read. For a directory
// archive, pass its toc.dat (DumpReading::contentFile). Blocking: call it off the GUI thread.
QByteArray declaredClientEncoding(const QString &filePath);

} // namespace pelidor
