#pragma once

#include "core/models/TLSMode.h"
#include "core/models/TransactionState.h"
#include "core/postgres/PGQuery.h"
#include "core/postgres/PGStatementSink.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

struct pg_conn;
class QSocketNotifier;

namespace pelidor {

// One PostgreSQL session over a nonblocking libpq connection, driven by socket notifiers on the
// thread that opened it; it must be used and destroyed on that thread only.
//
// Statements run one after another in the order they were enqueued, each in the result format
// its Mode gives. A statement's sink may stop the reading (back-pressure); the session then
// leaves the socket alone until told to resume, so the server's sending stalls in the network
// buffers instead of in our memory.
class PGSession : public std::enable_shared_from_this<PGSession>
{
public:
    struct Options {
        QString host;
        qint64 port = 0;
        QString user;
        std::optional<QString> password;
        QString database;
        TLSMode tlsMode = TLSMode::Disable;
    };

    // Connects without blocking the calling thread, on which the session then lives. Fails with
    // a PGError, or with CancellationError once `abandon` is triggered (the attempt's connection
    // is closed then).
    static QCoro::Task<std::shared_ptr<PGSession>> open(Options options, std::stop_token abandon = {});

    ~PGSession();
    PGSession(const PGSession &) = delete;
    PGSession &operator=(const PGSession &) = delete;

    // How a statement runs: its rows in the binary format, as the whole result (internal
    // statements); rows one at a time in the text or the binary format; described first (one more
    // round trip, pipelined: parse and describe), when the sink picks the format from its
    // columns, then rows one at a time; or only described: parsed as the unnamed statement and
    // described, never run (the sink gets the parse's result, then one without rows that carries
    // the statement's columns; a later statement sent without a name takes the unnamed one's
    // place).
    enum class Mode { WholeBinary, RowsText, RowsBinary, RowsDescribedFirst, DescribeOnly };
    // Whether a statement may go to the server while the statement before it still runs, when
    // that one may too (pipeline mode, each statement with a sync of its own, so that each
    // keeps its own outcome): the server then starts it as soon as the one before ends, without
    // a round trip in between. Not for statements described first, nor for a named statement
    // the session has yet to prepare. A cancel request for one of them can reach those sent
    // after it.
    enum class Pipelining { Off, Allowed };
    // Whether a cancel request may reach a statement. A shielded one must not fail halfway (the
    // savepoint statements around a statement that must leave the transaction as it was): a
    // cancel request waits while one is on its way (shieldedStatementSent()), and one is sent
    // ahead only behind another shielded one, so that the statements before it stay cancellable.
    enum class Shielding { None, Shielded };
    // Whether a pipelined statement goes to the server with a sync of its own, or in one piece
    // with the statement enqueued right after it (no sync between them): the server then skips the
    // rest of the piece once one of its statements fails, and the sinks of those skipped end with
    // PGError::skipped(). Statements of one piece are enqueued together (within one
    // probeTransaction callback, in order) and all can be pipelined; they are sent together.
    enum class Segment { Own, WithNext };

    // Queues a statement. On a closed session the sink ends at once with a PGError.
    void enqueue(PGQuery query, std::shared_ptr<PGStatementSink> sink, Mode mode,
                 Pipelining pipelining = Pipelining::Off, Shielding shielding = Shielding::None,
                 Segment segment = Segment::Own);
    // Queues a statement ahead of every statement queued, unpipelined (and without putting the
    // kept settings back before it): for a statement that must come before anything else, such
    // as one that puts the session's own savepoint back after a cancel request reached it.
    void enqueueFirst(PGQuery query, std::shared_ptr<PGStatementSink> sink, Mode mode, Shielding shielding);
    // Drops the prepared statement `name` once the statements queued before have run; in a
    // failed transaction, which refuses it, once the transaction has ended. Nothing when the
    // session has not prepared it.
    void deallocate(QByteArray name);
    // Calls `done` once the statements queued before have ended and nothing holds the sending,
    // with the transaction status the server reported then; with none when the session closed
    // first or the status is no settled one. Sends nothing. Statements that `done` enqueues
    // while it runs take its place in the queue, ahead of any queued after it: chosen by that
    // status, they run in it, with nothing of others between them (a probe such a callback asks
    // for goes there too, behind them).
    void probeTransaction(std::function<void(std::optional<TransactionState>)> done);
    // Takes back a statement not yet sent; false when it was sent already (or is unknown). Its
    // sink hears nothing more.
    bool withdraw(const PGStatementSink *sink);
    // Continues reading after a sink stopped it.
    void resumeReading();
    // While held (counted), nothing further is sent: a cancel request on its way can then only
    // reach the statement it was meant for, never the next one.
    void holdSending();
    void releaseSending();
    // Whether the last statement sent went out inside a transaction block (open or failed).
    bool sentInsideTransactionBlock() const { return m_sentInsideTransactionBlock; }
    // Whether a shielded statement has gone to the server and not ended (sent ahead included).
    bool shieldedStatementSent() const;
    // Calls `done` once no shielded statement is sent and not ended (at once when none is, and
    // when the session closes). A statement queued meanwhile may be sent before the caller
    // resumes: the caller looks again.
    void whenNoShieldedStatementSent(std::function<void()> done);
    // Whether a statement has gone to the server and not ended (sent ahead included).
    bool statementSent() const { return m_running.has_value() || !m_sentAhead.empty(); }
    // Calls `done` once no statement is sent and not ended (at once when none is, and when the
    // session closes).
    void whenNothingSent(std::function<void()> done);

