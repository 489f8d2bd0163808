// Statements of a PostgresDatabaseConnection: binding, row streaming, client-side time-outs and
// cancellation.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/driver/StatementLeftError.h"
#include "core/models/DBError.h"
#include "core/postgres/PGBinaryCopyReader.h"
#include "core/postgres/PGError.h"
#include "core/postgres/PGGuardedReads.h"
#include "core/postgres/PGSession.h"
#include "core/postgres/PGStatementGuard.h"
#include "core/postgres/PGStatementSink.h"
#include "core/postgres/PGTextDecoding.h"
#include "core/postgres/PGWholeResultSink.h"
#include "core/postgres/PostgresLogging.h"
#include "core/postgres/PostgresTypes.h"
#include "core/util/ActorThread.h"
#include "core/util/CancellationError.h"
#include "core/util/CivilDate.h"
#include "core/util/DeadlineStop.h"
#include "core/util/RunOnActor.h"

#include <QTimer>
#include <QtEndian>

#include <deque>

#include <libpq-fe.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace pelidor {

namespace {

using Clock = std::chrono::steady_clock;
using Row = QList<DBValue>;

// Rows handed to a consumer before the connection stops reading and waits for it.
constexpr std::size_t RowBuffer = 1024;
// Rows go to the consumer in batches of up to this many (see QuerySink::onInputDrained), so that
// it is woken once per batch rather than once per row.
constexpr std::size_t RowBatch = 256;
// Rows a consumer may still hold in the stream's buffers (twice the buffer, and a batch), kept
// for releasing on the connection's thread; no more than about this many bytes of them.
constexpr std::size_t HandedOverRows = 4 * RowBuffer;
constexpr qint64 HandedOverBytes = 8 * 1024 * 1024;

template <typename T>
QByteArray bigEndianBytes(T value)
{
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    qToBigEndian<T>(value, bytes.data());
    return bytes;
}

// An instant as timestamp text in UTC with the zone written out ("2024-02-29 12:00:00.000001+00").
// A timestamp-without-time-zone column reads it as that wall time and ignores the zone; a
// timestamptz column reads the same instant. Neither depends on the session's TimeZone.
// Written digit by digit into the bytes that are sent: an import binds one per timestamp cell.
QByteArray timestampParameterText(Instant instant)
{
    const qint64 seconds = instant.floorSeconds();
    qint64 days = seconds / 86'400;
    qint64 secondOfDay = seconds % 86'400;
    if (secondOfDay < 0) {
        secondOfDay += 86'400;
        days -= 1;
    }
    const CivilDate date = CivilDate::fromDaysSinceEpoch(days);
    qint64 year = date.year;
    const bool beforeChrist = year <= 0;
    if (beforeChrist)
        year = 1 - year;

    char text[64];
    char *end = text;
    // `value` in decimal, zero-padded to `width` digits, then `separator` unless it is 0.
    const auto put = [&end](qint64 value, int width, char separator) {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0);
        for (int i = count; i < width; ++i)
            *end++ = '0';
        while (count > 0)
            *end++ = digits[--count];
        if (separator)
            *end++ = separator;
    };
    put(year, 4, '-');
    put(date.month, 2, '-');
    put(date.day, 2, ' ');
    put(secondOfDay / 3600, 2, ':');
    put(secondOfDay / 60 % 60, 2, ':');
    put(secondOfDay % 60, 2, '.');
    put(instant.subsecondMicroseconds(), 6, 0);
    QByteArray bytes(text, end - text);
    bytes += beforeChrist ? QByteArrayView("+00 BC") : QByteArrayView("+00");
    return bytes;
}

void postTo(const std::weak_ptr<ActorThread> &thread, std::function<void()> function)
{
    if (auto actor = thread.lock())
        actor->post(std::move(function));
}

