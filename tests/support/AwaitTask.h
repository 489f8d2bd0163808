#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace pelidor::test {

// Runs a coroutine to its end in a nested event loop and returns its result or rethrows its
// exception. (QCoro::waitFor never returns when the coroutine throws.) Gives up with a
// std::runtime_error after `timeoutMs`, so a hung coroutine fails the test instead of hanging it.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 60'000)
{
    // Shared with the coroutine, which may still end after a time-out has failed the test.
    struct State {
        QPointer<QEventLoop> loop;
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    };
    const auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;

    auto runner = [](std::shared_ptr<State> state, QCoro::Task<T> task) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await task;
            else
                state->result.emplace(co_await task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (state->loop)
            state->loop->quit();
    };
    auto running = runner(state, std::move(task));
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("the coroutine did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

} // namespace pelidor::test
