#include "core/persistence/SessionStore.h"

#include "core/persistence/SessionBuffers.h"
#include "core/util/AtomicFile.h"
#include "core/util/DecodingError.h"
#include "core/util/FileSystemError.h"
#include "core/util/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <atomic>
#include <mutex>

namespace pelidor {

namespace {

QSet<QUuid> sqlTabIDs(const SessionSnapshot &snapshot)
{
    QSet<QUuid> ids;
    for (const ConnectionSessionState &connection : snapshot.connections) {
        for (const SessionTabState &tab : connection.tabs) {
            if (tab.kind.which() == SessionTabState::Kind::Case::Sql)
                ids.insert(tab.id);
        }
    }
    return ids;
}

} // namespace

class SessionStore::File
{
public:
    File(QString path, QString buffersDirectory, bool guarded)
        : m_path(std::move(path))
        , m_buffersDirectory(std::move(buffersDirectory))
        , m_guarded(guarded)
    {}

    const QString &path() const { return m_path; }

    // Numbers the writes in the order they are asked for.
    quint64 nextWriteNumber() { return ++m_lastWriteNumber; }

    std::optional<SessionSnapshot> load()
    {
        std::optional<QByteArray> data;
        try {
            data = readRegularFile(m_path);
        } catch (const FileSystemError &error) { // not a regular file, too large, not readable
            keepAside(error.description());
            return std::nullopt;
        }
        if (!data) {
            noUnreadableFile({});
            return std::nullopt;
        }
        try {
            SessionSnapshot snapshot = SessionSnapshot::fromJsonData(*data);
            noUnreadableFile(sqlTabIDs(snapshot));
            return snapshot;
        } catch (const DecodingError &error) {
            keepAside(
                QStringLiteral("Could not read \"%1\": %2").arg(QDir::toNativeSeparators(m_path), error.description()));
            return std::nullopt;
        }
    }

    std::optional<QString> write(const SessionSnapshot &snapshot, const QList<SessionBufferWrite> &buffers,
                                 quint64 number)
    {
        const QByteArray data = snapshot.toJsonData();
        QSet<QUuid> named = sqlTabIDs(snapshot);
        const std::lock_guard lock(m_mutex);
        // A newer snapshot is in the file already (the termination write overtook this save).
        if (number < m_writtenNumber)
            return std::nullopt;
        // An unusable file that could not be moved aside stays as it is.
        if (m_unreadableFile && !m_unreadableFile->keptAs)
            return std::nullopt;
        // The texts of the tabs the file names for the first time go first: a tab given a new
        // id at start-up, or opened with text, is written by itself only a moment later.
        for (const SessionBufferWrite &buffer : buffers) {
            if (!named.contains(buffer.tabID) || m_namedSQLTabs.contains(buffer.tabID) || !buffer.write)
                continue;
            if (std::optional<QString> failure = buffer.write())
                return failure; // the previous file stays, naming none of them
        }
        if (std::optional<QString> failure = writeFileAtomically(m_path, data))
            return failure; // the previous file stays, and the next change writes again
        m_writtenNumber = number;
        m_namedSQLTabs = std::move(named);
        for (auto removal = m_removals.begin(); removal != m_removals.end();) {
            if (m_namedSQLTabs.contains(removal.key())) {
                ++removal;
                continue;
            }
            removal.value()();
            removal = m_removals.erase(removal);
        }
        return std::nullopt;
    }

    void removeBufferOnceUnnamed(const QUuid &tabID, std::function<void()> remove)
    {
        std::unique_lock lock(m_mutex);
        if (m_namedSQLTabs.contains(tabID)) {
            m_removals.insert(tabID, std::move(remove));
            return;
        }
        m_removals.remove(tabID);
        lock.unlock();
        remove();
    }

    std::optional<UnreadableFile> unreadableFile()
    {
        const std::lock_guard lock(m_mutex);
        return m_unreadableFile;
    }