// The rows a command tag counts: "SELECT n" (CREATE TABLE AS and SELECT INTO too), "INSERT oid n",
// "UPDATE n", "DELETE n", "MERGE n", "COPY n", "FETCH n", "MOVE n"; none for any other tag.
std::optional<qint64> rowCountOf(const QString &tag)
{
    static const QSet<QString> counting{QStringLiteral("SELECT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                        QStringLiteral("MERGE"),  QStringLiteral("COPY"),   QStringLiteral("FETCH"),
                                        QStringLiteral("MOVE")};
    const QStringList words = tag.split(QLatin1Char(' '));
    const bool counts = (words.size() == 2 && counting.contains(words[0]))
                        || (words.size() == 3 && words[0] == QLatin1String("INSERT"));
    if (!counts)
        return std::nullopt;
    bool ok = false;
    const qint64 count = words.last().toLongLong(&ok);
    return ok && count >= 0 ? std::optional(count) : std::nullopt;
}

// What query and execute share: the statement's guard, its end counted once, how it ended (told
// to a caller that stopped waiting too), and what happens when the caller stops waiting (a
// statement not yet sent is taken back; one that was sent is cancelled on the server and its
// rest discarded).
class GuardedSink : public PGStatementSink
{
public:
    GuardedSink(std::weak_ptr<PGSession> session, std::function<void()> ended, Promise<StatementEnd> statementEnd)
        : m_session(std::move(session))
        , m_ended(std::move(ended))
        , m_statementEnd(std::move(statementEnd))
    {}

    void guard(std::optional<double> timeoutSeconds, PGStatementGuard::CancelRequest cancel,
               std::function<void(std::exception_ptr)> onHeldEnd)
    {
        m_guard = std::make_shared<PGStatementGuard>(m_session, timeoutSeconds, std::move(cancel), std::move(onHeldEnd));
    }

    void onSent() override
    {
        m_sent = true;
        m_guard->sent();
        if (auto session = m_session.lock())
            m_sentInsideTransactionBlock = session->sentInsideTransactionBlock();
    }

    // Whether the caller stopped waiting (a statement not yet placed on the session is then not
    // placed).
    bool callerHasLeft() const { return m_callerLeft; }

    // The caller's stop request, on the connection's thread.
    void callerLeft()
    {
        if (m_callerLeft || m_done)
            return;
        m_callerLeft = true;
        auto session = m_session.lock();
        if (session && session->withdraw(this)) {
            countEnd();
            m_done = true;
            withdrawn();
            return;
        }
        leave();
    }

protected:
    // Taken back unsent at the caller's stop: it ran nothing.
    virtual void withdrawn() { m_statementEnd.reject(std::make_exception_ptr(CancellationError())); }

    // The caller is gone: cancel on the server and discard whatever still comes.
    virtual void leave() { m_guard->callerLeft(); }

    void countEnd()
    {
        if (m_ended)
            std::exchange(m_ended, nullptr)();
    }

    // Settles how the statement ended: with its command tag (`tag`), or its error.
    void settleEnd(const std::exception_ptr &error, const QString &tag)
    {
        if (error)
            m_statementEnd.reject(PostgresDatabaseConnection::mapError(error));
        else
            m_statementEnd.resolve(StatementEnd{tag, rowCountOf(tag)});
    }

    std::weak_ptr<PGSession> m_session;
    std::function<void()> m_ended;
    Promise<StatementEnd> m_statementEnd;
    std::shared_ptr<PGStatementGuard> m_guard;
    bool m_callerLeft = false;
    bool m_done = false;
    bool m_sent = false;
    bool m_sentInsideTransactionBlock = false;
};

// What a consumer's early stop does to a statement still running: nothing (the rest is read
// away), a cancel on the server when it went out outside a transaction block, or a cancel
// wherever it went out (a statement under a savepoint of its own, which is then rolled back to).
enum class StopCancels { Never, OutsideBlock, Always };

// The row pump of `query`: decodes rows as they come, hands the first one to the opening
// promise together with the stream, and the rest to the stream, stopping the session's reading
// while the consumer is full. After an early stop it reads and discards the rest, having first
// asked the server to cancel the statement as `cancelOnStop` says. With `bulk`, a statement
// whose columns all have a binary decoding runs as a binary COPY of itself (see queryInBulk), and
// its rows come from the COPY data. The stream's `ended` settles with the statement's end, after
// the rest was read away too.
class QuerySink final : public GuardedSink, public std::enable_shared_from_this<QuerySink>
{
public:
    QuerySink(Promise<QueryStream> opened, std::weak_ptr<PGSession> session, std::weak_ptr<ActorThread> thread,
              StopCancels cancelOnStop, bool bulk, std::function<void()> ended, Promise<StatementEnd> statementEnd)
        : GuardedSink(std::move(session), std::move(ended), std::move(statementEnd))
        , m_opened(std::move(opened))
        , m_thread(std::move(thread))
        , m_cancelOnStop(cancelOnStop)
        , m_bulk(bulk)
    {
        m_handOver.setSingleShot(true);
        m_handOver.setInterval(1);
        // A consumer that is full then stops the reading at the next result.
        QObject::connect(&m_handOver, &QTimer::timeout, &m_handOver, [this] { flush(); });
        m_guardGrace.setSingleShot(true);
        m_guardGrace.setInterval(std::chrono::milliseconds(PGStatementGuard::cancelGrace));
        QObject::connect(&m_guardGrace, &QTimer::timeout, &m_guardGrace, [this] { onGuardGrace(); });
    }

    void limit(std::optional<double> seconds, PGStatementGuard::CancelRequest cancel)
    {
        std::weak_ptr<QuerySink> weak = weak_from_this();
        guard(seconds, std::move(cancel), [weak](std::exception_ptr error) {
            if (auto self = weak.lock()) {
                auto keep = std::exchange(self->m_heldSelf, nullptr);
                self->deliverEnd(error);
            }
        });
    }

    // Whether a consumer's early stop has the statement cancelled on the server (outside a
    // transaction block); settled before it is sent, or, by a step sent ahead of it, before its
    // rows come.
    void setCancelOnStop(bool cancel) { m_cancelOnStop = cancel ? StopCancels::OutsideBlock : StopCancels::Never; }

    // Its rows come from a cursor's FETCH of `fetched` rows: the FETCH's tag is told as the
    // query's own ("SELECT n") when the query ended within them, and not at all when it was cut
    // there.
    void readThroughCursor(qint64 fetched) { m_cursorFetch = fetched; }

    // Called when the caller leaves before the statement was sent or queued, while the steps that
    // place it run (a capped query's judgment): they are its to stop.
    void setOnLeftUnplaced(std::function<void()> left) { m_onLeftUnplaced = std::move(left); }

    // The end the stream hands out, when it is not the one the sink settles (one that a step
    // after the statement settles once that has run).
    void handOutEnd(Promise<StatementEnd> ended) { m_handedEnd = std::move(ended); }

    // Set once the consumer stopped, or its caller left, before the statement ended: whatever
    // the statement did was not wanted whole.
    std::shared_ptr<const bool> stoppedBeforeEnd() const { return m_stoppedBeforeEnd; }

    // A read under a guard (queryReadOnly, queryGuardingBlock), before it is placed: its end
    // reaches the caller only once the statements closing the guard have ended (guardClosed), so
    // that whoever looks at the session then (the tab's transaction state, its next statement, a
    // copy started at once) finds it as the guard left it, never inside the guard's savepoint or
    // in the block its failure aborted. The caller's stop waits for that too (startAndAwait's
    // `stopAwaitsEnd`), and ends with a StatementLeftError.
    void guardRead() { m_guardOpen = true; }

    // At the guard's turn: whether the read is still wanted; from then on a stop waits for the
    // guard to close.
    bool placeUnderGuard()
    {
        if (m_callerLeft)
            return false;
        m_placed = true;
        return true;
    }

    void guardClosed()
    {
        m_guardOpen = false;
        m_guardGrace.stop();
        if (m_endHeldForGuard)
            deliverEnd(*std::exchange(m_endHeldForGuard, std::nullopt));
    }

    void onSent() override
    {
        GuardedSink::onSent();
        // Its caller left while it was sent ahead, where it could not be taken back: what comes
        // is read away.
        if (m_callerLeft && m_phase == Phase::Opening)
            startDrain();
    }

    bool onResult(PGResultPtr result) override
    {
        m_guard->answered();
        // The final result of a statement carries its tag; a row of single-row mode carries none.
        if (const char *tag = PQcmdStatus(result.get()); tag && *tag)
            m_commandTag = ownTag(QString::fromUtf8(tag));
        if (m_phase == Phase::Draining || m_phase == Phase::Done)
            return true;
        if (!m_described) {
            m_columns = PostgresDatabaseConnection::columns(result.get());
            const int count = PQnfields(result.get());
            m_types.reserve(size_t(count));
            for (int i = 0; i < count; ++i)
                m_types.push_back(PQftype(result.get(), i));
            m_described = true;
        }
        const int rows = PQntuples(result.get());
        for (int row = 0; row < rows; ++row) {
            if (m_guard->expired()) {
                failWithTimeout();
                return true;
            }
            m_guard->progressed();
            take(PostgresDatabaseConnection::decodeRow(result.get(), row, m_types, m_text ? &*m_text : nullptr),
                 rowBytes(result.get(), row));
        }
        if (m_batch.size() >= RowBatch)
            return flush();
        return true;
    }

    bool onCopyData(QByteArrayView data) override
    {
        m_guard->answered();
        if (m_phase == Phase::Draining || m_phase == Phase::Done || !m_copy)
            return true;
        if (m_guard->expired()) {
            failWithTimeout();
            return true;
        }
        m_guard->progressed();
        try {
            m_copy->read(data, [this](Row values, qint64 bytes) { take(std::move(values), bytes); });
        } catch (...) {
            failWith(std::current_exception());
            return true;
        }
        if (m_batch.size() >= RowBatch)
            return flush();
        return true;
    }

    // The socket has nothing more for now. A full batch goes to the consumer at once; a smaller
    // one waits a millisecond for more rows, so that a fast server wakes the consumer about once
    // per millisecond rather than once per socket read.
    bool onInputDrained() override
    {
        if (m_batch.size() >= RowBatch || m_phase != Phase::Streaming || !m_writer.wantsMore())
            return flush();
        if (!m_batch.empty() && !m_handOver.isActive())
            m_handOver.start();
        return true;
    }

    // Rows come in the binary format, exact whatever the session's settings, when every column
    // has a typed decoding; otherwise in the text format, so that every other type reads as the
    // server's own text and no type can fail the statement (some have no binary form at all).
    Plan onDescribed(const pg_result *description) override
    {
        bool typed = true;
        bool floats = false;
        for (int i = 0; i < PQnfields(description); ++i) {
            const quint32 type = PQftype(description, i);
            typed = typed && PostgresTypes::hasTypedDecoding(type);
            floats = floats || type == PostgresTypes::Float4 || type == PostgresTypes::Float8;
        }
        if (typed && m_bulk && PQnfields(description) > 0) {
            // The COPY's result has no columns: they come from this description.
            m_columns = PostgresDatabaseConnection::columns(description);
            for (int i = 0; i < PQnfields(description); ++i)
                m_types.push_back(PQftype(description, i));
            m_described = true;
            m_copy.emplace(m_types);
            return {.copy = true};
        }
        if (typed)
            return {};
        if (auto session = m_session.lock()) {
            m_dateStyle = session->reportedSetting("DateStyle").value_or(QStringLiteral("ISO, MDY"));
            m_timeZone = session->reportedSetting("TimeZone").value_or(QStringLiteral("UTC"));
        }
        m_text.emplace(m_dateStyle, m_timeZone, true);
        // Floats print exactly only with extra_float_digits above 0, which the server does not
        // report: it is asked.
        if (floats)
            return {PGQuery::Format::Text, QByteArrayLiteral("SHOW extra_float_digits")};
        return {PGQuery::Format::Text, std::nullopt};
    }

    void onAnswered(const QByteArray &answer) override
    {
        bool ok = false;
        const int digits = answer.toInt(&ok);
        m_text.emplace(m_dateStyle, m_timeZone, ok && digits > 0);
    }

    void onEnd(std::exception_ptr error) override
    {
        countEnd();
        flush();
        // A cancel request still on its way holds the session's sending through the guard: the
        // sink stays alive until the request is over, so the cancel cannot reach the next
        // statement, and its end is delivered then.
        if (m_guard->admitEnd(error))
            deliverEnd(error);
        else
            m_heldSelf = shared_from_this(); // the session lets go of it now; the guard does not
    }

private:
    enum class Phase { Opening, Streaming, Draining, Done };

    void leave() override
    {
        // A guarded read not placed yet will not be: nothing of its guard is sent, so the
        // caller's wait ends now.
        if (m_guardOpen && !m_placed && m_phase == Phase::Opening) {
            m_guardOpen = false;
            deliverEnd(std::make_exception_ptr(CancellationError()));
            return;
        }
        // The caller now waits for the guard to close: bounded as a cancel is (armGuardGrace).
        if (m_guardOpen)
            armGuardGrace();
        // Only the wait for the opening counts: once the stream is out, stopping it is the
        // consumer's business. One not sent yet nor in the session's queue is still to be
        // placed (queryReadOnly, queryCapped), which drops it; what places it stops too.
        if (m_phase == Phase::Opening && !m_sent && m_onLeftUnplaced)
            std::exchange(m_onLeftUnplaced, nullptr)();
        if (m_phase != Phase::Opening || !m_sent)
            return;
        *m_stoppedBeforeEnd = true;
        GuardedSink::leave();
        startDrain();
    }

    // The statement's tag as the caller knows the statement (readThroughCursor).
    QString ownTag(const QString &tag) const
    {
        if (!m_cursorFetch || !tag.startsWith(QLatin1String("FETCH ")))
            return tag;
        const std::optional<qint64> rows = rowCountOf(tag);
        return rows && *rows < *m_cursorFetch ? QStringLiteral("SELECT %1").arg(*rows) : QString();
    }

    // About what a row holds: the bytes its cells came in.
    static qint64 rowBytes(const pg_result *result, int row)
    {
        qint64 bytes = 0;
        for (int column = 0; column < PQnfields(result); ++column)
            bytes += PQgetlength(result, row, column);
        return bytes;
    }

    // A stopped caller waits for the guard's statements, which are never cancelled and, with no
    // time-out, have no limit of their own: if they have not ended `cancelGrace` after the stop
    // (or after the read's end, when the read was still running; its own guard bounds that), the
    // server is taken as not answering and the session is ended, as a cancel's grace ends it.
    void armGuardGrace()
    {
        if (!m_guardGrace.isActive())
            m_guardGrace.start();
    }

    void onGuardGrace()
    {
        if (!m_guardOpen)
            return;
        if (m_sent && !m_endHeldForGuard) {
            m_guardGrace.start();
            return;
        }
        if (auto session = m_session.lock()) {
            session->abort(QStringLiteral("the server did not end the statements around a stopped read within %1 s")
                               .arg(PGStatementGuard::cancelGrace.count()));
        }
    }

    // Hands the batch to the consumer; false when the session should stop reading for now.
    bool flush()
    {
        m_handOver.stop();
        if (m_phase != Phase::Streaming) {
            m_batch.clear();
            m_batchBytes.clear();
            return true;
        }
        // Each row is shared with the consumer, and let go here only once it is old enough for the
        // consumer to be done with it: then this thread, whose allocator made it, frees it (a row
        // the consumer keeps is freed by the consumer, as before).
        for (std::size_t i = 0; i < m_batch.size(); ++i) {
            m_handedOver.emplace_back(m_batch[i], m_batchBytes[i]);
            m_handedOverBytes += m_batchBytes[i];
        }
        m_batchBytes.clear();
        while (!m_handedOver.empty() && (m_handedOver.size() > HandedOverRows || m_handedOverBytes > HandedOverBytes)) {
            m_handedOverBytes -= m_handedOver.front().second;
            m_handedOver.pop_front();
        }
        if (!m_batch.empty() && !m_writer.push(m_batch)) {
            startDrain();
            return true;
        }
        if (m_writer.wantsMore())
            return true;
        if (m_writer.isStopped()) {
            startDrain();
            return true;
        }
        m_guard->suspend();
        return false;
    }

    // A decoded row: the first opens the stream, later ones wait in the batch.
    void take(Row values, qint64 bytes)
    {
        if (m_phase == Phase::Opening) {
            openWith(std::move(values));
        } else if (m_phase == Phase::Streaming) {
            m_batch.push_back(std::move(values));
            m_batchBytes.push_back(bytes);
        }
    }

    void openWith(Row first)
    {
        auto [stream, writer] = AsyncStream<Row>::create(RowBuffer);
        m_writer = std::move(writer);
        std::weak_ptr<QuerySink> weak = weak_from_this();
        std::weak_ptr<ActorThread> thread = m_thread;
        // Both run on the consumer's thread: the sink is touched on the connection's only.
        m_writer.setOnDemand([weak, thread] {
            postTo(thread, [weak] {
                if (auto self = weak.lock())
                    self->resume();
            });
        });
        m_writer.setOnStop([weak, thread] {
            postTo(thread, [weak] {
                if (auto self = weak.lock())
                    self->startDrain();
            });
        });
        m_writer.push(std::move(first));
        m_phase = Phase::Streaming;
        // Through its own guard, which looks on this thread whether the statement still runs.
        std::function<void()> cancel = [weak, thread] {
            postTo(thread, [weak] {
                if (auto self = weak.lock())
                    self->m_guard->callerLeft();
            });
        };
        if (!m_opened.resolve(
                QueryStream{m_columns, std::move(stream), {}, std::nullopt, handedEnd(), std::move(cancel)})) {
            // The caller stopped waiting just now.
            m_phase = Phase::Opening;
            callerLeft();
        }
    }

    void resume()
    {
        if (m_phase != Phase::Streaming)
            return;
        m_guard->resume();
        if (auto session = m_session.lock())
            session->resumeReading();
    }

    void startDrain()
    {
        if (m_phase != Phase::Streaming && m_phase != Phase::Opening)
            return;
        if (m_phase == Phase::Streaming
            && (m_cancelOnStop == StopCancels::Always
                || (m_cancelOnStop == StopCancels::OutsideBlock && !m_sentInsideTransactionBlock)))
            m_guard->callerLeft();
        *m_stoppedBeforeEnd = true;
        m_phase = Phase::Draining;
        m_guard->suspend();
        if (auto session = m_session.lock())
            session->resumeReading();
    }

    void withdrawn() override
    {
        // Its guard's statements may be on their way: the caller is told once they have ended.
        if (m_guardOpen) {
            armGuardGrace();
            deliverEnd(std::make_exception_ptr(CancellationError()));
        } else
            GuardedSink::withdrawn();
    }

    Promise<StatementEnd> handedEnd() const { return m_handedEnd.value_or(m_statementEnd); }

    void failWithTimeout() { failWith(std::make_exception_ptr(m_guard->timeoutError())); }

    // Ends the caller's wait or the stream with `error` and reads away the rest.
    void failWith(std::exception_ptr error)
    {
        flush(); // the rows that came before
        if (m_guardOpen && !m_endHeldForGuard) {
            // Told once the guard has closed, where it was meant for.
            m_endHeldForGuard = error;
            m_heldIn = m_phase;
        } else if (m_phase == Phase::Opening) {
            m_opened.reject(error);
        } else {
            m_writer.fail(error);
        }
        startDrain();
    }

    void deliverEnd(std::exception_ptr error)
    {
        if (m_guardOpen) {
            if (!m_endHeldForGuard) {
                m_endHeldForGuard = error;
                m_heldIn = m_phase;
                // After a stop, the closing statements get the whole grace from the read's end.
                if (m_guardGrace.isActive())
                    m_guardGrace.start();
            }
            // It has ended: a stop meanwhile has nothing left to cancel, and what it did is not
            // taken as stopped before its end.
            m_phase = Phase::Done;
            return;
        }
        // The caller stopped waiting for the stream (which a guarded read's stop leaves to this):
        // told as leaveOnStop tells it, with how the statement ended.
        if (m_callerLeft)
            m_opened.reject(std::make_exception_ptr(StatementLeftError(handedEnd())));
        const std::optional<qint64> rowCount = rowCountOf(m_commandTag);
        settleEnd(error, m_commandTag);
        const Phase phase = std::exchange(m_heldIn, std::nullopt).value_or(m_phase);
        if (phase == Phase::Opening) {
            if (error) {
                m_opened.reject(PostgresDatabaseConnection::mapError(error));
            } else {
                auto [stream, writer] = AsyncStream<Row>::create(1);
                writer.finish();
                // Ended: nothing to cancel.
                m_opened.resolve(QueryStream{m_columns, std::move(stream), m_commandTag, rowCount, handedEnd(), {}});
            }
        } else if (phase == Phase::Streaming) {
            if (error)
                m_writer.fail(PostgresDatabaseConnection::mapError(error));
            else
                m_writer.finish();
        }
        m_phase = Phase::Done;
    }

    Promise<QueryStream> m_opened;
    std::weak_ptr<ActorThread> m_thread;
    StopCancels m_cancelOnStop;
    std::optional<qint64> m_cursorFetch;
    std::optional<Promise<StatementEnd>> m_handedEnd;
    const std::shared_ptr<bool> m_stoppedBeforeEnd = std::make_shared<bool>(false);
    const bool m_bulk;
    std::optional<PGBinaryCopyReader> m_copy;
    Phase m_phase = Phase::Opening;
    bool m_described = false;
    QList<QueryColumn> m_columns;
    QString m_commandTag;
    std::vector<quint32> m_types;
    AsyncStreamWriter<Row> m_writer;
    std::vector<Row> m_batch;
    std::vector<qint64> m_batchBytes;
    std::deque<std::pair<Row, qint64>> m_handedOver;
    qint64 m_handedOverBytes = 0;
    QTimer m_handOver;
    QTimer m_guardGrace;
    std::shared_ptr<QuerySink> m_heldSelf;
    std::function<void()> m_onLeftUnplaced;
    // A guarded read's: whether its guard has yet to close, whether it was placed, and its end
    // while the guard is open (a failure of its own first), with the phase it came in.
    bool m_guardOpen = false;
    bool m_placed = false;
    std::optional<std::exception_ptr> m_endHeldForGuard;
    std::optional<Phase> m_heldIn;
    std::optional<PGTextDecoding> m_text;
    QString m_dateStyle;
    QString m_timeZone;
};

// `execute`: counts the rows and discards them.
class ExecuteSink final : public GuardedSink, public std::enable_shared_from_this<ExecuteSink>
{
public:
    ExecuteSink(Promise<qint64> done, std::weak_ptr<PGSession> session, std::function<void()> ended,
                Promise<StatementEnd> statementEnd)
        : GuardedSink(std::move(session), std::move(ended), std::move(statementEnd))
        , m_result(std::move(done))
    {}

    void limit(std::optional<double> seconds, PGStatementGuard::CancelRequest cancel)
    {
        std::weak_ptr<ExecuteSink> weak = weak_from_this();
        guard(seconds, std::move(cancel), [weak](std::exception_ptr error) {
            if (auto self = weak.lock()) {
                auto keep = std::exchange(self->m_heldSelf, nullptr);
                self->deliver(error);
            }
        });
    }

    bool onResult(PGResultPtr result) override
    {
        m_guard->answered();
        if (const char *tag = PQcmdStatus(result.get()); tag && *tag)
            m_commandTag = QString::fromUtf8(tag);
        m_count += PQntuples(result.get());
        return true;
    }

    void onEnd(std::exception_ptr error) override
    {
        countEnd();
        if (m_guard->admitEnd(error))
            deliver(error);
        else
            m_heldSelf = shared_from_this(); // the session lets go of it now; the guard does not
    }

private:
    void deliver(std::exception_ptr error)
    {
        settleEnd(error, m_commandTag);
        if (error)
            m_result.reject(PostgresDatabaseConnection::mapError(error));
        else
            m_result.resolve(m_count);
    }

    Promise<qint64> m_result;
    qint64 m_count = 0;
    QString m_commandTag;
    std::shared_ptr<ExecuteSink> m_heldSelf;
};

// Where a statement's sink is, for the caller's stop request: set on the connection's thread
// when the statement starts, read there when the request arrives (posted after the start).
using SinkSlot = std::shared_ptr<std::weak_ptr<GuardedSink>>;

// Runs on the thread that requests the stop: the caller's wait ends at once, the statement's
// fate is decided on the connection's thread.
template <typename T>
auto leaveOnStop(Promise<T> promise, SinkSlot slot, std::weak_ptr<ActorThread> thread, Promise<StatementEnd> ended)
{
    return [promise, slot, thread, ended]() mutable {
        promise.reject(std::make_exception_ptr(StatementLeftError(ended)));
        postTo(thread, [slot] {
            if (auto sink = slot->lock())
                sink->callerLeft();
        });
    };
}

// As leaveOnStop, but the wait ends when the sink settles the promise (a guarded read's, once its
// guard has closed, with a StatementLeftError); at once only when the connection's thread is gone.
template <typename T>
auto leaveOnStopAwaitingEnd(Promise<T> promise, SinkSlot slot, std::weak_ptr<ActorThread> thread,
                            Promise<StatementEnd> ended)
{
    return [promise, slot, thread, ended]() mutable {
        const std::shared_ptr<ActorThread> actor = thread.lock();
        if (!actor) {
            promise.reject(std::make_exception_ptr(StatementLeftError(ended)));
            return;
        }
        actor->post([slot] {
            if (auto sink = slot->lock())
                sink->callerLeft();
        });
    };
}

// Starts a statement on the connection's thread (`start` gives its sink, which settles the
// statement's end it is given) and waits for its `promise`; a stop request on `token` ends the
// wait at once with a StatementLeftError and leaves the statement to its sink, or, with
// `stopAwaitsEnd`, has the sink end the wait (leaveOnStopAwaitingEnd).
template <typename T>
QCoro::Task<T> startAndAwait(std::shared_ptr<ActorThread> thread, Promise<T> promise, std::stop_token token,
                             std::function<std::shared_ptr<GuardedSink>(Promise<StatementEnd>)> start,
                             bool stopAwaitsEnd = false)
{
    if (token.stop_requested())
        throw CancellationError();
    auto slot = std::make_shared<std::weak_ptr<GuardedSink>>();
    Promise<StatementEnd> ended;
    thread->post([slot, ended, start = std::move(start)]() mutable {
        const std::shared_ptr<GuardedSink> sink = start(ended);
        *slot = sink;
        // Never started: it ran nothing.
        if (!sink)
            ended.reject(std::make_exception_ptr(CancellationError()));
    });
    std::function<void()> onStopped = stopAwaitsEnd
                                          ? std::function<void()>(leaveOnStopAwaitingEnd(promise, slot, thread, ended))
                                          : std::function<void()>(leaveOnStop(promise, slot, thread, ended));
    const std::stop_callback onStop(token, std::move(onStopped));
    co_return co_await promise;
}

} // namespace

