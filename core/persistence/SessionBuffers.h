#pragma once

#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/UnreadableFile.h"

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
// Start-up deletes no buffer. Those that no restored tab takes are moved into one folder in the
// buffers directory (keptFolder), and counted by why they were not restored: keptPastLimit for
// tabs the session file names past a connection's tab limit, keptUnlisted for buffers the
// session file does not name. Those that could not be moved stay where they are (stayed).
struct SessionBuffers {
    // What start-up knows of the session beyond the restored tabs: which buffer a tab given a
    // new id reads, and what becomes of the buffers no restored tab takes.
    struct Keeping {
        // False for a run that does not hold the data folder's lock: the buffers may be another
        // running program's, so none is moved.
        bool moveAside = true;
        // Tabs of the snapshot given an id of their own at this start, by the id the session
        // file lists them under (SessionRestorePlan::formerIDs). An SQL tab among them shows the
        // text of its former id's buffer, which is neither moved nor ever written by it.
        QHash<QUuid, QUuid> formerIDs;
        // SQL tabs the session file names but that are not restored (past the tab limit).
        QSet<QUuid> notRestored;
        // SQL tabs of a connection the saved list does not hold, which the session carries on
        // until it is back: their buffers are not moved (nor read, but for a restored tab
        // listed under the same id).
        QSet<QUuid> waiting;
        // The folder the buffers are moved into: the one of that name when it is there (or the
        // first of ".2", ".3", … that is a folder or can be made, when something else holds the
        // name), so the folder does not multiply with the starts.
        QString folderName = QStringLiteral("Tabs not restored");
    };

    QHash<QUuid, QString> texts;
    QHash<QUuid, UnreadableFile> unreadable;
    QHash<QUuid, QString> boundFileTexts;
    QHash<QUuid, QString> unreadableBoundFiles;
    std::optional<QString> keptFolder;
    qsizetype keptPastLimit = 0;
    qsizetype keptUnlisted = 0;
    // The buffers that were to be moved but are still in the buffers directory, the folder they
    // were to go to, and why (the system's words): the next start tries again.
    qsizetype stayed = 0;
    QString stayedIn;
    QString stayedTarget;
    QString stayedReason;

    // The line the user is shown about the buffers not restored: how many, why, and where they
    // are. None when there were none.
    std::optional<QString> keptNotice() const;

    bool operator==(const SessionBuffers &) const = default;
};

// The name of an SQL tab's buffer file in the buffers directory: "<tab id>.sql", the id in upper
// case. A file is a tab's buffer by this exact name only.
QString bufferFileName(const QUuid &tabID);

// The SQL buffers a session needs at start-up, and the clearing out of those it does not take,
// in one pass over the buffers directory. A file counts as a buffer when its name is exactly
// bufferFileName() of an id other than the null one (which the program never gives a tab), and
// it is no folder nor a link to one; everything else in the directory (the same id in lower
// case, "notes.sql", a file manager's "<id> 2.sql") is left alone, never read nor moved. Each
// SQL tab of the snapshot is given the text of the buffer of its id (of its former id, see
// Keeping), read as UTF-8; tabs that share a former id share that one read. One that cannot be
// read (not valid UTF-8, not a regular file, too large, a read error) is moved aside before a
// tab can write over it (UnreadableFile::keepAside, which never opens it) and listed as
// unreadable; when the tab is bound to a file, that file is read in its place, as it is for a
// bound tab without a buffer. Every other buffer is moved into the kept folder (see Keeping),
// never deleted, unless it is a waiting tab's, it cannot be read (it is not what the program
// wrote, or it was kept out of its tab at an earlier start) or the run moves nothing: those
// stay where they are. No directory (the empty text) gives no buffer, and one that cannot be
// listed moves nothing; bound files are read all the same. Blocking: call it off the GUI
// thread.
SessionBuffers readBuffersAndKeepOrphansAside(const SessionSnapshot &snapshot, const QString &buffersDirectory,
                                              const SessionBuffers::Keeping &keeping = {});

// For a session file that could not be read: its tabs' buffers cannot be told from orphans, so
// every buffer in the buffers directory is moved into the folder there named `folderName`
// (as Keeping::folderName finds it), where no start looks. Returns the folder; none when
// there was no such buffer or no folder could be made. A buffer that cannot be moved stays,
// and is logged. Blocking: call it off the GUI thread.
std::optional<QString> moveBuffersIntoFolder(const QString &buffersDirectory, const QString &folderName);

} // namespace pelidor
