#pragma once

#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/UnreadableFile.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

// The SQL buffers of a session's tabs as start-up found them: the text of each buffer that was
// read, and each buffer that was there but could not be read, by tab id. A tab in neither had
// no buffer file. For a tab bound to a file whose buffer could not be read or was not there,
// the bound file's text (what the tab last saved), or why that could not be read either.
//
// Buffers that no restored tab takes but that may still hold text the user typed are moved into
// one new folder in the buffers directory (keptFolder), and counted by why they were not
// restored: keptPastLimit for tabs the session file names past a connection's tab limit,
// keptUnlisted for buffers the session file does not name (see Pruning).
struct SessionBuffers {
    // What start-up may do with the buffers no restored tab takes.
    struct Pruning {
        enum class Unlisted {
            // A buffer the session file does not name is deleted when it was last written before
            // the file (sessionWrittenAt): that session was written after it and left its tab
            // out. A later one is kept aside (the session could not be written after its tab
            // opened), and so is every one when the time is not known.
            DeleteOlder,
            // Every one is kept aside: the session file was written by a run that did not hold
            // the data folder's lock, or by a version that did not say, so it may not know of
            // tabs another run had open.
            KeepAside,
            // Nothing is deleted nor moved: this run does not hold the lock, and the buffers
            // may be another running program's.
            Leave,
        };
        Unlisted unlisted = Unlisted::DeleteOlder;
        QDateTime sessionWrittenAt;
        // SQL tabs the session file names but that are not restored (past the tab limit):
        // their buffers are kept aside, except under Leave.
        QSet<QUuid> notRestored;
        // The name of the folder kept buffers go to (".2", ".3", … when it is taken).
        QString folderName = QStringLiteral("Tabs not restored");
    };

    QHash<QUuid, QString> texts;
    QHash<QUuid, UnreadableFile> unreadable;
    QHash<QUuid, QString> boundFileTexts;
    QHash<QUuid, QString> unreadableBoundFiles;
    std::optional<QString> keptFolder;
    qsizetype keptPastLimit = 0;
    qsizetype keptUnlisted = 0;

    // The line the user is shown about the kept buffers: how many, why, and where they are.
    // None when nothing was kept.
    std::optional<QString> keptNotice() const;

    bool operator==(const SessionBuffers &) const = default;
};

// The SQL buffers a session needs at start-up, and the clean-up of those it no longer needs, in
// one pass over the buffers directory. A file counts as a buffer when its extension is exactly
// "sql" (case matters) and it is a regular file or a link; everything else in the directory is
// left alone. A buffer whose name is the upper- or lower-case text of an SQL tab's id in the
// snapshot (any connection's entry, whether or not the connection still exists) is read as
// UTF-8. One that cannot be read (not valid UTF-8, not a regular file, too large, a read
// error) is moved aside before its tab can write over it (UnreadableFile::keepAside, which
// never opens it) and listed as unreadable; when its tab is bound to a file, that file is read
// in its place, as it is for a bound tab without a buffer. Every other buffer is deleted
// (ignoring failures), kept aside or left as `pruning` says, unless it cannot be read: that one
// is not what the program wrote (or was kept out of its tab at an earlier start), and stays
// where it is. A buffer of a tab in `pruning.notRestored` is never deleted. A directory that
// cannot be listed (or none, the empty text) gives no buffer and deletes nothing; bound files
// are read all the same.
// Blocking: call it off the GUI thread.
SessionBuffers readBuffersAndPruneOrphans(const SessionSnapshot &snapshot, const QString &buffersDirectory,
                                          const SessionBuffers::Pruning &pruning = {});

// For a session file that could not be read: its tabs' buffers cannot be told from orphans, so
// every buffer in the buffers directory whose name is a tab id is moved into a new folder there
// named `folderName` (or `folderName` + ".2", ".3", … when that is taken), where pruning never
// looks. Returns the folder; none when there was no such buffer or no folder could be made. A
// buffer that cannot be moved stays, and is logged. Blocking: call it off the GUI thread.
std::optional<QString> moveBuffersIntoFolder(const QString &buffersDirectory, const QString &folderName);

} // namespace pelidor