PGQuery PostgresDatabaseConnection::makeQuery(const QString &sql, const QList<DBValue> &parameters)
{
    if (sql.contains(QChar(0))) {
        throw DBError(DBError::Stage::Sql,
                      QStringLiteral("the statement contains the character U+0000, which cannot be sent "
                                     "to PostgreSQL"));
    }
    PGQuery query;
    query.sql = sql.toUtf8();
    query.types.reserve(size_t(parameters.size()));
    query.values.reserve(size_t(parameters.size()));
    query.formats.reserve(size_t(parameters.size()));
    const auto bindText = [&](const QString &text, quint32 type, int index) {
        // U+0000 is the only character whose UTF-8 form holds a zero byte.
        QByteArray bytes = text.toUtf8();
        if (bytes.contains('\0')) {
            throw DBError(DBError::Stage::Sql,
                          QStringLiteral("parameter $%1 contains the character U+0000, which a PostgreSQL "
                                         "text value cannot hold")
                              .arg(index));
        }
        query.bind(type, std::move(bytes), PGQuery::Format::Text);
    };
    for (int i = 0; i < parameters.size(); ++i) {
        const DBValue &value = parameters[i];
        const int index = i + 1;
        switch (value.kind()) {
        case DBValue::Kind::Null:
            query.bind(PostgresTypes::Unspecified, std::nullopt, PGQuery::Format::Text);
            break;
        case DBValue::Kind::Bool:
            query.bind(PostgresTypes::Bool, QByteArray(1, value.boolValue() ? 1 : 0), PGQuery::Format::Binary);
            break;
        case DBValue::Kind::Int:
            query.bind(PostgresTypes::Int8, bigEndianBytes<qint64>(value.intValue()), PGQuery::Format::Binary);
            break;
        case DBValue::Kind::Double: {
            quint64 bits;
            const double number = value.doubleValue();
            std::memcpy(&bits, &number, sizeof bits);
            query.bind(PostgresTypes::Float8, bigEndianBytes<quint64>(bits), PGQuery::Format::Binary);
            break;
        }
        case DBValue::Kind::Decimal:
        case DBValue::Kind::String:
        case DBValue::Kind::Date:
        case DBValue::Kind::Json:
            bindText(value.text(), PostgresTypes::Text, index);
            break;
        case DBValue::Kind::Timestamp:
            // Untyped: the server reads it as the type the context needs, timestamp or timestamptz.
            query.bind(PostgresTypes::Unspecified, timestampParameterText(value.timestampValue()),
                       PGQuery::Format::Text);
            break;
        case DBValue::Kind::Uuid:
            query.bind(PostgresTypes::Uuid, value.uuidValue().toRfc4122(), PGQuery::Format::Binary);
            break;
        case DBValue::Kind::Bytes:
            query.bind(PostgresTypes::Bytea, value.bytesValue(), PGQuery::Format::Binary);
            break;
        case DBValue::Kind::Unsupported:
            if (const auto &text = value.unsupportedText())
                bindText(*text, PostgresTypes::Text, index);
            else
                query.bind(PostgresTypes::Unspecified, std::nullopt, PGQuery::Format::Text);
            break;
        }
    }
    return query;
}

