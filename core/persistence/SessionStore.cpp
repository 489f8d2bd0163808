#include "core/persistence/SessionStore.h"

#include "core/persistence/SessionBuffers.h"
#include "core/util/AtomicFile.h"
#include "core/util/DecodingError.h"
#include "core/util/FileSystemError.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "core/util/RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <mutex>

namespace pelidor {

namespace {

const QString kGuarded = QStringLiteral("guarded");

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
    void setGuarded(bool guarded) { m_guarded = guarded; }

    // Numbers the writes in the order they are asked for.
    quint64 nextWriteNumber() { return ++m_lastWriteNumber; }

    std::optional<SessionSnapshot> load()
    {
        std::optional<SessionSnapshot> snapshot = read();
        if (!snapshot)
            return snapshot;
        QSet<QUuid> pastLimit;
        QSet<QUuid> restored;
        for (auto it = snapshot->connections.begin(); it != snapshot->connections.end(); ++it) {
            for (const SessionTabState &tab : it->tabs.mid(ConnectionSessionState::maxTabsPerConnection)) {
                if (tab.kind.which() == SessionTabState::Kind::Case::Sql)
                    pastLimit.insert(tab.id);
            }
            *it = it->clampedToTabLimit();
            for (const SessionTabState &tab : it->tabs)
                restored.insert(tab.id);
        }
        const std::lock_guard lock(m_mutex);
        m_loadedFile->sqlTabsPastLimit = pastLimit.subtract(restored);
        return snapshot;
    }

    std::optional<QString> write(const SessionSnapshot &snapshot, quint64 number)
    {
        QJsonObject json = snapshot.toJson();
        if (m_guarded)
            json.insert(kGuarded, true);
        const QByteArray data = writeJson(json, JsonStyle::Compact);
        const std::lock_guard lock(m_mutex);
        // A newer snapshot is in the file already (the termination write overtook this save).
        if (number < m_writtenNumber)
            return std::nullopt;
        // An unusable file that could not be moved aside stays as it is.
        if (m_unreadableFile && !m_unreadableFile->keptAs)
            return std::nullopt;
        if (std::optional<QString> failure = writeFileAtomically(m_path, data))
            return failure; // the previous file stays, and the next change writes again
        m_writtenNumber = number;
        return std::nullopt;
    }

    std::optional<UnreadableFile> unreadableFile()
    {
        const std::lock_guard lock(m_mutex);
        return m_unreadableFile;
    }

    std::optional<LoadedFile> loadedFile()
    {
        const std::lock_guard lock(m_mutex);
        return m_loadedFile;
    }

    std::optional<QString> keptBuffersFolder()
    {
        const std::lock_guard lock(m_mutex);
        return m_keptBuffersFolder;
    }

private:
    std::optional<SessionSnapshot> read()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_loadedFile.reset();
        }
        std::optional<QByteArray> data;
        try {
            data = readRegularFile(m_path);
        } catch (const FileSystemError &error) { // not a regular file, too large, not readable
            keepAside(error.description());
            return std::nullopt;
        }
        if (!data) {
            noUnreadableFile();
            return std::nullopt;
        }
        try {
            const JsonReader reader = JsonReader::parseObject(*data);
            SessionSnapshot snapshot = SessionSnapshot::fromJson(reader);
            noUnreadableFile();
            const std::lock_guard lock(m_mutex);
            m_loadedFile = LoadedFile{.writtenAt = QFileInfo(m_path).lastModified(),
                                      .guarded = reader.object().value(kGuarded).toBool(false)};
            return snapshot;
        } catch (const DecodingError &error) {
            keepAside(
                QStringLiteral("Could not read \"%1\": %2").arg(QDir::toNativeSeparators(m_path), error.description()));
            return std::nullopt;
        }
    }

    // Moved behind the writes' lock, so no write comes between the decision and the move. The
    // buffers of the kept session's SQL tabs cannot be told from orphans without it, so they
    // go with it, before a later session's pruning could delete them.
    void keepAside(const QString &reason)
    {
        const std::lock_guard lock(m_mutex);
        m_unreadableFile = UnreadableFile::keepAside(m_path, reason);
        m_keptBuffersFolder.reset();
        // Without the lock the buffers may be another running program's: they stay.
        if (m_unreadableFile->keptAs && !m_buffersDirectory.isEmpty() && m_guarded)
            m_keptBuffersFolder = moveBuffersIntoFolder(m_buffersDirectory,
                                                        QFileInfo(*m_unreadableFile->keptAs).fileName());
    }

    void noUnreadableFile()
    {
        const std::lock_guard lock(m_mutex);
        m_unreadableFile.reset();
        m_keptBuffersFolder.reset();
    }

    const QString m_path;
    const QString m_buffersDirectory;
    std::atomic<bool> m_guarded;
    std::atomic<quint64> m_lastWriteNumber = 0;
    std::mutex m_mutex;
    quint64 m_writtenNumber = 0;                    // guarded by m_mutex
    std::optional<UnreadableFile> m_unreadableFile; // guarded by m_mutex
    std::optional<QString> m_keptBuffersFolder;     // guarded by m_mutex
    std::optional<LoadedFile> m_loadedFile;         // guarded by m_mutex
};

SessionStore::SessionStore(QString fileURL, QString buffersDirectory, bool guarded)
    : m_file(std::make_shared<File>(std::move(fileURL), std::move(buffersDirectory), guarded))
    , m_actor(std::make_unique<ActorThread>(QStringLiteral("pelidor session")))
{}

SessionStore::~SessionStore() = default;

void SessionStore::setGuarded(bool guarded)
{
    m_file->setGuarded(guarded);
}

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

QCoro::Task<std::optional<QString>> SessionStore::save(SessionSnapshot snapshot)
{
    // Numbered now, on the caller's thread, so the order is the order of the calls.
    auto work = [file = m_file, snapshot = std::move(snapshot), number = m_file->nextWriteNumber()] {
        return file->write(snapshot, number);
    };
    co_return co_await m_actor->call(std::move(work));
}

std::optional<QString> SessionStore::writeNowSynchronously(const SessionSnapshot &snapshot)
{
    return m_file->write(snapshot, m_file->nextWriteNumber());
}

std::optional<SessionStore::LoadedFile> SessionStore::loadedFile() const
{
    return m_file->loadedFile();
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
