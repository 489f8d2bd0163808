#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace pelidor {

class DataFolderLock;

// Keeps a running program's hold on its data folder's lock (DataFolderLock) and tells whether it
// has it. The lock is checked whenever an entry of the folder changes (each session save, the
// lock file removed or replaced), off this thread: a holder whose file was removed or replaced
// makes it again, and a run without the lock (it could not be made at start, or another file
// took its place) takes it as soon as it can, and is guarded from then on.
class DataFolderGuard : public QObject
{
    Q_OBJECT
public:
    // Over the lock the run tried to take at start, which from now on only the guard uses.
    explicit DataFolderGuard(DataFolderLock &lock, QObject *parent = nullptr);
    // Waits for a check under way.
    ~DataFolderGuard() override;

    // None while the run holds the lock; otherwise why it does not, in words that follow
    // "is not guarded: ".
    const std::optional<QString> &unguardedReason() const { return m_unguardedReason; }
    // Checks the lock now, as a change in the folder does; the outcome comes from the event loop.
    void check();

Q_SIGNALS:
    void unguardedReasonChanged();

private:
    void checked(std::optional<QString> unguardedReason);

    DataFolderLock &m_lock;
    QFileSystemWatcher m_watcher;
    QThreadPool m_thread;
    bool m_checking = false;
    bool m_checkAgain = false;
    std::optional<QString> m_unguardedReason;
};

} // namespace pelidor
