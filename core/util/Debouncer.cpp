/*
 * The running timer is the only record that an action is pending.
 */
#include "core/util/Debouncer.h"

namespace pelidor {

Debouncer::Debouncer(std::chrono::milliseconds interval, std::function<void()> action, QObject *parent)
    : QObject(parent)
    , m_interval(interval)
    , m_action(std::move(action))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_action(); });
}

void Debouncer::schedule()
{
    m_timer.start(m_interval);
}

void Debouncer::cancel()
{
    m_timer.stop();
}

void Debouncer::flush()
{
    if (!m_timer.isActive())
        return;
    // Stopped first, so the timeout cannot repeat the action and a schedule() made by the action
    // stays in force.
    m_timer.stop();
    m_action();
}

} // namespace pelidor
