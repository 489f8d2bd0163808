#pragma once

#include "core/util/ThreadContext.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelidor {

// A thread of its own with an event loop: the home of an actor, whose state is touched only on
// this thread. `call` runs a function there and resumes the awaiting coroutine on the caller's
// own thread with the result (or the exception the function threw). `post` runs a function
// there without waiting. Calls run in the order they were made.
class ActorThread
{
public:
    // How long the actor lives: as long as its owner (a connection, a store), or as long as the
    // program (a shared service that goes with the application object).
    enum class Lifetime { Owned, Program };

    explicit ActorThread(const QString &name, Lifetime lifetime = Lifetime::Owned);
    ~ActorThread(); // finishes the calls already posted, then joins the thread

    // Lets the thread finish what was posted to it and end, without waiting for it here: the join
    // happens on a helper thread. For owners whose destruction must not wait for work that can
    // block (a close on a dead network link). The process waits for retired threads at exit.
    static void retire(std::unique_ptr<ActorThread> thread);
    static void retire(std::shared_ptr<ActorThread> thread);

    // How many owned actor threads exist and have not been joined yet, retired ones included:
    // zero once every connection, tunnel and store has gone and its last work has run. Actors
    // that live as long as the program are not counted.
    static int liveCount();

    ActorThread(const ActorThread &) = delete;
    ActorThread &operator=(const ActorThread &) = delete;

    // The object whose thread affinity is the actor's thread (a parent for QObjects and
    // QTimers that must live there).
    QObject *context() const { return m_context.get(); }
    bool isCurrent() const { return QThread::currentThread() == m_thread.get(); }

    template <typename F>
    void post(F &&function) const
    {
        QMetaObject::invokeMethod(m_context.get(), std::forward<F>(function), Qt::QueuedConnection);
    }

    // A coroutine rather than a bare awaiter: GCC 12 destroys a temporary function object
    // twice when it sits in the awaited expression and the awaiter keeps it; as a coroutine
    // parameter it is moved into the frame first, which is safe.
    template <typename F>
    QCoro::Task<std::invoke_result_t<F>> call(F function) const
    {
        using R = std::invoke_result_t<F>;
        co_return co_await CallAwaiter<R, F>(m_context.get(), std::move(function));
    }

private:
    template <typename R, typename F>
    class CallAwaiter
    {
    public:
        CallAwaiter(QObject *actor, F function) : m_actor(actor), m_function(std::move(function)) {}

        bool await_ready() const noexcept { return false; }

        void await_suspend(std::coroutine_handle<> awaiting)
        {
            QPointer<QObject> caller = currentThreadContext();
            auto state = m_state;
            state->function.emplace(std::move(m_function));
            QMetaObject::invokeMethod(
                m_actor,
                [state, caller, awaiting] {
                    try {
                        if constexpr (std::is_void_v<R>)
                            (*state->function)();
                        else
                            state->value.emplace((*state->function)());
                    } catch (...) {
                        state->error = std::current_exception();
                    }
                    // The function and its captures end here, on the actor's thread, before the
                    // caller resumes.
                    state->function.reset();
                    if (caller)
                        QMetaObject::invokeMethod(
                            caller, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        }

        R await_resume()
        {
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            if constexpr (!std::is_void_v<R>)
                return std::move(*m_state->value);
        }

    private:
        struct State {
            std::optional<F> function;
            std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
            std::exception_ptr error;
        };
        // Shared, so the result outlives a caller-side frame that resumes late.
        std::shared_ptr<State> m_state = std::make_shared<State>();
        QObject *m_actor;
        F m_function;
    };

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
    const Lifetime m_lifetime;
};

} // namespace pelidor
