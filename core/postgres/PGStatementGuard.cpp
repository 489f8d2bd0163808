#include "core/postgres/PGStatementGuard.h"

#include "core/postgres/PGSession.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace pelidor {

namespace {

int milliseconds(double seconds)
{
    return int(std::min(std::ceil(std::max(seconds, 0.0) * 1000.0), double(std::numeric_limits<int>::max())));
}

} // namespace

PGStatementGuard::Clock::time_point PGStatementGuard::Clock::now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

PGStatementGuard::PGStatementGuard(std::weak_ptr<PGSession> session, std::optional<double> timeoutSeconds,
                                   CancelRequest cancel, std::function<void(std::exception_ptr)> onHeldEnd)
    : m_session(std::move(session))
    , m_seconds(timeoutSeconds && *timeoutSeconds > 0 ? timeoutSeconds : std::nullopt)
    , m_cancel(std::move(cancel))
    , m_onHeldEnd(std::move(onHeldEnd))
{
    m_waitTimer.setSingleShot(true);
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_waitTimer, &QTimer::timeout, &m_waitTimer, [this] { onTimer(); });
    m_graceTimer.setSingleShot(true);
    QObject::connect(&m_graceTimer, &QTimer::timeout, &m_graceTimer, [this] { onGrace(); });
}

PGStatementGuard::~PGStatementGuard()
{
    // A cancel request still on its way no longer holds anything up.
    m_cancelStop.request_stop();
    if (m_cancelInFlight) {
        if (auto session = m_session.lock())
            session->releaseSending();
    }
}

void PGStatementGuard::sent()
{
    m_sent = true;
    m_lastProgress = Clock::now();
    arm();
}

void PGStatementGuard::progressed()
{
    if (m_phase == Phase::Cancelling && m_timedOut) {
        // The wait ended in time after all; a request already on its way may still end the
        // statement, with the server's own cancellation error.
        m_phase = Phase::Waiting;
        m_timedOut = false;
        ++m_generation;
        m_graceTimer.stop();
    }
    answered();
    m_lastProgress = Clock::now();
    if (!m_waitTimer.isActive())
        arm();
}

void PGStatementGuard::answered()
{
    // A server that is still sending gets the whole grace again.
    if (m_graceTimer.isActive())
        m_graceTimer.start();
}

void PGStatementGuard::suspend()
{
    m_suspended = true;
    m_waitTimer.stop();
}

void PGStatementGuard::resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    m_lastProgress = Clock::now();
    arm();
}

bool PGStatementGuard::callerLeft()
{
    if (!m_sent || m_ended)
        return false;
    startCancel(false);
    return true;
}

DBError PGStatementGuard::timeoutError() const
{
    return DBError(DBError::Stage::Sql, QStringLiteral("statement timed out after %1 s (client-side limit)")
                                            .arg(qint64(std::trunc(m_seconds.value_or(0)))));
}

double PGStatementGuard::elapsed() const
{
    return std::chrono::duration<double>(Clock::now() - m_lastProgress).count();
}

void PGStatementGuard::arm()
{
    if (!m_seconds || !m_sent || m_suspended || m_ended || m_phase != Phase::Waiting)
        return;
    m_waitTimer.start(milliseconds(*m_seconds - elapsed()));
}

void PGStatementGuard::onTimer()
{
    if (m_suspended || m_ended || m_phase != Phase::Waiting)
        return;
    if (elapsed() < *m_seconds) {
        arm();
        return;
    }
    startCancel(true);
}

void PGStatementGuard::startCancel(bool timedOut)
{
    m_timedOut = timedOut;
    m_phase = Phase::Cancelling;
    const quint64 generation = ++m_generation;
    if (!m_graceTimer.isActive())
        m_graceTimer.start(int(std::chrono::milliseconds(cancelGrace).count()));
    if (m_cancelInFlight)
        return;
    m_cancelInFlight = true;
    if (auto session = m_session.lock())
        session->holdSending();
    std::weak_ptr<PGStatementGuard> weak = weak_from_this();
    m_cancel(m_cancelStop.get_token(), [weak, generation] {
        if (auto self = weak.lock())
            self->cancelDone(generation);
    });
}

void PGStatementGuard::cancelDone(quint64 generation)
{
    m_cancelInFlight = false;
    if (m_ended)
        m_graceTimer.stop();
    // A row that came meanwhile discarded this wait's error (the generation moved on).
    if (generation == m_generation && m_phase == Phase::Cancelling && m_timedOut)
        m_phase = Phase::Expired;
    // The end held back is delivered before anything further is sent: what comes next on the
    // session (a step chosen by the outcome) sees it. Delivering it may let go of this guard.
    const std::weak_ptr<PGSession> session = m_session;
    if (m_heldEnd) {
        std::exception_ptr error = *std::exchange(m_heldEnd, std::nullopt);
        if (m_phase == Phase::Expired)
            error = std::make_exception_ptr(timeoutError());
        const std::function<void(std::exception_ptr)> deliver = m_onHeldEnd;
        deliver(error);
    }
    if (const auto alive = session.lock())
        alive->releaseSending();
}

void PGStatementGuard::onGrace()
{
    // Whatever the cancel request is waiting for, it is given up; its end releases a held end.
    m_cancelStop.request_stop();
    if (m_ended)
        return;
    if (auto session = m_session.lock()) {
        session->abort(QStringLiteral("the server did not end the statement within %1 s of the cancel request")
                           .arg(cancelGrace.count()));
    }
}

bool PGStatementGuard::admitEnd(std::exception_ptr &error)
{
    m_ended = true;
    m_waitTimer.stop();
    if (!m_cancelInFlight)
        m_graceTimer.stop();
    switch (m_phase) {
    case Phase::Waiting:
        return true;
    case Phase::Cancelling:
        if (!m_cancelInFlight)
            return true;
        m_heldEnd = error;
        return false;
    case Phase::Expired:
        error = std::make_exception_ptr(timeoutError());
        return true;
    }
    return true;
}

} // namespace pelidor
