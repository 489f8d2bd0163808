#pragma once

#include "core/util/FileDescriptor.h"

#include <QString>

#include <optional>

namespace pelidor {

// The one-writer rule of a data folder, on the disk: the program that writes the application
// directory (session, buffers, history, connections) holds its lock file for as long as it runs.
// Who runs over a folder is decided by who answers on its hand-over socket (DataFolderClaim);
// the lock tells a run that it is the only writer, and keeps programs apart that cannot reach
// each other's socket (another machine over a shared home).
//
// The file is held under a kernel lock (flock) on the open file, which the kernel drops however
// the holder ends; it names the process, host, machine and boot in the format QLockFile reads,
// and is private to the user (0600). A file nobody holds that kernel lock on is left behind and
// is taken over at once, whatever process it names (one that ended, or a live program of
// another data folder that was copied with it), unless it names nobody and was changed within
// the moment a holder needs to lock and write it. A file that cannot be taken or removed (a
// folder, a file of another user, a folder without room or permission) makes the lock unusable,
// with the reason.
//
// Not thread-safe: one thread at a time.
class DataFolderLock
{
public:
    enum class Outcome {
        Taken,   // this object holds the lock (also when it held it already)
        Held,    // another running program holds it
        Unusable // the file cannot be made or taken over (see failure())
    };

    // The process named in a lock file.
    struct Holder {
        qint64 processID = 0;
        QString hostName; // the machine it runs on
    };

    // Over the lock file at `path`; an empty path is a lock that cannot be made.
    explicit DataFolderLock(const QString &path);
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;
    // Releases the lock when taken.
    ~DataFolderLock();

    const QString &path() const { return m_path; }
    Outcome tryTake();
    // The holder's check that the file at the path is still the one it holds: when it was
    // removed or replaced, the old one is let go (a replacement is not removed) and the lock is
    // taken again as tryTake() takes it. A lock not held is tried again.
    Outcome keep();
    bool isTaken() const { return m_descriptor.isOpen(); }
    // Lets the lock go, removing its file while it is still this object's.
    void release();
    // Why the last tryTake() or keep() did not take the lock, in words that follow "is not
    // guarded: " ("its lock file "pelidor.lock" is a folder"); empty when it did.
    const QString &failure() const { return m_failure; }
    // Who holds the lock file now, when it names someone.
    std::optional<Holder> holder() const;

private:
    std::optional<Outcome> judgeExistingFile();
    Outcome unusable(const QString &reason);
    Outcome held();

    QString m_path;
    FileDescriptor m_descriptor;
    QString m_failure;
};

} // namespace pelidor
