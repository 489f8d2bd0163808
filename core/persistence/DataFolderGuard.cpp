/*
 * Runs the lock's check on a pool thread and brings the result back to the guard's thread as a
 * queued call. check() starts a run; checked() takes its result and starts another if one was
 * asked for meanwhile. The pool thread touches the lock but neither flag.
 */
#include "core/persistence/DataFolderGuard.h"

#include "core/persistence/DataFolderLock.h"

#include <QFileInfo>

namespace pelidor {

namespace {

std::optional<QString> unguardedReasonOf(const DataFolderLock &lock)
{
    if (lock.isTaken())
        return std::nullopt;
    return lock.failure().isEmpty() ? QStringLiteral("its lock could not be taken") : lock.failure();
}

} // namespace

DataFolderGuard::DataFolderGuard(DataFolderLock &lock, QObject *parent)
    : QObject(parent)
    , m_lock(lock)
    , m_unguardedReason(unguardedReasonOf(lock))
{
    m_thread.setMaxThreadCount(1);
    // The folder is watched, not the file, so a lock file that appears where none was is noticed
    // too.
    if (!m_lock.path().isEmpty())
        m_watcher.addPath(QFileInfo(m_lock.path()).absolutePath());
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &DataFolderGuard::check);
}

DataFolderGuard::~DataFolderGuard()
{
    m_thread.waitForDone();
}

void DataFolderGuard::check()
{
    if (m_checking) {
        // Five changes during one run lead to one more run, not five.
        m_checkAgain = true;
        return;
    }
    m_checking = true;
    // The guard outlives the check (its destructor waits for it), and what the check posts goes
    // with the guard.
    m_thread.start([this] {
        m_lock.keep();
        std::optional<QString> reason = unguardedReasonOf(m_lock);
        QMetaObject::invokeMethod(
            this, [this, reason = std::move(reason)] { checked(reason); }, Qt::QueuedConnection);
    });
}

void DataFolderGuard::checked(std::optional<QString> unguardedReason)
{
    m_checking = false;
    if (m_unguardedReason != unguardedReason) {
        m_unguardedReason = std::move(unguardedReason);
        Q_EMIT unguardedReasonChanged();
    }
    // m_checking is already false here; otherwise check() would only set the flag again.
    if (std::exchange(m_checkAgain, false))
        check();
}

} // namespace pelidor