std::exception_ptr PostgresDatabaseConnection::mapError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return error;
    } catch (const DBError &) {
        return error;
    } catch (const PGError &failure) {
        const auto &server = failure.serverFields();
        if (server && server->message) {
            std::optional<int> position;
            if (server->position) {
                bool ok = false;
                const int value = server->position->toInt(&ok);
                if (ok)
                    position = value;
            }
            // A FATAL error ends the session (terminated backend, server shutdown): for the
            // caller the connection is lost.
            const bool endsSession = server->severity == QLatin1String("FATAL")
                                     || server->severity == QLatin1String("PANIC");
            return std::make_exception_ptr(DBError(endsSession ? DBError::Stage::Network : DBError::Stage::Sql,
                                                   *server->message, server->sqlState, position));
        }
        return std::make_exception_ptr(DBError(DBError::Stage::Network, failure.diagnostic()));
    } catch (...) {
        return error;
    }
}

QCoro::Task<QueryStream> PostgresDatabaseConnection::query(QString sql, QList<DBValue> parameters, std::stop_token token)
{
    return openQuery(std::move(sql), std::move(parameters), std::move(token), false);
}

QCoro::Task<QueryStream> PostgresDatabaseConnection::queryCancellingOnStop(QString sql, std::stop_token token)
{
    return openQuery(std::move(sql), {}, std::move(token), true);
}

