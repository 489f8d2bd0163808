/*
 * Funnels the caller's stop request and a timer into one stop source.
 */
#include "core/util/DeadlineStop.h"

#include <limits>

namespace pelidor {

DeadlineStop::DeadlineStop(std::stop_token caller, std::chrono::milliseconds limit) : m_caller(std::move(caller))
{
    // Forwards at once when the caller's token is already triggered.
    m_forward.emplace(m_caller, std::function<void()>([this] { m_source.request_stop(); }));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        m_expired = true;
        m_source.request_stop();
    });
    // Capped, as a longer limit would not fit the int.
    m_timer.start(int(std::min<qint64>(limit.count(), std::numeric_limits<int>::max())));
}

} // namespace pelidor
