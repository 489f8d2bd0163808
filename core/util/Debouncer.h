#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace pelidor {

// Runs an action once, a fixed time after the last of a burst of `schedule()` calls (a
// monotonic, precise single-shot timer on the owner's thread). `flush()` runs a pending action
// at once, for example when the program quits.
class Debouncer : public QObject
{
    Q_OBJECT
public:
    Debouncer(std::chrono::milliseconds interval, std::function<void()> action, QObject *parent = nullptr);

    void schedule();
    void cancel();
    void flush();
    bool isPending() const { return m_timer.isActive(); }
    std::chrono::milliseconds interval() const { return m_interval; }

private:
    std::chrono::milliseconds m_interval;
    std::function<void()> m_action;
    QTimer m_timer;
};

} // namespace pelidor