QCoro::Task<DatabaseConnection::CappedQuery> PostgresDatabaseConnection::queryCapped(QString sql, qint64 cap,
                                                                                     std::stop_token token)
{
    Promise<QueryStream> opened;
    auto judgment = std::make_shared<CappedJudgment>();
    QueryStream stream = co_await startAndAwait<QueryStream>(m_thread, opened, std::move(token),
                                                             [self = shared_from_this(), opened, sql = std::move(sql),
                                                              cap, judgment](Promise<StatementEnd> ended) {
                                                                 return std::static_pointer_cast<GuardedSink>(
                                                                     self->startCapped(opened, sql, cap, judgment,
                                                                                       ended));
                                                             });
    co_return CappedQuery{std::move(stream), judgment->hasNoEffects, judgment->cutAtStop};
}

std::shared_ptr<PGStatementSink> PostgresDatabaseConnection::startCapped(Promise<QueryStream> opened,
                                                                         const QString &sql, qint64 cap,
                                                                         std::shared_ptr<CappedJudgment> judgment,
                                                                         Promise<StatementEnd> ended)
{
    try {
        makeQuery(sql, {}); // refuses what could never be sent
    } catch (...) {
        opened.reject(std::current_exception());
        return nullptr;
    }
    statementStarted();
    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    auto sink = std::make_shared<QuerySink>(
        opened, m_session, m_thread, StopCancels::Never, false,
        [weak] {
            if (auto self = weak.lock())
                self->statementEnded();
        },
        ended);
    sink->limit(m_tuning.queryTimeout, cancelRequest());
    std::weak_ptr<QuerySink> weakSink = sink;
    sink->setOnLeftUnplaced(placeCapped({sql, cap, sink,
                                         [weakSink] {
                                             const std::shared_ptr<QuerySink> alive = weakSink.lock();
                                             return alive && !alive->callerHasLeft();
                                         },
                                         [weakSink](bool cancel) {
                                             if (const std::shared_ptr<QuerySink> alive = weakSink.lock())
                                                 alive->setCancelOnStop(cancel);
                                         },
                                         [weakSink](qint64 fetched) {
                                             if (const std::shared_ptr<QuerySink> alive = weakSink.lock())
                                                 alive->readThroughCursor(fetched);
                                         },
                                         std::move(judgment)}));
    return sink;
}

