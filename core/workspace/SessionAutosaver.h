#pragma once

#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/SessionStore.h"
#include "core/util/Debouncer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

class ObservableStore;

// Keeps the session file in step with the open tabs: half a second after the last change it
// was told of, it builds a fresh snapshot on the GUI thread, with the buffer writes the file
// needs before it names a tab (SessionStore::save), and has the store write them and the file
// on the store's own thread. A burst of changes makes one write.
//
// Changes reach it through the stores it watches (their changed() signal) or through
// noteChange(). Nothing counts before start(), so restoring the session does not save it
// again, and nothing counts after stop(), which also drops a save still waiting; a save the
// store has already begun is left to finish. The termination write goes straight to the store
// (SessionStore::writeNowSynchronously) after stop().
//
// Lives on the GUI thread, like the stores and the snapshot function.
class SessionAutosaver : public QObject
{
    Q_OBJECT
public:
    using SnapshotFunction = std::function<SessionSnapshot()>;
    using BufferWritesFunction = std::function<QList<SessionBufferWrite>()>;

    static constexpr std::chrono::milliseconds debounce{500};

    // `bufferWrites` is called right after `snapshot`, for the same save; none: no buffers.
    SessionAutosaver(std::shared_ptr<SessionStore> store, SnapshotFunction snapshot,
                     BufferWritesFunction bufferWrites = {}, QObject *parent = nullptr);

    // Begins taking changes into account; once only, and never after stop().
    void start();
    // Stops for good and drops a save that is still waiting.
    void stop();

    // Takes every change the store announces as a change of the session. Watching a store
    // twice changes nothing; a destroyed store is forgotten on its own.
    void watch(const ObservableStore *store);

    bool isWatching() const { return m_started && !m_stopped; }
    bool isSavePending() const { return m_pendingSave.isPending(); }
    const std::shared_ptr<SessionStore> &store() const { return m_store; }

public Q_SLOTS:
    // Something the snapshot is made of changed. Callable from any thread.
    void noteChange();

Q_SIGNALS:
    // A save could not write the file; `reason` is the system's ("No space left on device").
    // The file keeps its previous content until a later save succeeds.
    void saveFailed(const QString &reason);
    // A save ended without failing: the file holds its snapshot or a newer one, or the store
    // leaves an unusable file alone on purpose.
    void saved();

private:
    void saveNow();
    static QCoro::Task<> reportFailure(QPointer<SessionAutosaver> self, QCoro::Task<std::optional<QString>> save);

    std::shared_ptr<SessionStore> m_store;
    SnapshotFunction m_snapshot;
    BufferWritesFunction m_bufferWrites;
    Debouncer m_pendingSave;
    bool m_started = false;
    bool m_stopped = false;
};

} // namespace pelidor
