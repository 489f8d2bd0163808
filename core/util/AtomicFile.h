#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace pelidor {

// Writes a whole file atomically through AtomicFile: a temporary file beside it, written in
// full, flushed to the disk, then renamed over the target, so a reader sees the old content or
// the new one, never a part. New files get the given permissions (owner read/write by default:
// our files hold history and queries); a replaced file keeps its own. Returns nothing on
// success, or the reason for the failure in the system's words ("No space left on device"):
// a write cut short by a full disk fails, and the old file stays as it was.
std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &content,
                                           QFileDevice::Permissions permissions = QFileDevice::ReadOwner
                                                                                  | QFileDevice::WriteOwner);

// A file made under a new name beside its destination and moved over the destination only by
// commit(), so whatever was there stays whole until the new one is complete; without a commit
// the new entry is removed when the object goes.
//
// The destination is looked at before anything is made, without opening it: an existing
// entry must be a regular file or a link to one. Anything else (a folder, a pipe, a device, a
// socket, a dangling link) is refused, since opening it could block or act on a device, and
// moving over it would destroy it. A link is followed: its target is what gets replaced, and
// the link stays. A replaced file's permissions carry over to the new one.
//
// With Creation::ByProgram nothing is made: path() is a free name for a program to write
// (a file, or a folder of files), and an empty folder may stand at the destination too.
// commit() moves whatever the program made there; discard() removes it, a folder with
// everything in it.
//
// Every failure throws FileSystemError, naming the destination's file name and the system's
// reason: "cannot create <name>: <reason>" for the checks and the new entry, "cannot write
// <name>: <reason>" for writing and moving it into place; its reason() is the part after the
// colon.
//
// A new file (Creation::Now) is made with `newFileMode` (less the process's umask) when nothing
// is at the destination.
class AtomicFile
{
public:
    enum class Creation { Now, ByProgram };

    explicit AtomicFile(const QString &destination, Creation creation = Creation::Now, mode_t newFileMode = 0666);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // The path that commit() replaces (a link's target when the destination is a link).
    const QString &destination() const { return m_destination; }
    // The new entry.
    const QString &path() const { return m_path; }

    // Appends to the new file (Creation::Now only). A short write goes on until all is written.
    void write(QByteArrayView data);
    // Flushes the new file to the disk and moves it over the destination. Once.
    void commit();
    // Removes the new entry; errors are ignored. Idempotent.
    void discard();

private:
    QString m_destination;
    QString m_path;
    Creation m_creation;
    int m_fd = -1;
    bool m_done = false;
};

} // namespace pelidor