    // Before each statement, when the server reports standard_conforming_strings off, turns it
    // back on: for sessions whose statements hold quoted literals built for it being on (a
    // backslash in them would otherwise escape the quote). Off by default.
    void setKeepsStandardStrings(bool keeps) { m_keepsStandardStrings = keeps; }
    // The session reaches its server through a part of this program that can end the connection
    // itself (an SSH tunnel's forward): `ended` tells, when the connection breaks, whether that
    // part has ended, and the break then came from it, not from the server (endedByServer).
    void setWayEnded(std::function<bool()> ended) { m_wayEnded = std::move(ended); }
    // Every session also keeps client_encoding at UTF8, DateStyle's output at ISO and
    // IntervalStyle at postgres: before each statement it puts back what the server reports
    // otherwise (a database's default, or what a statement changed). Texts are then read as they
    // were sent, the texts of dates, intervals, arrays and composites read the same in any other
    // session, and values copied or exported from them load back as they were. The server does
    // not report extra_float_digits: after a statement that may have changed it (tagged SET,
    // RESET, DISCARD, DO or CALL, or naming set_config), and after recheckFloatDigits(), the
    // session reads it before the next statement and puts it back to 3 when it does not print
    // floats exactly.
    void recheckFloatDigits() { m_floatDigitsUnsure = true; }
    // A kept setting put back, with the value the session found it at.
    struct PutBack {
        QString name; // as the server spells it
        QString found;
        friend bool operator==(const PutBack &, const PutBack &) = default;
    };
    // Calls `done` once the statements queued before have ended, with the kept settings put back
    // since the last call (or takePutBacks()); what is away from its form then is put back
    // first. When the session closes first, with what was put back until then.
    void probePutBacks(std::function<void(QList<PutBack>)> done);
    // The kept settings put back since the last call (or probePutBacks()).
    QList<PutBack> takePutBacks();
    // The server's version as libpq reports it (150004 for 15.4); 0 once closed.
    int serverVersion() const;
    // How many times the session has sent something while nothing it had sent was still to be
    // answered: the round trips its statements cost over the network. Readable from any thread.
    quint64 roundTrips() const { return m_roundTrips.load(); }

    // Whether the server has closed its end (or the connection broke), looked at without reading:
    // a session whose reading is stopped would otherwise notice only when it reads again.
    bool peerHasHungUp() const;
    // The value of a setting the server reports on every change (such as
    // standard_conforming_strings), as last reported.
    std::optional<QString> reportedSetting(const char *name) const;

    // Runs once, from the event loop, when the session's channel closes for any reason (also
    // through close()); right away when it is closed already. Not after destruction.
    void setOnClosed(std::function<void()> callback);
    // Ends the session; statements not yet ended fail with a PGError.
    void close();
    // Ends the session as failed: statements not yet ended fail with a PGError carrying
    // `diagnostic`, and the closed callback runs.
    void abort(const QString &diagnostic);
    bool isClosed() const { return m_closed; }
    // Whether the session ended because its server's side did: the connection broke or the
    // server closed it (a backend terminated, the server shut down), as libpq or the socket
    // showed when it ended. False while it is open, and when this program ended a session whose
    // server side was still there (close(), abort() of one that did not answer in time, the end of
    // the way to the server: setWayEnded): the server then ends its backend only once it sees the
    // connection gone. Readable from any thread.
    bool endedByServer() const { return m_endedByServer.load(); }

private:
    // Where a statement described first stands.
    enum class Stage { Preparing, Describing, Asking, Running };
    struct Running {
        std::shared_ptr<PGStatementSink> sink;
        std::exception_ptr error;
        bool copyOut = false;
        bool copyToSink = false; // the COPY data goes to the sink (Plan::copy), else it is read away
        Stage stage = Stage::Running;
        PGQuery query; // while it still has to be sent
        PGResultPtr description;
        int describeResults = 0;
        PGQuery::Format format = PGQuery::Format::Binary;
        bool singleRow = false;
        bool pipelined = false; // sent in pipeline mode, with a sync of its own behind it
        bool joinsNext = false; // pipelined in one piece with the next statement: no sync behind it
        int queriesLeft = 1;    // libpq queries of the statement still to end (a description: two)
        bool shielded = false;
        bool ownSetting = false;     // one of the settings the session itself fixes
        bool namesSetConfig = false; // may change extra_float_digits whatever its tag
        QByteArray answer;
    };
    struct Pending {
        PGQuery query;
        std::shared_ptr<PGStatementSink> sink;
        Mode mode = Mode::WholeBinary;
        bool settingsChecked = false; // the fixed settings were put back before it, if needed
        bool deallocation = false;    // DEALLOCATE of query.preparedName
        Pipelining pipelining = Pipelining::Off;
        Shielding shielding = Shielding::None;
        Segment segment = Segment::Own;
        // Not a statement: a probeTransaction() waiting for its turn.
        std::function<void(std::optional<TransactionState>)> transactionProbe = {};
        // Not a statement: a probePutBacks() waiting for its turn.
        std::function<void(QList<PutBack>)> putBackProbe = {};
    };
    // A statement that puts a kept setting back.
    struct Restore {
        QByteArray sql;
        QString name{}; // the setting it puts back; empty for one that is not told
        QString found{};
        bool checksFloatDigits = false; // reads extra_float_digits first, puts it back only if need be
    };

