#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelidor {

// Far above any file the program writes itself, and low enough that a wrong file cannot
// exhaust memory.
inline constexpr qint64 maxStoredFileSize = 256 * 1024 * 1024;

// The whole content of the regular file at `path`, or none when nothing is there (a dangling
// link included). Anything else that is there and cannot be read whole throws FileSystemError:
// a pipe, a device, a socket or a folder (which could block the reader forever or never end),
// a file larger than `maxSize`, or a read error. Links to regular files are followed.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize = maxStoredFileSize);

} // namespace pelidor
