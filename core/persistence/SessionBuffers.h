#pragma once

#include "core/persistence/SessionSnapshot.h"

#include <QHash>
#include <QString>
#include <QUuid>

namespace pelidor {

// The SQL buffers a session needs at start-up, and the clean-up of those it no longer needs, in
// one pass over the buffers directory. A file counts as a buffer when its extension is exactly
// "sql" (case matters) and it is a regular file or a link; everything else in the directory is
// left alone. A buffer whose name is the upper- or lower-case text of an SQL tab's id in the
// snapshot (any connection's entry, whether or not the connection still exists) is read as
// UTF-8 (text that is not valid UTF-8, or a file that cannot be read or is no regular file,
// gives the empty text);
// every other buffer is deleted, ignoring failures. A directory that cannot be listed gives
// nothing and deletes nothing. Blocking: call it off the GUI thread.
QHash<QUuid, QString> readBuffersAndPruneOrphans(const SessionSnapshot &snapshot, const QString &buffersDirectory);

} // namespace pelidor
