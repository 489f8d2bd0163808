#pragma once

#include <QByteArray>

namespace pelidor {

// Moves `from` to `to` unless something is there already: 0 when moved, else the errno (EEXIST
// when `to` is taken). RENAME_NOREPLACE makes the check and the move one step; a file system
// without it gets a check, then rename(2). Nothing is opened, so a pipe or a device moves as it
// is. Paths in the file system's encoding (QFile::encodeName).
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to);

} // namespace pelidor
