#pragma once

#include "core/util/ThreadContext.h"

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelidor {

// A result that one side settles, from any thread, and one coroutine awaits. The awaiting
// coroutine always resumes through its own thread's event loop, never inside `resolve` or
// `reject`: the settling code (a socket handler in the middle of reading, say) is not re-entered
// by whatever the awaiting coroutine does next. Only the first settlement counts: `resolve` and
// `reject` return whether theirs was it.
template <typename T>
class Promise
{
public:
    Promise() : m_state(std::make_shared<State>()) {}

    template <typename U = T>
    requires(!std::is_void_v<U>) bool resolve(U value)
    {
        return settle([&](State &state) { state.value.emplace(std::move(value)); });
    }

    template <typename U = T>
    requires std::is_void_v<U>
    bool resolve()
    {
        return settle([](State &state) { state.value = true; });
    }

    bool reject(std::exception_ptr error)
    {
        return settle([&](State &state) { state.error = std::move(error); });
    }

    bool isSettled() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->settled;
    }

    auto operator co_await() const { return Awaiter{m_state}; }

private:
    struct State {
        std::mutex mutex;
        bool settled = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        QPointer<QObject> waiterContext;
    };

    template <typename F>
    bool settle(F &&store)
    {
        std::coroutine_handle<> waiter;
        QPointer<QObject> context;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->settled)
                return false;
            store(*m_state);
            m_state->settled = true;
            waiter = std::exchange(m_state->waiter, {});
            context = m_state->waiterContext;
        }
        if (waiter && context)
            QMetaObject::invokeMethod(
                context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        return true;
    }

    struct Awaiter {
        std::shared_ptr<State> state;

        bool await_ready() const
        {
            std::lock_guard lock(state->mutex);
            return state->settled;
        }

        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(state->mutex);
            if (state->settled)
                return false;
            state->waiter = handle;
            state->waiterContext = currentThreadContext();
            return true;
        }

        T await_resume()
        {
            std::lock_guard lock(state->mutex);
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return std::move(*state->value);
        }
    };

    std::shared_ptr<State> m_state;
};

} // namespace pelidor
