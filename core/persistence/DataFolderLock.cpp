#include "core/persistence/DataFolderLock.h"

#include <QDateTime>
#include <QFileInfo>

#include <chrono>

#include <sys/stat.h>

namespace pelidor {

namespace {

// A holder takes the kernel lock and writes its lock file within moments of creating it; a
// file naming nobody that was not changed within this long was cut short (a power loss).
constexpr std::chrono::seconds unfinishedFileAge{1};

// The lock file names the process, the host, the machine and the boot: for the user's eyes
// only, whatever the folder's permissions. QLockFile creates it under the process's umask.
bool tryLockPrivately(QLockFile &file)
{
    const mode_t previous = ::umask(S_IRWXG | S_IRWXO);
    const bool locked = file.tryLock(0);
    ::umask(previous);
    return locked;
}

} // namespace

DataFolderLock::DataFolderLock(const QString &path) : m_path(path), m_file(path)
{
    // Only a holder that no longer runs makes a lock stale, never the file's age: this program
    // holds it for days.
    m_file.setStaleLockTime(0);
}

DataFolderLock::Outcome DataFolderLock::tryTake()
{
    if (m_file.isLocked())
        return Outcome::Taken;
    if (m_path.isEmpty())
        return Outcome::Unusable;
    if (tryLockPrivately(m_file))
        return Outcome::Taken;
    if (m_file.error() != QLockFile::LockFailedError)
        return Outcome::Unusable;
    // QLockFile cannot judge a file without a process in it (empty, or garbage). Removing it
    // needs its kernel lock, which a running holder keeps, so it goes at once unless it was
    // made this very moment, when its holder may not have locked it yet. A time ahead of the
    // clock (set back after a power loss) counts as old.
    const QDateTime modified = QFileInfo(m_path).lastModified();
    const auto age = std::chrono::milliseconds(modified.isValid() ? qAbs(modified.msecsTo(QDateTime::currentDateTime()))
                                                                  : 0);
    if (!holder() && age >= unfinishedFileAge && m_file.removeStaleLockFile() && tryLockPrivately(m_file))
        return Outcome::Taken;
    return m_file.error() == QLockFile::LockFailedError ? Outcome::Held : Outcome::Unusable;
}

std::optional<DataFolderLock::Holder> DataFolderLock::holder() const
{
    Holder holder;
    if (m_path.isEmpty() || !m_file.getLockInfo(&holder.processID, &holder.hostName, nullptr))
        return std::nullopt;
    return holder;
}

} // namespace pelidor