    std::optional<QString> keptBuffersFolder()
    {
        const std::lock_guard lock(m_mutex);
        return m_keptBuffersFolder;
    }

private:
    // Moved behind the writes' lock, so no write comes between the decision and the move. The
    // buffers of the kept session's SQL tabs cannot be told from orphans without it, so they
    // go with it, into a folder named after the kept copy, where later starts leave them.
    void keepAside(const QString &reason)
    {
        const std::lock_guard lock(m_mutex);
        m_unreadableFile = UnreadableFile::keepAside(m_path, reason);
        m_keptBuffersFolder.reset();
        m_namedSQLTabs.clear();
        // Without the lock the buffers may be another running program's: they stay.
        if (m_unreadableFile->keptAs && !m_buffersDirectory.isEmpty() && m_guarded)
            m_keptBuffersFolder = moveBuffersIntoFolder(m_buffersDirectory,
                                                        QFileInfo(*m_unreadableFile->keptAs).fileName());
    }

    // `named`: the SQL tabs of the file that was read.
    void noUnreadableFile(QSet<QUuid> named)
    {
        const std::lock_guard lock(m_mutex);
        m_unreadableFile.reset();
        m_keptBuffersFolder.reset();
        m_namedSQLTabs = std::move(named);
    }

    const QString m_path;
    const QString m_buffersDirectory;
    const bool m_guarded;
    std::atomic<quint64> m_lastWriteNumber = 0;
    std::mutex m_mutex;
    quint64 m_writtenNumber = 0;                    // guarded by m_mutex
    std::optional<UnreadableFile> m_unreadableFile; // guarded by m_mutex
    std::optional<QString> m_keptBuffersFolder;     // guarded by m_mutex
    // The SQL tabs the file on disk names, as this store last read or wrote it.
    QSet<QUuid> m_namedSQLTabs; // guarded by m_mutex
    // Deletions of closed tabs' buffers that wait for a file that does not name them.
    QHash<QUuid, std::function<void()>> m_removals; // guarded by m_mutex
};

SessionStore::SessionStore(QString fileURL, QString buffersDirectory, bool guarded)
    : m_file(std::make_shared<File>(std::move(fileURL), std::move(buffersDirectory), guarded))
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

QCoro::Task<std::optional<QString>> SessionStore::save(SessionSnapshot snapshot, QList<SessionBufferWrite> buffers)
{
    // Numbered now, on the caller's thread, so the order is the order of the calls.
    auto work = [file = m_file, snapshot = std::move(snapshot), buffers = std::move(buffers),
                 number = m_file->nextWriteNumber()] { return file->write(snapshot, buffers, number); };
    co_return co_await m_actor->call(std::move(work));
}

std::optional<QString> SessionStore::writeNowSynchronously(const SessionSnapshot &snapshot,
                                                           const QList<SessionBufferWrite> &buffers)
{
    return m_file->write(snapshot, buffers, m_file->nextWriteNumber());
}

void SessionStore::removeBufferOnceUnnamed(const QUuid &tabID, std::function<void()> remove)
{
    // Behind the saves already asked for: one of them may name the tab for the first time.
    m_actor->post([file = m_file, tabID, remove = std::move(remove)] { file->removeBufferOnceUnnamed(tabID, remove); });
}

std::optional<UnreadableFile> SessionStore::unreadableFile() const
{
    return m_file->unreadableFile();
}

std::optional<QString> SessionStore::unreadableFileNotice() const
{
    const std::optional<UnreadableFile> file = unreadableFile();
    if (!file)
        return std::nullopt;
    if (file->keptAs) {
        QString notice = QStringLiteral("The session file could not be read; it was kept as \"%1\" and the last "
                                        "session's tabs were not restored.")
                             .arg(QDir::toNativeSeparators(*file->keptAs));
        if (const std::optional<QString> folder = m_file->keptBuffersFolder())
            notice += QStringLiteral(" The texts of its SQL tabs were kept in \"%1\".")
                          .arg(QDir::toNativeSeparators(*folder));
        return notice;
    }
    return QStringLiteral("The session file \"%1\" could not be read nor moved aside; the last session's tabs "
                          "were not restored and this session is not saved.")
        .arg(QDir::toNativeSeparators(file->path));
}

} // namespace pelidor
