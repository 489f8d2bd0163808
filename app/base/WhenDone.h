#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelidor {

// How a view waits: it hands what it waits for (an answer, a chosen file, a store's operation)
// to whenDone, with the object the continuation acts on, and the continuation runs with that
// object only while it lives. So no view code runs in a coroutine frame that outlives the view:
//
//     m_busy = true;
//     whenDone(this, m_seams.fileChooser->choose(this, request),
//              [](ImportWizardSheet &sheet, std::optional<QString> path) {
//                  sheet.m_busy = false;
//                  if (path && sheet.m_store)
//                      sheet.m_store->selectFile(*path);
//              });
//
// The receiver is what the continuation touches: the view, or a store when the step must go on
// after the view has closed (a persist the user confirmed). The task runs to its end either way;
// it belongs to whoever made it. A task that has already finished runs the continuation before
// whenDone returns, as a co_await of it would. `onError(receiver, exception)`, when given, takes
// what the task threw (only while the receiver lives); without it a thrown task just ends.
//
// What whenDone returns is the wait itself: dropped, it runs on by itself (QCoro tasks are
// detached when dropped); a caller that must know when it is over (a test) awaits it.
template <typename Receiver, typename T, typename Continuation>
QCoro::Task<> whenDone(Receiver *receiver, QCoro::Task<T> task, Continuation continuation);
template <typename Receiver, typename T, typename Continuation, typename OnError>
QCoro::Task<> whenDone(Receiver *receiver, QCoro::Task<T> task, Continuation continuation, OnError onError);

namespace detail {

struct NoErrorHandler {
    template <typename Receiver>
    void operator()(Receiver &, std::exception_ptr) const
    {}
};

template <typename Receiver, typename T, typename Continuation, typename OnError>
QCoro::Task<> continueWhileAlive(QPointer<Receiver> receiver, QCoro::Task<T> task, Continuation continuation,
                                 OnError onError)
{
    static_assert(std::is_base_of_v<QObject, Receiver>, "whenDone's receiver is a QObject");
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (receiver && !failure)
            std::invoke(continuation, *receiver);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        if (receiver && result)
            std::invoke(continuation, *receiver, std::move(*result));
    }
    if (receiver && failure)
        std::invoke(onError, *receiver, failure);
}

} // namespace detail

template <typename Receiver, typename T, typename Continuation, typename OnError>
QCoro::Task<> whenDone(Receiver *receiver, QCoro::Task<T> task, Continuation continuation, OnError onError)
{
    // The frame keeps its own copies of everything, the receiver only weakly.
    return detail::continueWhileAlive<Receiver, T, Continuation, OnError>(QPointer<Receiver>(receiver), std::move(task),
                                                                          std::move(continuation), std::move(onError));
}

template <typename Receiver, typename T, typename Continuation>
QCoro::Task<> whenDone(Receiver *receiver, QCoro::Task<T> task, Continuation continuation)
{
    return whenDone(receiver, std::move(task), std::move(continuation), detail::NoErrorHandler{});
}

} // namespace pelidor
