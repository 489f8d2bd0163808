#pragma once

#include "core/util/Result.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace pelidor {

// Far above any file the program writes itself, and low enough that a wrong file cannot
// exhaust memory.
inline constexpr qint64 maxStoredFileSize = 256 * 1024 * 1024;

// The whole content of the regular file at `path`, or none when nothing is there (a dangling
// link included). Anything else that is there and cannot be read whole throws FileSystemError:
// a pipe, a device, a socket or a folder (which could block the reader forever or never end),
// a file larger than `maxSize`, or a read error; its reason() is the system's words or the check
// that refused ("it is not a regular file"). Links to regular files are followed.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize = maxStoredFileSize);

// The regular file at `path` (a link to one followed), open for unbuffered reading, checked as
// readRegularFile checks it: before it is opened, which never blocks, and again on what was
// opened. Otherwise the reason, for the caller's own message: the system's ("No such file or
// directory"), "it is a folder", "it is not a regular file", or, for a file whose name is not
// UTF-8 text (which reaches the program with U+FFFD for its bytes, so no file has the name
// given), "its name is not UTF-8 text — rename the file to open it".
Result<std::shared_ptr<QFile>, QString> openRegularFile(const QString &path);

} // namespace pelidor
