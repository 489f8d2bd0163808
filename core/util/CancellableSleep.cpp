/*
 * Suspends a coroutine until a single-shot timer fires or a stop is requested, whichever comes
 * first. Both paths lead to State::resumeOnce() through the awaiting thread's event loop, and the
 * first to arrive there resumes the coroutine.
 */
#include "core/util/CancellableSleep.h"

#include "core/util/ThreadContext.h"

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <coroutine>
#include <memory>
#include <functional>

namespace pelidor {

namespace {

class SleepAwaiter
{
public:
    SleepAwaiter(std::chrono::milliseconds duration, std::stop_token token)
        : m_duration(duration)
        , m_token(std::move(token))
    {}

    bool await_ready() const { return m_token.stop_requested() || m_duration.count() <= 0; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // The lambdas share the state instead of pointing at this awaiter, since a queued call may
        // arrive after the awaiter is gone.
        auto state = m_state;
        state->handle = handle;
        QObject *context = currentThreadContext();
        state->timer = std::make_unique<QTimer>();
        state->timer->setSingleShot(true);
        state->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(state->timer.get(), &QTimer::timeout, context, [state] {
            state->completed = true;
            state->resumeOnce();
        });
        state->timer->start(m_duration);
        // The stop callback may run on any thread: hop to ours before resuming.
        QPointer<QObject> target = context;
        // With a token already triggered the callback runs inside this constructor; queueing keeps
        // it from resuming the coroutine before await_suspend() has finished.
        m_callback = std::make_unique<std::stop_callback<std::function<void()>>>(m_token, [state, target] {
            if (target)
                QMetaObject::invokeMethod(
                    target, [state] { state->resumeOnce(); }, Qt::QueuedConnection);
        });
    }

    bool await_resume()
    {
        // Waits for a callback still running on another thread, so none can start a new call after
        // this.
        m_callback.reset();
        // The timer's connection holds the state: let the timer go to break that cycle.
        if (m_state->timer)
            m_state->timer.release()->deleteLater();
        return m_state->completed;
    }

private:
    struct State {
        std::coroutine_handle<> handle;
        std::unique_ptr<QTimer> timer;
        std::atomic<bool> resumed = false;
        bool completed = false;

        void resumeOnce()
        {
            // exchange returns the old value, so a second arrival sees true and leaves.
            if (resumed.exchange(true))
                return;
            // Must come before resume(), which runs await_resume() and empties the timer pointer.
            timer->stop();
            handle.resume();
        }
    };

    std::chrono::milliseconds m_duration;
    std::stop_token m_token;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

} // namespace

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, std::stop_token token)
{
    co_return co_await SleepAwaiter(duration, std::move(token));
}

} // namespace pelidor