    // A DEALLOCATE of the prepared statement `name`, queued like any statement.
    static Pending deallocationOf(QByteArray name);
    // The format the rows of a statement run in `mode` come in.
    static PGQuery::Format resultFormat(Mode mode)
    {
        return mode == Mode::RowsText ? PGQuery::Format::Text : PGQuery::Format::Binary;
    }
    // Whether a statement run in `mode` reads its rows one at a time.
    static bool singleRow(Mode mode) { return mode == Mode::RowsText || mode == Mode::RowsBinary; }

    explicit PGSession(pg_conn *connection);

    void startNext();
    // The status libpq holds now, as the server last reported it.
    std::optional<TransactionState> transactionState() const;
    // Takes the next statement off the queue; false when there is none to send now.
    bool takeNext(Pending &next);
    // Sends the statement (with its parameters) as a whole, or, given a name ("" for the unnamed
    // statement), as the prepared statement of that name; false when libpq refused (the error is
    // in the connection).
    bool send(const PGQuery &query, PGQuery::Format format, const char *preparedName);
    bool processPreparing();
    // Whether the statement can go to the server in pipeline mode now.
    bool canPipeline(const Pending &statement) const;
    // Sends the statements queued behind the running one that can be pipelined, up to a few.
    void sendAhead();
    // Sends a statement in pipeline mode (already entered), with its sync unless it goes in one
    // piece with the next; false when libpq refused.
    bool sendPipelined(const Pending &statement);
    // Sends the rest of the piece whose statement was just sent (to the running one or ahead):
    // the statements that follow it in the queue, up to the one with a sync of its own.
    bool sendRestOfPiece();
    // Reads the sync behind a pipelined statement that ended; then the one sent after it is the
    // running one, or the session leaves pipeline mode. False while the sync has not arrived.
    bool readSync();
    // The statement sent first after the one that ended becomes the running one.
    void runSentAhead();
    // Reads one sync of the pipeline; false while it has not arrived, or (the session failed)
    // when something else came in its place.
    bool takeSync();
    bool processDescribing();
    bool processAsking();
    // The statement ends with what is in m_running->error, or with this error.
    void endRunning(std::exception_ptr error);
    // Runs the whenNoShieldedStatementSent() callbacks once no shielded statement is sent, and
    // the whenNothingSent() ones once no statement is.
    void notifyUnshielded();
    void process();
    void processAvailable();
    void flush();
    void onReadable();
    void onWritable();
    void fail(const QString &diagnostic);
    void finishAll(std::exception_ptr error);
    void notifyClosed();

    pg_conn *m_connection = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::optional<Running> m_running;
    std::deque<Pending> m_pending;
    // While a transaction probe's callback runs: where the statements it enqueues go, to be put
    // at the front of the queue once it returns.
    std::deque<Pending> *m_placing = nullptr;
    std::deque<Pending> m_sentAhead;     // pipelined statements sent behind the running one, oldest first
    bool m_syncDue = false;              // a pipelined statement ended; its sync is still to be read
    bool m_nextOfPieceDue = false;       // a statement of a piece ended; the next of the piece follows
    bool m_leadingSync = false;          // a sync sent ahead of the running statement is still to be read
    QSet<QByteArray> m_prepared;         // the names prepared on the server
    QList<QByteArray> m_deallocateLater; // refused by a failed transaction so far
    std::vector<std::function<void()>> m_unshieldedWaiters;
    std::vector<std::function<void()>> m_nothingSentWaiters;
    std::function<void()> m_onClosed;
    bool m_closed = false;
    bool m_closeNotified = false;
    bool m_paused = false;
    int m_sendingHeld = 0;
    bool m_keepsStandardStrings = false;
    std::function<bool()> m_wayEnded;
    bool m_floatDigitsUnsure = false; // a statement may have changed extra_float_digits
    QList<PutBack> m_putBacks;
    QList<Restore> settingsToRestore() const;
    // Queues the statements of settingsToRestore() in front of the rest; false when there are none.
    bool queueRestores();
    void notePutBack(const QString &name, const QString &found);
    bool m_sentInsideTransactionBlock = false;
    bool m_processing = false;
    bool m_processAgain = false;
    std::atomic<quint64> m_roundTrips = 0;
    std::atomic<bool> m_endedByServer = false;
};

} // namespace pelidor
