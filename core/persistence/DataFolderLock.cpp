#include "core/persistence/DataFolderLock.h"

#include <QDateTime>
#include <QFileInfo>

#include <chrono>

namespace pelidor {

namespace {

// A holder writes its lock file right after creating it; a file still naming nobody after
// this long was cut short.
constexpr std::chrono::seconds unfinishedFileAge{10};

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
    if (m_file.tryLock(0))
        return Outcome::Taken;
    if (m_file.error() != QLockFile::LockFailedError)
        return Outcome::Unusable;
    // QLockFile cannot judge a file without a process in it. Removing it needs its kernel lock,
    // which a running holder keeps, so an old one goes only when it was left behind.
    const QDateTime modified = QFileInfo(m_path).lastModified();
    const auto age = std::chrono::milliseconds(modified.isValid() ? modified.msecsTo(QDateTime::currentDateTime()) : 0);
    if (!holder() && age > unfinishedFileAge && m_file.removeStaleLockFile() && m_file.tryLock(0))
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
