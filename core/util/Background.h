#pragma once

#include "core/util/Promise.h"

#include <QCoroTask>
#include <QThreadPool>

#include <exception>
#include <type_traits>
#include <utility>

namespace pelidor {

// Runs a blocking function (file probes, directory listings, small reads) on Qt's shared pool of
// worker threads and resumes the awaiting coroutine on its own thread with the result, or with
// the exception the function threw. The function and its captures must be safe to use there:
// capture values, never a store.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> runInBackground(F function)
{
    using R = std::invoke_result_t<F>;
    Promise<R> promise;
    QThreadPool::globalInstance()->start([promise, function = std::move(function)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                function();
                promise.resolve();
            } else {
                promise.resolve(function());
            }
        } catch (...) {
            promise.reject(std::current_exception());
        }
    });
    co_return co_await promise;
}

} // namespace pelidor
