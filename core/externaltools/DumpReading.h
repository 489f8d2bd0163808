#pragma once

#include "core/externaltools/DumpFileStatus.h"
#include "core/externaltools/DumpKind.h"

#include <QByteArrayView>
#include <QString>

namespace pelidor {

// A file or folder chosen for a restore, read for what it holds, and the path the restore
// program is given. Read from the content, never the name's extension:
// - "PGDMP" begins a pg_dump archive: a custom archive, or the table of contents (toc.dat) of a
//   directory archive, which is named so and whose header names another format; the folder
//   holding it is the archive then. A folder chosen is a directory archive when it holds a
//   toc.dat that begins with "PGDMP".
// - A tar archive ("ustar" at byte 257) is pg_dump's when its first member is toc.dat.
// - The magic bytes of gzip, bzip2, xz, zstd, lz4 and zip, and a UTF-16 byte-order mark, name
//   what would have to be undone first.
// - Anything else is a SQL script when its first prefixLength bytes hold no NUL: no script in
//   any client encoding holds one (text values cannot), while binary content all but always
//   does that early. A UTF-8 byte-order mark is text, which psql skips. A NUL later in a script
//   is found by the reading of the whole script before its review (PsqlScriptReader).
struct DumpReading {
    static constexpr qint64 prefixLength = 64 * 1024;

    DumpKind kind = DumpKind::Unknown;
    // What the restore program is given: the path read, or for a toc.dat chosen, its folder.
    QString path;
    // The file whose content was read: `path`, or a directory archive's toc.dat (which also
    // holds the archive's client encoding).
    QString contentFile;
    // Of contentFile when it was read.
    DumpFileStatus status;

    // Reads `path`, an absolute path. Throws FileSystemError when it cannot be opened or read,
    // or is neither a regular file nor a folder (a pipe is never opened). Blocking: call it off
    // the GUI thread.
    static DumpReading read(const QString &path);
    // The kind of a file's content by its first bytes (at least prefixLength of them, or the
    // whole file), named `fileName`: pure.
    static DumpKind kindOf(QByteArrayView start, const QString &fileName);

    friend bool operator==(const DumpReading &, const DumpReading &) = default;
};

} // namespace pelidor
