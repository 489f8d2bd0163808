#include "core/persistence/SessionStore.h"

#include "core/util/AtomicFile.h"
#include "core/util/DecodingError.h"
#include "core/util/FileSystemError.h"
#include "core/util/RegularFile.h"

#include <atomic>
#include <mutex>

namespace pelidor {

class SessionStore::File
{
public:
    explicit File(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    // Numbers the writes in the order they are asked for.
    quint64 nextWriteNumber() { return ++m_lastWriteNumber; }

    std::optional<SessionSnapshot> load()
    {
        std::optional<SessionSnapshot> snapshot = read();
        if (snapshot) {
            for (auto it = snapshot->connections.begin(); it != snapshot->connections.end(); ++it)
                *it = it->clampedToTabLimit();
        }
        return snapshot;
    }

    void write(const SessionSnapshot &snapshot, quint64 number)
    {
        const QByteArray data = snapshot.toJsonData();
        const std::lock_guard lock(m_mutex);
        // A newer snapshot is in the file already (the termination write overtook this save).
        if (number < m_writtenNumber)
            return;
        if (m_keepingUnusableFile && snapshot.connections.isEmpty())
            return;
        if (writeFileAtomically(m_path, data))
            return; // dropped: the previous file stays, and the next change writes again
        m_writtenNumber = number;
        m_keepingUnusableFile = false;
    }

private:
    std::optional<SessionSnapshot> read()
    {
        std::optional<QByteArray> data;
        try {
            data = readRegularFile(m_path);
        } catch (const FileSystemError &) { // not a regular file, too large, not readable
            keepUnusableFile(true);
            return std::nullopt;
        }
        if (!data) {
            keepUnusableFile(false);
            return std::nullopt;
        }
        keepUnusableFile(true);
        try {
            SessionSnapshot snapshot = SessionSnapshot::fromJsonData(*data);
            keepUnusableFile(false);
            return snapshot;
        } catch (const DecodingError &) {
            return std::nullopt;
        }
    }

    void keepUnusableFile(bool keep)
    {
        const std::lock_guard lock(m_mutex);
        m_keepingUnusableFile = keep;
    }

    const QString m_path;
    std::atomic<quint64> m_lastWriteNumber = 0;
    std::mutex m_mutex;
    quint64 m_writtenNumber = 0;        // guarded by m_mutex
    bool m_keepingUnusableFile = false; // guarded by m_mutex
};

SessionStore::SessionStore(QString fileURL)
    : m_file(std::make_shared<File>(std::move(fileURL)))
    , m_actor(std::make_unique<ActorThread>(QStringLiteral("pelidor session")))
{}

SessionStore::~SessionStore() = default;

const QString &SessionStore::fileURL() const
{
    return m_file->path();
}

// Each operation names its lambda before handing it to the actor: GCC 12 destroys a lambda's
// captures twice when the lambda is a temporary inside a co_await expression.

QCoro::Task<std::optional<SessionSnapshot>> SessionStore::load()
{
    auto work = [file = m_file] { return file->load(); };
    co_return co_await m_actor->call(std::move(work));
}

QCoro::Task<> SessionStore::save(SessionSnapshot snapshot)
{
    // Numbered now, on the caller's thread, so the order is the order of the calls.
    auto work = [file = m_file, snapshot = std::move(snapshot), number = m_file->nextWriteNumber()] {
        file->write(snapshot, number);
    };
    co_await m_actor->call(std::move(work));
}

void SessionStore::writeNowSynchronously(const SessionSnapshot &snapshot)
{
    m_file->write(snapshot, m_file->nextWriteNumber());
}

} // namespace pelidor
