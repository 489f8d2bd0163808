#include "core/workspace/SessionAutosaver.h"

#include "core/util/ObservableStore.h"

#include <QThread>

namespace pelidor {

SessionAutosaver::SessionAutosaver(std::shared_ptr<SessionStore> store, SnapshotFunction snapshot,
                                   BufferWritesFunction bufferWrites, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_snapshot(std::move(snapshot))
    , m_bufferWrites(std::move(bufferWrites))
    , m_pendingSave(
          debounce, [this] { saveNow(); }, this)
{}

void SessionAutosaver::start()
{
    m_started = true;
}

void SessionAutosaver::stop()
{
    m_stopped = true;
    m_pendingSave.cancel();
}

void SessionAutosaver::watch(const ObservableStore *store)
{
    connect(store, &ObservableStore::changed, this, &SessionAutosaver::noteChange, Qt::UniqueConnection);
}

void SessionAutosaver::noteChange()
{
    if (thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(this, &SessionAutosaver::noteChange, Qt::QueuedConnection);
        return;
    }
    if (isWatching())
        m_pendingSave.schedule();
}

void SessionAutosaver::saveNow()
{
    if (!isWatching())
        return;
    // The write goes on without us: the store finishes what it was handed even when this
    // autosaver is gone, and the task that waits for it runs to its end on its own.
    SessionSnapshot snapshot = m_snapshot();
    QList<SessionBufferWrite> buffers = m_bufferWrites ? m_bufferWrites() : QList<SessionBufferWrite>{};
    reportFailure(QPointer(this), m_store->save(std::move(snapshot), std::move(buffers)));
}

QCoro::Task<> SessionAutosaver::reportFailure(QPointer<SessionAutosaver> self, QCoro::Task<std::optional<QString>> save)
{
    const std::optional<QString> failure = co_await std::move(save);
    if (!self)
        co_return;
    if (failure)
        Q_EMIT self->saveFailed(*failure);
    else
        Q_EMIT self->saved();
}

} // namespace pelidor
