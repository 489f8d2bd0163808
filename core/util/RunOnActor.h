#pragma once

#include "core/util/ActorThread.h"
#include "core/util/Promise.h"

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelidor {

namespace detail {

template <typename F>
using ActorTaskResult = typename std::invoke_result_t<F>::value_type;

// Runs the coroutine made by `factory` to its end and settles the promise with its outcome.
// The factory is a parameter, so it lives in this frame until the coroutine it made has ended.
// It is let go before the promise is settled: whatever it holds (often the last reference to
// the actor) is released on the actor's thread before the awaiting coroutine resumes, never
// after it, when its caller may already be gone.
template <typename T, typename F>
QCoro::Task<void> settleWith(Promise<T> promise, F factory)
{
    std::optional<F> held(std::move(factory));
    try {
        if constexpr (std::is_void_v<T>) {
            co_await (*held)();
            held.reset();
            promise.resolve();
        } else {
            T value = co_await (*held)();
            held.reset();
            promise.resolve(std::move(value));
        }
    } catch (...) {
        held.reset();
        promise.reject(std::current_exception());
    }
}

} // namespace detail

// Starts the coroutine that `factory` makes on the actor's thread, where it runs (and resumes
// after each of its own suspensions), and resumes the awaiting coroutine on its own thread with
// the result or the exception. The factory is called on the actor's thread; whatever it
// captures must be safe to hand there.
template <typename F>
QCoro::Task<detail::ActorTaskResult<F>> runOnActor(const ActorThread &actor, F factory)
{
    using T = detail::ActorTaskResult<F>;
    Promise<T> promise;
    actor.post(
        [promise, factory = std::move(factory)]() mutable { detail::settleWith<T>(promise, std::move(factory)); });
    co_return co_await promise;
}

} // namespace pelidor
