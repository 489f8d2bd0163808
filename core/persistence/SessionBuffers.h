#pragma once

#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/UnreadableFile.h"

#include <QHash>
#include <QString>
#include <QUuid>

namespace pelidor {

// The SQL buffers of a session's tabs as start-up found them: the text of each buffer that was
// read, and each buffer that was there but could not be read, by tab id. A tab in neither had
// no buffer file.
struct SessionBuffers {
    QHash<QUuid, QString> texts;
    QHash<QUuid, UnreadableFile> unreadable;

    bool operator==(const SessionBuffers &) const = default;
};

// The SQL buffers a session needs at start-up, and the clean-up of those it no longer needs, in
// one pass over the buffers directory. A file counts as a buffer when its extension is exactly
// "sql" (case matters) and it is a regular file or a link; everything else in the directory is
// left alone. A buffer whose name is the upper- or lower-case text of an SQL tab's id in the
// snapshot (any connection's entry, whether or not the connection still exists) is read as
// UTF-8. One that cannot be read (not valid UTF-8, not a regular file, too large, a read
// error) is moved aside before its tab can write over it (UnreadableFile::keepAside, which
// never opens it) and listed as unreadable. Every other buffer is deleted, ignoring failures.
// A directory that cannot be listed gives nothing and deletes nothing. Blocking: call it off
// the GUI thread.
SessionBuffers readBuffersAndPruneOrphans(const SessionSnapshot &snapshot, const QString &buffersDirectory);

} // namespace pelidor
