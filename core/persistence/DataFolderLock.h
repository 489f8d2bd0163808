#pragma once

#include <QLockFile>
#include <QString>

#include <optional>

namespace pelidor {

// The one-writer rule of a data folder: the program that writes the application directory
// (session, buffers, history, connections) holds its lock file for as long as it runs, and
// no other program writes there. Two programs over one folder would each write a session of
// their own tabs only at quitting, and the next start would prune the other's buffers.
//
// The lock is a QLockFile: created exclusively and held under a kernel lock (flock) on the
// open file, which the kernel drops however the holder ends. A lock file left behind is taken
// over: at once when the process it names no longer runs (killed with SIGKILL, crashed, or
// before a reboot), and when it names nobody (empty or garbage: a file cut short by a power
// loss) at once, unless it was changed within the moment a holder needs to write it, as long
// as no process holds its kernel lock. A running holder keeps its lock however long it runs.
// The file is private to the user (0600).
class DataFolderLock
{
public:
    enum class Outcome {
        Taken,   // this object holds the lock (also when it held it already)
        Held,    // another running program holds it
        Unusable // the file cannot be made (no folder, no permission, a full disk)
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
    ~DataFolderLock() = default;

    const QString &path() const { return m_path; }
    Outcome tryTake();
    bool isTaken() const { return m_file.isLocked(); }
    // Who holds the lock file now, when it names someone.
    std::optional<Holder> holder() const;

private:
    QString m_path;
    QLockFile m_file;
};

} // namespace pelidor
