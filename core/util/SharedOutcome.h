#pragma once

#include "core/util/Promise.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelidor {

// The outcome of one piece of work that any number of coroutines await: the work settles it
// once, with a value (nothing for void) or an error, and every waiter, earlier or later, gets
// that value or has that error rethrown. Waiters always resume through their thread's event
// loop, never inside resolve() or reject().
//
// Copies share one outcome. Used on one thread (the GUI thread's stores); not thread-safe.
template <typename T>
class SharedOutcome
{
public:
    SharedOutcome() : m_state(std::make_shared<State>()) {}

    template <typename U = T>
    requires(!std::is_void_v<U>) void resolve(U value)
    {
        if (m_state->settled)
            return;
        m_state->value.emplace(std::move(value));
        settle();
    }

    template <typename U = T>
    requires std::is_void_v<U>
    void resolve()
    {
        if (m_state->settled)
            return;
        m_state->value = true;
        settle();
    }

    void reject(std::exception_ptr error)
    {
        if (m_state->settled)
            return;
        m_state->error = std::move(error);
        settle();
    }

    bool isSettled() const { return m_state->settled; }

    // Waits for the outcome; a value is copied to each waiter.
    QCoro::Task<T> wait() const { return waitFor(m_state); }

    // Copies of one outcome are equal; separately made outcomes never are.
    friend bool operator==(const SharedOutcome &a, const SharedOutcome &b) { return a.m_state == b.m_state; }

private:
    struct State {
        bool settled = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        std::vector<Promise<void>> waiters;
    };

    void settle()
    {
        m_state->settled = true;
        for (Promise<void> &waiter : std::exchange(m_state->waiters, {}))
            waiter.resolve();
    }

    static QCoro::Task<T> waitFor(std::shared_ptr<State> state)
    {
        if (!state->settled) {
            Promise<void> settled;
            state->waiters.push_back(settled);
            co_await settled;
        }
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        if constexpr (!std::is_void_v<T>)
            co_return std::as_const(*state->value);
    }

    std::shared_ptr<State> m_state;
};

} // namespace pelidor
