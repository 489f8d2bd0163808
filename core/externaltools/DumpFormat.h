#pragma once

#include "core/persistence/ExternalTool.h"

#include <QByteArray>
#include <QString>

namespace pelidor {

// The kind of a dump file, told by its first bytes: a custom-format archive (restored with
// pg_restore) starts with "PGDMP"; anything else is a plain SQL script (run with psql).
enum class DumpFormat {
    Custom, // "custom"
    Plain,  // "plain"
};

QString rawValue(DumpFormat format);

// The client program that restores a dump of this format.
ExternalTool toolName(DumpFormat format);

// Reads at most the first five bytes. Throws FileSystemError when the file cannot be opened or
// read, or is no regular file (a pipe is never opened); never fails for its content. Blocking: call it off the GUI thread.
DumpFormat detectDumpFormat(const QString &filePath);

// The client encoding a dump declares for what follows it, as pg_dump writes it near the start
// of either format ("SET client_encoding = 'WIN1251';", in a script's text or in an archive's
// table of contents, which is never compressed), or as a script written by hand may spell it
// on a line of its own (SET … TO, SET NAMES, \encoding): the programs that restore it write in
// that encoding. Empty when its first 64 KiB declare none or it cannot be read. Blocking: call it off
// the GUI thread.
QByteArray declaredClientEncoding(const QString &filePath);

} // namespace pelidor