QCoro::Task<QueryStream> PostgresDatabaseConnection::queryInBulk(QString sql, std::stop_token token)
{
    return openQuery(std::move(sql), {}, std::move(token), false, true);
}

QCoro::Task<QueryStream> PostgresDatabaseConnection::openQuery(QString sql, QList<DBValue> parameters,
                                                               std::stop_token token, bool cancelOnStop, bool bulk)
{
    Promise<QueryStream> opened;
    return startAndAwait<QueryStream>(m_thread, opened, std::move(token),
                                      [self = shared_from_this(), opened, sql = std::move(sql),
                                       parameters = std::move(parameters), cancelOnStop,
                                       bulk](Promise<StatementEnd> ended) {
                                          return std::static_pointer_cast<GuardedSink>(
                                              self->startQuery(opened, ended, sql, parameters, cancelOnStop, bulk));
                                      });
}

QCoro::Task<qint64> PostgresDatabaseConnection::execute(QString sql, QList<DBValue> parameters, std::stop_token token)
{
    return runExecute(std::move(sql), std::move(parameters), 0, std::move(token));
}

QCoro::Task<qint64> PostgresDatabaseConnection::runExecute(QString sql, QList<DBValue> parameters, quint64 preparedID,
                                                           std::stop_token token)
{
    Promise<qint64> done;
    return startAndAwait<qint64>(m_thread, done, std::move(token),
                                 [self = shared_from_this(), done, sql = std::move(sql),
                                  parameters = std::move(parameters), preparedID](Promise<StatementEnd> ended) {
                                     return std::static_pointer_cast<GuardedSink>(
                                         self->startExecute(done, ended, sql, parameters, preparedID));
                                 });
}

QCoro::Task<StatementEnd> PostgresDatabaseConnection::executeCounted(QString sql, QList<DBValue> parameters,
                                                                     std::stop_token token)
{
    return runExecuteCounted(std::move(sql), std::move(parameters), 0, std::move(token));
}

QCoro::Task<StatementEnd> PostgresDatabaseConnection::executePreparedCounted(PreparedStatement statement,
                                                                             QList<DBValue> parameters,
                                                                             std::stop_token token)
{
    return runExecuteCounted(statement.sql(), std::move(parameters), statement.id(), std::move(token));
}

QCoro::Task<StatementEnd> PostgresDatabaseConnection::runExecuteCounted(QString sql, QList<DBValue> parameters,
                                                                        quint64 preparedID, std::stop_token token)
{
    Promise<qint64> done;
    // The statement's end, which its sink settles before `done`: set on the connection's thread
    // before the statement is placed, read here once `done` has settled.
    const auto ended = std::make_shared<std::optional<Promise<StatementEnd>>>();
    co_await startAndAwait<qint64>(m_thread, done, std::move(token),
                                   [self = shared_from_this(), done, ended, sql = std::move(sql),
                                    parameters = std::move(parameters), preparedID](Promise<StatementEnd> end) {
                                       *ended = end;
                                       return std::static_pointer_cast<GuardedSink>(
                                           self->startExecute(done, end, sql, parameters, preparedID));
                                   });
    co_return co_await **ended;
}

QCoro::Task<std::optional<TransactionState>> PostgresDatabaseConnection::transactionState()
{
    auto self = shared_from_this();
    Promise<std::optional<TransactionState>> done;
    m_thread->post([self, done] {
        std::weak_ptr<PGSession> session = self->m_session;
        self->m_session->probeTransaction([session, done](std::optional<TransactionState> state) mutable {
            const auto alive = session.lock();
            if (!state && (!alive || alive->isClosed()))
                done.reject(
                    std::make_exception_ptr(DBError(DBError::Stage::Network, QStringLiteral("connection closed"))));
            else
                done.resolve(state);
        });
    });
    co_return co_await done;
}

QCoro::Task<PreparedStatement> PostgresDatabaseConnection::prepare(QString sql)
{
    return runOnActor(*m_thread, [self = shared_from_this(), sql = std::move(sql)]() -> QCoro::Task<PreparedStatement> {
        makeQuery(sql, {}); // refuses what could never be sent
        const quint64 id = ++self->m_lastPreparedID;
        self->m_prepared.emplace(id, std::vector<std::pair<std::vector<quint32>, QByteArray>>());
        co_return PreparedStatement(sql, id);
    });
}

QCoro::Task<qint64> PostgresDatabaseConnection::executePrepared(PreparedStatement statement, QList<DBValue> parameters,
                                                                std::stop_token token)
{
    return runExecute(statement.sql(), std::move(parameters), statement.id(), std::move(token));
}

