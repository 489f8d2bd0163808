#pragma once

#include "core/persistence/SessionBufferWrite.h"
#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/UnreadableFile.h"
#include "core/util/ActorThread.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

// Reads and writes the session file (AppSupportPaths::sessionFileURL() in the program): the
// last snapshot once at start-up, and whole snapshots after that, always atomically. Nothing
// here throws: an unreadable file is no session, and a failed write leaves the previous file
// as it was and gives its reason back.
//
// The store is an actor: loads and saves run one at a time on its own thread. Only the write
// made at termination, writeNowSynchronously, runs on the caller's thread instead; every write
// of the file is serialised behind one lock and carries the order in which it was asked for,
// so a save still queued on the actor's thread never overwrites a newer termination write.
//
// The file never names an SQL tab whose text is not on disk under that tab's name: a write
// first writes the buffers of the SQL tabs the file on disk does not name yet, and a closed
// tab's buffer is deleted only once the file on disk no longer names the tab. A crash between
// the two steps leaves at most a buffer no session names, which the next start keeps aside.
//
// Members of the file other than "connections" are ignored: older versions wrote "guarded".
class SessionStore
{
public:
    // Touches no file. With a buffers directory, the SQL tabs' buffers there go with a session
    // file that load() keeps aside (see load()), unless the run does not hold the data folder's
    // lock (`guarded` false): those buffers may be another running program's.
    explicit SessionStore(QString fileURL, QString buffersDirectory = {}, bool guarded = true);
    ~SessionStore(); // finishes the saves already asked for

    SessionStore(const SessionStore &) = delete;
    SessionStore &operator=(const SessionStore &) = delete;

    const QString &fileURL() const;

    // The stored snapshot as the file holds it (the tab limit is the restore's to apply: see
    // SessionRestorePlan); none when the file is missing, cannot be read or does not decode (one
    // bad tab makes the whole file unreadable).
    //
    // A file that is there but unusable is moved aside before anything is written (see
    // UnreadableFile): the next write would destroy what the user, or a newer version of the
    // program, might still read in it. When it cannot be moved, nothing is written over it.
    // When it was moved, the buffers in the buffers directory are moved into a folder there
    // named after the kept copy (moveBuffersIntoFolder): which of them are its tabs' cannot be
    // told, and no later start must take them for another session's.
    QCoro::Task<std::optional<SessionSnapshot>> load();

    // Encodes and writes the snapshot on the store's thread. Before the file, in the same step,
    // come the buffers of the SQL tabs it names that the file on disk does not name yet, from
    // `buffers` (by tab id; such a tab without one has its text on disk already, or none). Gives
    // the reason of a failed write in the system's words ("No space left on device"), a buffer's
    // included, which leaves the file as it was; none when the file was written, or left alone
    // on purpose (a newer snapshot is there, or an unusable file stays in place).
    QCoro::Task<std::optional<QString>> save(SessionSnapshot snapshot, QList<SessionBufferWrite> buffers = {});

    // The same encoding and writes, done now on the calling thread (for the termination hook,
    // where nothing can be awaited); returns once the file is written or a write failed.
    std::optional<QString> writeNowSynchronously(const SessionSnapshot &snapshot,
                                                 const QList<SessionBufferWrite> &buffers = {});

    // Deletes a closed SQL tab's buffer file (`remove`, run on the store's thread) once the file
    // on disk does not name the tab: at once when it does not, else right after the first write
    // of a snapshot that does not. A later deletion of the same tab replaces one still waiting
    // (the tab was reopened and closed again).
    void removeBufferOnceUnnamed(const QUuid &tabID, std::function<void()> remove);

    // The unusable file the last load() found, and where it went; none after a good load.
    std::optional<UnreadableFile> unreadableFile() const;
    // The line the user is shown about it: where the file is now, where its tabs' texts went,
    // and what that means.
    std::optional<QString> unreadableFileNotice() const;

private:
    class File;

    // Shared with the work in flight on the actor's thread.
    std::shared_ptr<File> m_file;
    // Last, so it is joined (finishing the saves already posted) before the fields go.
    std::unique_ptr<ActorThread> m_actor;
};

} // namespace pelidor
