#include "core/persistence/QueryHistoryStore.h"

#include "core/models/GridCell.h"
#include "core/persistence/UnreadableFile.h"
#include "core/util/AtomicFile.h"
#include "core/util/Debouncer.h"
#include "core/util/DecodingError.h"
#include "core/util/FileSystemError.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "core/util/RegularFile.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>

namespace pelidor {

namespace {

// Shortening is idempotent: a shortened text has maxSQLLength clusters and "…", and cutting it
// again gives the same text.
QString shortenedSQL(const QString &sql)
{
    if (auto cut = truncatedToGraphemes(sql, int(QueryHistoryStore::maxSQLLength)))
        return *cut + QChar(0x2026);
    return sql;
}

// The entries of a history file, oldest first; nothing when the file is missing, cannot be
// read or is not a well-formed history (one bad entry spoils the whole file), in which case
// `unreadable` says why.
QList<QueryHistoryEntry> readHistoryFile(const QString &path, std::optional<QString> &unreadable)
{
    const auto fail = [&](const char *why) {
        unreadable = QStringLiteral("The query history file \"%1\" could not be read (%2)")
                         .arg(path, QString::fromUtf8(why));
        return QList<QueryHistoryEntry>();
    };
    try {
        const std::optional<QByteArray> data = readRegularFile(path);
        if (!data)
            return {};
        const QJsonArray array = JsonReader::parseArray(*data);
        QList<QueryHistoryEntry> entries;
        entries.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonValue value = array.at(i);
            if (!value.isObject())
                return fail("an entry is not an object");
            entries.append(QueryHistoryEntry::fromJson(JsonReader(value.toObject(), {QString::number(i)})));
        }
        return entries;
    } catch (const DecodingError &error) {
        return fail(error.what());
    } catch (const FileSystemError &error) { // not a regular file, too large, not readable
        return fail(error.what());
    }
}

} // namespace

QueryHistoryStore::QueryHistoryStore(const QString &fileURL, qint64 limit, NoticeHandler noticeHandler)
    : m_fileURL(fileURL)
    , m_limit(std::max<qint64>(limit, 1))
    , m_noticeHandler(std::move(noticeHandler))
    , m_actor(std::make_unique<ActorThread>(QStringLiteral("query-history")))
{}

QueryHistoryStore::~QueryHistoryStore()
{
    // A delayed write that comes due while the actor thread is being joined must not run; a
    // flush posted before this point still does.
    m_released = true;
}

QString QueryHistoryStore::unreadableFileNotice(const UnreadableFile &file)
{
    if (file.keptAs)
        return QStringLiteral("The query history file could not be read; it was kept as \"%1\" and the "
                              "connection's history starts empty.")
            .arg(QDir::toNativeSeparators(*file.keptAs));
    return QStringLiteral("The query history file \"%1\" could not be read nor moved aside; the connection's "
                          "history is not saved.")
        .arg(QDir::toNativeSeparators(file.path));
}

QString QueryHistoryStore::fileURLFor(const QString &historyDirectory, const QUuid &connectionID)
{
    return historyDirectory + QLatin1Char('/') + uuidToJson(connectionID) + QStringLiteral(".json");
}

QCoro::Task<QList<QueryHistoryEntry>> QueryHistoryStore::load()
{
    auto job = [this] {
        ensureLoaded();
        return QList<QueryHistoryEntry>(m_entries.crbegin(), m_entries.crend());
    };
    co_return co_await m_actor->call(std::move(job));
}

QCoro::Task<> QueryHistoryStore::append(QueryHistoryEntry entry)
{
    auto job = [this, entry = std::move(entry)]() mutable {
        ensureLoaded();
        entry.sql = shortenedSQL(entry.sql);
        m_entries.append(std::move(entry));
        if (m_entries.size() > m_limit)
            m_entries.remove(0, m_entries.size() - m_limit);
        m_unwritten = true;
        scheduleFlush();
    };
    co_await m_actor->call(std::move(job));
}

QCoro::Task<> QueryHistoryStore::flush()
{
    co_await m_actor->call([this] { flushOnActor(); });
}

void QueryHistoryStore::flushAtTermination()
{
    m_actor->post([this] { flushOnActor(); });
}

void QueryHistoryStore::flushOnActor()
{
    if (m_delayedWrite)
        m_delayedWrite->cancel();
    if (m_unwritten)
        writeNow();
}

void QueryHistoryStore::ensureLoaded()
{
    // Set first: the file is read at most once, also when reading fails.
    if (m_loaded)
        return;
    m_loaded = true;
    QList<QueryHistoryEntry> entries = readHistoryFile(m_fileURL, m_unreadable);
    if (entries.size() > m_limit)
        entries.remove(0, entries.size() - m_limit);
    for (QueryHistoryEntry &entry : entries)
        entry.sql = shortenedSQL(entry.sql);
    m_entries = std::move(entries);
}

void QueryHistoryStore::scheduleFlush()
{
    // Made here, on the actor's thread, so its timer fires there too.
    if (!m_delayedWrite) {
        m_delayedWrite = new Debouncer(
            writeDelay,
            [this] {
                if (!m_released)
                    writeNow();
            },
            m_actor->context());
    }
    m_delayedWrite->schedule();
}

void QueryHistoryStore::writeNow()
{
    // What could not be read is moved aside before the first write, never written over; when
    // it cannot be moved, the history stays in memory only.
    if (m_unreadable) {
        const UnreadableFile file = UnreadableFile::keepAside(m_fileURL, *m_unreadable);
        // Told once that it stays, and once where it went.
        if (m_noticeHandler && (file.keptAs || !std::exchange(m_stayNoticeGiven, true)))
            m_noticeHandler(unreadableFileNotice(file));
        if (!file.keptAs)
            return;
        m_unreadable.reset();
    }
    QJsonArray array;
    for (const QueryHistoryEntry &entry : std::as_const(m_entries))
        array.append(entry.toJson());
    if (!writeFileAtomically(m_fileURL, writeJson(array, JsonStyle::Compact)))
        m_unwritten = false;
}

} // namespace pelidor
