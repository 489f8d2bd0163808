#pragma once

#include "core/models/QueryHistoryEntry.h"
#include "core/persistence/UnreadableFile.h"
#include "core/util/ActorThread.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

class Debouncer;

// The query history of one saved connection: a compact JSON array of entries, oldest first,
// in one file, and the same list in memory. The file is read once, at the first use; appends
// keep only the newest `limit` entries, shorten long SQL texts, and are written together
// `writeDelay` after the last of a burst, as a whole new file (atomically, owner-only).
//
// The store is an actor: its list is touched only on its own thread, one operation at a time,
// and the delayed write runs there too. No operation fails: a missing, unreadable or
// undecodable file reads as an empty history, and a write that fails is dropped (the entries
// stay in memory and go to the file with the next write). An unreadable or undecodable file is
// moved aside (UnreadableFile) before the first write, so no write destroys it; when it cannot
// be moved, nothing is ever written in its place. Either way the notice handler is given the
// line for the user (once that the file stays, once where it went).
//
// Destroying the store drops a pending write. At termination, call flushAtTermination() first:
// the write it posts is finished before the destructor returns, so the last entries are not lost.
class QueryHistoryStore
{
public:
    // The most grapheme clusters of SQL text kept per entry; a longer text keeps that many
    // followed by "…".
    static constexpr qsizetype maxSQLLength = 100000;
    static constexpr std::chrono::milliseconds writeDelay{400};

    // Called on the store's thread with a line for the user about the history file.
    using NoticeHandler = std::function<void(const QString &)>;

    // Reads no file. A limit below 1 is 1.
    QueryHistoryStore(const QString &fileURL, qint64 limit, NoticeHandler noticeHandler = {});
    ~QueryHistoryStore();

    QueryHistoryStore(const QueryHistoryStore &) = delete;
    QueryHistoryStore &operator=(const QueryHistoryStore &) = delete;

    // The history file of a saved connection in the history directory.
    static QString fileURLFor(const QString &historyDirectory, const QUuid &connectionID);
    // The line for the user about a history file that could not be read: where it is now.
    static QString unreadableFileNotice(const UnreadableFile &file);

    const QString &fileURL() const { return m_fileURL; }
    qint64 limit() const { return m_limit; }

    // The entries held, newest first.
    QCoro::Task<QList<QueryHistoryEntry>> load();
    // Holds the entry (returning before anything is written) and schedules the delayed write.
    QCoro::Task<> append(QueryHistoryEntry entry);
    // Cancels the delayed write and writes at once, if anything was appended since the last
    // write. So a flush never puts an empty list over a history that it has not read or could
    // not read.
    QCoro::Task<> flush();
    // The same write for a program that is ending: posted to the store's thread, with nothing
    // that waits for an event loop which will not run again.
    void flushAtTermination();

private:
    void flushOnActor();
    void ensureLoaded();
    void scheduleFlush();
    void writeNow();

    const QString m_fileURL;
    const qint64 m_limit;
    const NoticeHandler m_noticeHandler;
    QList<QueryHistoryEntry> m_entries; // oldest first, as in the file
    bool m_loaded = false;
    bool m_unwritten = false;            // appended to since the last successful write
    std::optional<QString> m_unreadable; // why the file could not be read, until it is moved aside
    bool m_stayNoticeGiven = false;      // the user was told it could not be moved
    Debouncer *m_delayedWrite = nullptr; // lives on the actor's thread, a child of its context
    std::atomic<bool> m_released = false;
    // Last, so it is joined (finishing the calls already posted) before the fields go.
    std::unique_ptr<ActorThread> m_actor;
};

} // namespace pelidor