QCoro::Task<void> PostgresDatabaseConnection::deallocate(PreparedStatement statement)
{
    return runOnActor(*m_thread, [self = shared_from_this(), id = statement.id()]() -> QCoro::Task<void> {
        const auto found = self->m_prepared.find(id);
        if (found == self->m_prepared.end())
            co_return;
        for (auto &variant : found->second)
            self->m_session->deallocate(std::move(variant.second));
        self->m_prepared.erase(found);
    });
}

QByteArray PostgresDatabaseConnection::preparedName(quint64 id, const std::vector<quint32> &types)
{
    // A few sets of types cover a statement run with values of steady kinds; past that (NULLs
    // in ever other places, say) each parse would be used too seldom to be worth keeping.
    constexpr std::size_t MaxVariants = 8;
    const auto found = m_prepared.find(id);
    if (found == m_prepared.end())
        return {};
    auto &variants = found->second;
    for (const auto &[variantTypes, name] : variants) {
        if (variantTypes == types)
            return name;
    }
    if (variants.size() >= MaxVariants)
        return {};
    QByteArray name = "pelidor_" + QByteArray::number(id) + '_' + QByteArray::number(qulonglong(variants.size()));
    variants.emplace_back(types, name);
    return name;
}

std::shared_ptr<PGStatementSink> PostgresDatabaseConnection::startQuery(Promise<QueryStream> opened,
                                                                        Promise<StatementEnd> ended, const QString &sql,
                                                                        const QList<DBValue> &parameters,
                                                                        bool cancelOnStop, bool bulk,
                                                                        std::optional<PGGuardedReads::Access> guarded)
{
    PGQuery bound;
    try {
        bound = makeQuery(sql, parameters);
    } catch (...) {
        opened.reject(std::current_exception());
        return nullptr;
    }
    statementStarted();
    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    // A statement run again under a savepoint of its own is cancelled at a stop in a block too:
    // the savepoint is rolled back to then.
    const StopCancels stopCancels = guarded == PGGuardedReads::Access::KeptOnSuccess ? StopCancels::Always
                                    : cancelOnStop                                   ? StopCancels::OutsideBlock
                                                                                     : StopCancels::Never;
    // Such a statement's end is told once the savepoint's fate is settled too: a stop before its
    // end has the savepoint rolled back to, even when it ended well.
    std::optional<GuardedEnd> relayed;
    if (guarded == PGGuardedReads::Access::KeptOnSuccess)
        relayed = GuardedEnd{Promise<StatementEnd>(), ended, nullptr};
    auto sink = std::make_shared<QuerySink>(
        opened, m_session, m_thread, stopCancels, bulk,
        [weak] {
            if (auto self = weak.lock())
                self->statementEnded();
        },
        relayed ? relayed->statement : ended);
    sink->limit(m_tuning.queryTimeout, cancelRequest());
    if (!guarded) {
        m_session->enqueue(std::move(bound), sink, PGSession::Mode::RowsDescribedFirst);
        return sink;
    }
    sink->guardRead();
    if (relayed) {
        sink->handOutEnd(ended);
        relayed->stopped = sink->stoppedBeforeEnd();
    }
    std::weak_ptr<QuerySink> weakSink = sink;
    placeGuarded(
        shared_from_this(), std::move(bound), sink, *guarded,
        [weakSink] {
            const std::shared_ptr<QuerySink> alive = weakSink.lock();
            return alive && alive->placeUnderGuard();
        },
        [sink] { sink->guardClosed(); }, std::move(relayed));
    return sink;
}

QCoro::Task<QueryStream> PostgresDatabaseConnection::queryReadOnly(QString sql, QList<DBValue> parameters,
                                                                   std::stop_token token)
{
    Promise<QueryStream> opened;
    return startAndAwait<QueryStream>(
        m_thread, opened, std::move(token),
        [self = shared_from_this(), opened, sql = std::move(sql),
         parameters = std::move(parameters)](Promise<StatementEnd> ended) {
            return std::static_pointer_cast<GuardedSink>(
                self->startQuery(opened, ended, sql, parameters, false, false, PGGuardedReads::Access::ReadOnly));
        },
        true);
}

QCoro::Task<QueryStream> PostgresDatabaseConnection::queryGuardingBlock(QString sql, std::stop_token token)
{
    Promise<QueryStream> opened;
    return startAndAwait<QueryStream>(
        m_thread, opened, std::move(token),
        [self = shared_from_this(), opened, sql = std::move(sql)](Promise<StatementEnd> ended) {
            return std::static_pointer_cast<GuardedSink>(
                self->startQuery(opened, ended, sql, {}, false, false, PGGuardedReads::Access::KeptOnSuccess));
        },
        true);
}

QCoro::Task<void> PostgresDatabaseConnection::placeGuarded(std::shared_ptr<PostgresDatabaseConnection> self,
                                                           PGQuery query, std::shared_ptr<PGStatementSink> sink,
                                                           PGGuardedReads::Access access, std::function<bool()> wanted,
                                                           std::function<void()> closed,
                                                           std::optional<GuardedEnd> relayed)
{
    std::optional<TransactionState> state;
    std::exception_ptr closing;
    co_await placeGuardedRead(self, std::move(query), std::move(sink), access, std::move(wanted),
                              relayed ? relayed->stopped : nullptr, state, closing);
    // The guard's statements have all ended (none were sent, or the sink was failed for it): the
    // read's end may reach its caller, and the statement's end is settled from here on.
    closed();
    if (!relayed)
        co_return;
    try {
        StatementEnd end = co_await relayed->statement;
        const bool undone = state == TransactionState::Active && *relayed->stopped;
        if (undone && closing)
            relayed->handedOut.reject(mapError(closing));
        else
            relayed->handedOut.resolve(StatementEnd{end.commandTag, end.rowCount, undone});
    } catch (...) {
        relayed->handedOut.reject(std::current_exception());
    }
}

QCoro::Task<void> PostgresDatabaseConnection::placeGuardedRead(
    std::shared_ptr<PostgresDatabaseConnection> self, PGQuery query, std::shared_ptr<PGStatementSink> sink,
    PGGuardedReads::Access access, std::function<bool()> wanted, std::shared_ptr<const bool> stopped,
    std::optional<TransactionState> &state, std::exception_ptr &closing)
{
    // Read-only reads again, and statements run again at the user's word: the bases of their
    // savepoints' names (PGGuardedReads makes each group's its own).
    const QByteArray savepoint = access == PGGuardedReads::Access::ReadOnly ? QByteArrayLiteral("_pelidor_reread")
                                                                            : QByteArrayLiteral("_pelidor_rerun");
    std::vector<PGGuardedReads::Read> reads;
    std::function<bool()> undo;
    if (stopped)
        undo = [stopped] { return *stopped; };
    reads.push_back({std::move(query), sink, PGSession::Mode::RowsDescribedFirst, std::move(wanted), std::move(undo)});
    const PGGuardedReads::Placed placed = co_await PGGuardedReads::place(self->m_session, std::move(reads), access,
                                                                         savepoint, self->m_tuning.queryTimeout);
    state = placed.state;
    if (!placed.sent()) {
        // Nothing was sent: in a failed block the server would refuse it, and a session whose
        // state is not known may be in a block.
        const bool closed = self->m_session->isClosed();
        sink->onEnd(std::make_exception_ptr(
            placed.state ? DBError(DBError::Stage::Sql,
                                   QStringLiteral("current transaction is aborted, commands ignored until end of "
                                                  "transaction block"),
                                   QStringLiteral("25P02"))
                         : DBError(closed ? DBError::Stage::Network : DBError::Stage::Sql,
                                   closed ? QStringLiteral("connection closed")
                                          : QStringLiteral("the session's transaction state is not known"))));
        co_return;
    }
    // The closing statements are awaited even when an opening one failed: they were sent all the
    // same, and the read's end waits for them. `closing` keeps the first failure.
    for (const Promise<void> &ended : {placed.opened, placed.closed}) {
        try {
            co_await ended;
        } catch (...) {
            if (!closing)
                closing = std::current_exception();
            qCWarning(lcPostgres).noquote() << QStringLiteral("a statement run again left its guard unsure: ")
                                                   + diagnosticText(std::current_exception());
        }
    }
}

