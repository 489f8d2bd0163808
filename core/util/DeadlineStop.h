#pragma once

#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace pelidor {

// One stop token for work that may be abandoned for either of two reasons: the caller's own
// stop request, or a time limit running out. Hand token() to the work; when it ends early, ask
// which of the two stopped it. The limit runs on the event loop of the thread that made the
// object, which must also destroy it.
class DeadlineStop
{
public:
    DeadlineStop(std::stop_token caller, std::chrono::milliseconds limit);
    DeadlineStop(const DeadlineStop &) = delete;
    DeadlineStop &operator=(const DeadlineStop &) = delete;

    std::stop_token token() const { return m_source.get_token(); }
    // The caller asked to stop (checked before expired(): a request wins over the limit).
    bool cancelled() const { return m_caller.stop_requested(); }
    // The limit ran out before the caller asked.
    bool expired() const { return m_expired.load() && !cancelled(); }

private:
    std::stop_source m_source;
    std::stop_token m_caller;
    std::optional<std::stop_callback<std::function<void()>>> m_forward;
    QTimer m_timer;
    std::atomic<bool> m_expired = false;
};

} // namespace pelidor
