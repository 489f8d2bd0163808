#pragma once

#include "core/models/DBError.h"

#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace pelidor {

class PGSession;

// The client-side limits of one statement on a PGSession, on the session's thread: its
// time-out, and its caller giving up on it. Either one asks the server to cancel the statement.
// While that request is on its way the session sends nothing further, so it can only reach this
// statement. If the statement has not ended `cancelGrace` after the request began (the server
// does not answer, or the request itself cannot get through), the session is ended: no caller
// waits on a server that does not answer.
//
// The time-out starts when the statement is sent, never while it waits in the queue. It bounds
// each wait for progress (a statement whose rows are read: every row restarts it) or the
// statement as a whole, and does not run while nobody waits on the server (suspend()).
class PGStatementGuard : public std::enable_shared_from_this<PGStatementGuard>
{
public:
    // Sends the cancel request and calls `done` when that is over; a stop request on the token
    // abandons the attempt.
    using CancelRequest = std::function<void(std::stop_token, std::function<void()> done)>;

    static constexpr std::chrono::seconds cancelGrace{5};

    // `onHeldEnd` delivers an end that admitEnd() held back, once the cancel request is over.
    PGStatementGuard(std::weak_ptr<PGSession> session, std::optional<double> timeoutSeconds, CancelRequest cancel,
                     std::function<void(std::exception_ptr)> onHeldEnd);
    ~PGStatementGuard();

    // The statement has gone to the server.
    void sent();
    // A row the caller waits for arrived: that wait ended in time, even when a cancel request is
    // already on its way.
    void progressed();
    // The server sent something (a row nobody waits for included): it is alive.
    void answered();
    // Nobody waits on the server (the consumer is full, or the rest is being discarded).
    void suspend();
    void resume();
    // The caller stopped waiting on a statement that was sent: cancel it on the server. Whether
    // a cancel request for the statement is on its way now (none for one not sent yet, or ended).
    bool callerLeft();
    // The statement's end has come (admitEnd).
    bool hasEnded() const { return m_ended; }

    // The time-out ran out and the cancel request is over: the statement's outcome is the
    // time-out error.
    bool expired() const { return m_phase == Phase::Expired; }
    DBError timeoutError() const;

    // The statement's end. Returns whether it may be delivered now; `error` becomes the time-out
    // error when the statement timed out. An end that comes while a cancel request is on its way
    // is held back (the caller never sees the end before the cancel's own session has closed).
    bool admitEnd(std::exception_ptr &error);

private:
    enum class Phase { Waiting, Cancelling, Expired };

    double elapsed() const;
    void arm();
    void onTimer();
    void startCancel(bool timedOut);
    void cancelDone(quint64 generation);
    void onGrace();

    // The monotonic clock at the kernel's tick (a few milliseconds): read for every row, and
    // about ten times cheaper than the precise one.
    struct Clock {
        using duration = std::chrono::nanoseconds;
        using time_point = std::chrono::time_point<Clock, duration>;
        static time_point now();
    };
    std::weak_ptr<PGSession> m_session;
    const std::optional<double> m_seconds;
    const CancelRequest m_cancel;
    const std::function<void(std::exception_ptr)> m_onHeldEnd;
    QTimer m_waitTimer;
    QTimer m_graceTimer;
    std::stop_source m_cancelStop;
    Clock::time_point m_lastProgress = Clock::now();
    Phase m_phase = Phase::Waiting;
    quint64 m_generation = 0;
    bool m_sent = false;
    bool m_suspended = false;
    bool m_ended = false;
    bool m_timedOut = false;
    bool m_cancelInFlight = false;
    std::optional<std::exception_ptr> m_heldEnd;
};

} // namespace pelidor
