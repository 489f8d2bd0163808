#include "core/util/BootClock.h"

#include "core/util/CancellableSleep.h"
#include "core/util/ThreadContext.h"

#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace pelidor {

BootClock::time_point BootClock::now() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

namespace {

// A timerfd armed at an absolute boot-clock time, watched by a socket notifier of the awaiting
// thread: the kernel fires it when the deadline passes, suspend included. Resumes with whether the
// deadline was reached, or with nothing when no timer could be armed.
class BootDeadlineAwaiter
{
public:
    BootDeadlineAwaiter(BootClock::time_point deadline, std::stop_token token)
        : m_deadline(deadline)
        , m_token(std::move(token))
    {}

    bool await_ready() const { return m_token.stop_requested() || BootClock::now() >= m_deadline; }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            return false;
        const auto sinceBoot = m_deadline.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceBoot);
        itimerspec setting{};
        setting.it_value.tv_sec = seconds.count();
        setting.it_value.tv_nsec = (sinceBoot - seconds).count();
        if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &setting, nullptr) != 0) {
            ::close(fd);
            return false;
        }
        auto state = m_state;
        state->handle = handle;
        state->fd = fd;
        QObject *context = currentThreadContext();
        state->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(state->notifier.get(), &QSocketNotifier::activated, context, [state] {
            state->completed = true;
            state->resumeOnce();
        });
        // The stop callback may run on any thread: hop to ours before resuming.
        QPointer<QObject> target = context;
        m_callback.emplace(m_token, [state, target] {
            if (target)
                QMetaObject::invokeMethod(
                    target, [state] { state->resumeOnce(); }, Qt::QueuedConnection);
        });
        return true;
    }

    std::optional<bool> await_resume()
    {
        m_callback.reset();
        if (m_state->notifier) {
            // The notifier's connection holds the state: let it go to break that cycle.
            m_state->notifier.release()->deleteLater();
            ::close(m_state->fd);
            return m_state->completed;
        }
        if (m_token.stop_requested())
            return false;
        if (BootClock::now() >= m_deadline)
            return true;
        return std::nullopt;
    }

private:
    struct State {
        std::coroutine_handle<> handle;
        std::unique_ptr<QSocketNotifier> notifier;
        int fd = -1;
        std::atomic<bool> resumed = false;
        bool completed = false;

        void resumeOnce()
        {
            if (resumed.exchange(true))
                return;
            notifier->setEnabled(false);
            handle.resume();
        }
    };

    BootClock::time_point m_deadline;
    std::stop_token m_token;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::optional<std::stop_callback<std::function<void()>>> m_callback;
};

} // namespace

QCoro::Task<bool> sleepUntil(BootClock::time_point deadline, std::stop_token token)
{
    if (const std::optional<bool> reached = co_await BootDeadlineAwaiter(deadline, token))
        co_return *reached;
    // No timer on the boot clock (out of descriptors): the monotonic clock, which misses a
    // suspend, is still better than ending at once.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - BootClock::now());
    co_return co_await sleepFor(remaining, std::move(token));
}

} // namespace pelidor
