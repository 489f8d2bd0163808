// Sessions leased from a PostgresDatabaseConnection.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/models/DBError.h"
#include "core/util/ActorThread.h"
#include "core/util/CancellationError.h"
#include "core/util/DeadlineStop.h"
#include "core/util/RunOnActor.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace pelidor {

// The work hops to the connection's thread, where the lease list and its counters are changed; the
// captured self keeps the connection alive until then.
QCoro::Task<std::shared_ptr<DatabaseConnection>> PostgresDatabaseConnection::leaseSession()
{
    return runOnActor(*m_thread, [self = shared_from_this()] { return self->leaseOnActor(); });
}

QCoro::Task<std::shared_ptr<DatabaseConnection>> PostgresDatabaseConnection::leaseOnActor()
{
    // Leases still being opened count too, so concurrent leases cannot overshoot the limit.
    if (qsizetype(m_leasedSessions.size()) + m_inFlightLeases >= m_tuning.maxSessions) {
        throw DBError(DBError::Stage::Network,
                      QStringLiteral("reached the maximum of %1 concurrent SQL sessions for this connection")
                          .arg(m_tuning.maxSessions));
    }
    // Raised before the first suspension, so another lease starting during the open sees this one.
    // With a limit of 5, 3 leased and 2 opening, the next is refused. Each way out below must
    // lower it exactly once.
    ++m_inFlightLeases;
    ConnectionTuning tuning = m_tuning;
    tuning.keepAliveInterval.reset();
    std::shared_ptr<PostgresDatabaseConnection> session;
    std::exception_ptr failure;
    {
        const std::chrono::milliseconds limit = connectTimeLimit(m_tuning);
        const DeadlineStop deadline({}, limit);
        try {
            // Opening it runs its set-up and closes it again when that fails.
            session = co_await open(m_config, m_secrets, tuning, m_endpointHost, m_endpointPort, nullptr,
                                    deadline.token(), true, m_way);
        } catch (const CancellationError &) {
            // The deadline is the only source of a stop here, so a cancellation means that the
            // time limit ran out.
            failure = std::make_exception_ptr(connectTimedOut(m_endpointHost, m_endpointPort, limit));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        --m_inFlightLeases;
        std::rethrow_exception(failure);
    }
    // The connection may have begun closing while the open was suspended. The new session is
    // closed before the in-flight count drops, so it stays counted until it is gone.
    if (m_isClosing) {
        co_await session->close();
        --m_inFlightLeases;
        throw DBError(DBError::Stage::Network, QStringLiteral("connection closed while leasing a session"));
    }
    // No suspension lies between listing the session and lowering the in-flight count, so no other
    // lease sees it uncounted.
    m_leasedSessions.push_back(session);
    m_leasedSessionCount = int(m_leasedSessions.size());
    --m_inFlightLeases;
    co_return session;
}

QCoro::Task<void> PostgresDatabaseConnection::releaseSession(std::shared_ptr<DatabaseConnection> session)
{
    return runOnActor(*m_thread, [self = shared_from_this(), session = std::move(session)] {
        return self->releaseOnActor(session);
    });
}

QCoro::Task<void> PostgresDatabaseConnection::releaseOnActor(std::shared_ptr<DatabaseConnection> session)
{
    const auto found = std::find_if(m_leasedSessions.begin(), m_leasedSessions.end(),
                                    [&](const auto &leased) { return leased.get() == session.get(); });
    if (found == m_leasedSessions.end())
        co_return; // not leased here, or released already
    // Erasing invalidates the iterator, so the session is held by its own pointer for the close.
    // It leaves the list before the suspension, which makes a second release find nothing and
    // frees its place while it is still closing.
    const std::shared_ptr<PostgresDatabaseConnection> leased = *found;
    m_leasedSessions.erase(found);
    m_leasedSessionCount = int(m_leasedSessions.size());
    ++m_releasesInFlight;
    // Runs even when the close throws, so waiters for the last release are not left hanging. The
    // list is swapped out first, so resolving a waiter cannot alter the list being walked.
    const auto released = qScopeGuard([this] {
        if (--m_releasesInFlight == 0) {
            for (Promise<void> &waiter : std::exchange(m_releasesEnded, {}))
                waiter.resolve();
        }
    });
    // The server discards whatever transaction the session still had open.
    co_await leased->close();
}

} // namespace pelidor
