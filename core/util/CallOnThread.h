#pragma once

#include "core/util/Promise.h"
#include "core/util/ThreadContext.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace pelidor {

// Runs `function` on the thread of `context` (a thread's currentThreadContext(), say) and
// resumes the awaiting coroutine on its own thread once it has run. When the context is gone, or
// its thread drops the call, the function does not run and the caller resumes all the same.
// A worker that reports to the GUI thread this way sends its reports in order and never runs
// ahead of them; the GUI thread must never block waiting for that worker.
inline QCoro::Task<void> callOnThread(QPointer<QObject> context, std::function<void()> function)
{
    // Settles the promise when the posted call has run or was dropped unrun.
    struct Completion {
        Promise<void> promise;
        ~Completion() { promise.resolve(); }
    };
    auto completion = std::make_shared<Completion>();
    Promise<void> done = completion->promise;
    if (!context)
        co_return;
    QMetaObject::invokeMethod(
        context.data(),
        [completion = std::move(completion), function = std::move(function)] {
            function();
            completion->promise.resolve();
        },
        Qt::QueuedConnection);
    co_await done;
}

// A sink that worker code awaits, delivering each report to `callback` on the calling thread
// (through callOnThread); empty when the callback is.
template <typename T>
std::function<QCoro::Task<void>(T)> relayToCurrentThread(std::function<void(const T &)> callback)
{
    if (!callback)
        return {};
    return [home = QPointer<QObject>(currentThreadContext()), callback = std::move(callback)](T report) {
        return callOnThread(home, [callback, report = std::move(report)] { callback(report); });
    };
}

} // namespace pelidor