std::shared_ptr<PGStatementSink> PostgresDatabaseConnection::startExecute(Promise<qint64> done,
                                                                          Promise<StatementEnd> ended,
                                                                          const QString &sql,
                                                                          const QList<DBValue> &parameters,
                                                                          quint64 preparedID)
{
    PGQuery bound;
    try {
        bound = makeQuery(sql, parameters);
    } catch (...) {
        done.reject(std::current_exception());
        return nullptr;
    }
    if (preparedID != 0)
        bound.preparedName = preparedName(preparedID, bound.types);
    statementStarted();
    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    auto sink = std::make_shared<ExecuteSink>(
        done, m_session,
        [weak] {
            if (auto self = weak.lock())
                self->statementEnded();
        },
        ended);
    sink->limit(m_tuning.queryTimeout, cancelRequest());
    // One row at a time: a long RETURNING result is counted without being held. Its cells are
    // never read, so the text format, which every type has, does.
    m_session->enqueue(std::move(bound), sink, PGSession::Mode::RowsText,
                       preparedID != 0 ? PGSession::Pipelining::Allowed : PGSession::Pipelining::Off);
    return sink;
}

void PostgresDatabaseConnection::statementStarted()
{
    m_lastActivity = Clock::now();
    ++m_activeStreams;
    // Anything run now may change what a plan kept for a trace says.
    m_checkedPlan.reset();
}

quint64 PostgresDatabaseConnection::roundTrips() const
{
    return m_session->roundTrips();
}

void PostgresDatabaseConnection::statementEnded()
{
    --m_activeStreams;
    m_lastActivity = Clock::now();
}

PGStatementGuard::CancelRequest PostgresDatabaseConnection::cancelRequest()
{
    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    return [weak](std::stop_token abandon, std::function<void()> done) {
        auto self = weak.lock();
        if (!self) {
            done();
            return;
        }
        cancelThen(std::move(self), std::move(abandon), std::move(done));
    };
}

QCoro::Task<void> PostgresDatabaseConnection::cancelThen(std::shared_ptr<PostgresDatabaseConnection> connection,
                                                         std::stop_token abandon, std::function<void()> done)
{
    // The statement may be sent right behind a savepoint's own (a read under a guard): the
    // request reaches it only once that one has ended. Its guard holds the sending meanwhile.
    co_await untilUnshielded(connection->m_session);
    co_await connection->cancelOnActor(std::move(abandon));
    done();
}

QCoro::Task<void> PostgresDatabaseConnection::untilUnshielded(std::shared_ptr<PGSession> session)
{
    // Looked at again on resuming, since one may have been sent since.
    while (session->shieldedStatementSent()) {
        Promise<void> unshielded;
        session->whenNoShieldedStatementSent([unshielded]() mutable { unshielded.resolve(); });
        co_await unshielded;
    }
}

QCoro::Task<void> PostgresDatabaseConnection::cancelRunningQuery()
{
    return runOnActor(*m_thread, [self = shared_from_this()]() -> QCoro::Task<void> {
        const std::shared_ptr<PGSession> session = self->m_session;
        // A shielded statement (a savepoint's own) is never cancelled: the request waits until
        // none is on its way.
        co_await untilUnshielded(session);
        // A server that does not answer holds this up no longer than a connect would.
        const DeadlineStop limit({}, connectTimeLimit(self->m_tuning));
        // Nothing further is sent while the request is on its way: it can only reach the
        // statement running now, never the next one.
        session->holdSending();
        co_await self->cancelOnActor(limit.token());
        session->releaseSending();
    });
}

QCoro::Task<void> PostgresDatabaseConnection::cancelOnActor(std::stop_token abandon)
{
    if (!m_backendPID || m_isClosing)
        co_return;
    const qint32 backendPID = *m_backendPID;
    // Counted until everything below is gone, the cancel session included.
    struct InFlight {
        PostgresDatabaseConnection *connection;
        explicit InFlight(PostgresDatabaseConnection *c) : connection(c) { ++connection->m_cancelsInFlight; }
        ~InFlight()
        {
            if (--connection->m_cancelsInFlight == 0) {
                for (Promise<void> &waiter : std::exchange(connection->m_cancelsEnded, {}))
                    waiter.resolve();
            }
        }
    };
    const InFlight inFlight(this);
    std::stop_source stop;
    const std::stop_callback onAbandon(std::move(abandon), [stop]() mutable { stop.request_stop(); });
    const std::stop_callback onClose(m_closing.get_token(), [stop]() mutable { stop.request_stop(); });
    std::shared_ptr<PGSession> session;
    try {
        session = co_await makePGConnection(m_config, m_secrets, m_endpointHost, m_endpointPort, stop.get_token());
    } catch (const CancellationError &) {
        co_return;
    } catch (...) {
        qCWarning(lcPostgres).noquote() << QStringLiteral("cancel request failed: ")
                                               + diagnosticText(std::current_exception());
        co_return;
    }
    PGQuery cancel;
    cancel.sql = QByteArrayLiteral("SELECT pg_catalog.pg_cancel_backend($1)");
    cancel.bind(PostgresTypes::Int4, bigEndianBytes<qint32>(backendPID), PGQuery::Format::Binary);
    {
        std::weak_ptr<PGSession> weak = session;
        std::weak_ptr<ActorThread> thread = m_thread;
        const std::stop_callback onStop(stop.get_token(), [weak, thread] {
            postTo(thread, [weak] {
                if (auto cancelSession = weak.lock())
                    cancelSession->close();
            });
        });
        try {
            co_await runInternal(session, std::move(cancel));
        } catch (...) {
            // The request's own outcome does not matter: the statement reports what happened.
        }
    }
    session->close();
}

QCoro::Task<PGResultPtr> PostgresDatabaseConnection::runInternal(std::shared_ptr<PGSession> session, PGQuery query,
                                                                 PGSession::Pipelining pipelining)
{
    Promise<PGResultPtr> done;
    session->enqueue(std::move(query), std::make_shared<PGWholeResultSink>(done), PGSession::Mode::WholeBinary,
                     pipelining);
    co_return co_await done;
}

} // namespace pelidor
