#pragma once

#include "core/util/CancellationError.h"
#include "core/util/ThreadContext.h"

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pelidor {

// An asynchronous, throwing stream of items with back-pressure, between one producer and one
// consumer that may live on different threads.
//
// The producer (an AsyncStreamWriter) pushes items and ends the stream normally or with an
// error; when `wantsMore()` turns false it should stop reading its source until its demand
// callback runs. The consumer (an AsyncStream) awaits `next()` and gets the items in order, then
// nothing at the normal end, or the producer's error thrown. A consumer that stops early (calls
// `stop()` or drops the stream) makes the producer's stop callback run once; the producer
// decides what early stop means for its source (the database driver drains the rest).
//
// The consumer takes the whole queue at once, so a fast producer costs one lock and at most
// one wake-up per batch, and memory holds at most about twice the capacity.
template <typename T>
class AsyncStreamChannel
{
public:
    explicit AsyncStreamChannel(std::size_t capacity) : capacity(capacity ? capacity : 1) {}

    std::mutex mutex;
    std::deque<T> queue;
    const std::size_t capacity;
    bool finished = false;
    bool stopped = false;
    bool producerPaused = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    QPointer<QObject> waiterContext;
    std::function<void()> onDemand;
    std::function<void()> onStop;

    // Called with the mutex held; hands the waiting consumer back to its own thread.
    void wakeLocked()
    {
        if (!waiter)
            return;
        auto handle = std::exchange(waiter, {});
        if (QObject *context = waiterContext.data())
            QMetaObject::invokeMethod(
                context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

template <typename T>
class AsyncStreamWriter
{
public:
    AsyncStreamWriter() = default;
    explicit AsyncStreamWriter(std::shared_ptr<AsyncStreamChannel<T>> channel) : m_channel(std::move(channel)) {}

    // Runs (on the consumer's thread) when the consumer made room after wantsMore() was false.
    // The producer must hop to its own thread itself.
    void setOnDemand(std::function<void()> callback)
    {
        std::lock_guard lock(m_channel->mutex);
        m_channel->onDemand = std::move(callback);
    }
    // Runs once, on the consumer's thread, when the consumer stops before the end.
    void setOnStop(std::function<void()> callback)
    {
        std::lock_guard lock(m_channel->mutex);
        m_channel->onStop = std::move(callback);
    }

    // Queues one item; false when the consumer has stopped (the item is dropped).
    bool push(T item)
    {
        std::lock_guard lock(m_channel->mutex);
        if (m_channel->stopped || m_channel->finished)
            return false;
        m_channel->queue.push_back(std::move(item));
        if (m_channel->queue.size() >= m_channel->capacity)
            m_channel->producerPaused = true;
        m_channel->wakeLocked();
        return true;
    }

    // Queues a batch (emptying it): one lock and at most one wake-up for all of them. False when
    // the consumer has stopped (the items are dropped).
    bool push(std::vector<T> &batch)
    {
        std::lock_guard lock(m_channel->mutex);
        if (m_channel->stopped || m_channel->finished) {
            batch.clear();
            return false;
        }
        for (T &item : batch)
            m_channel->queue.push_back(std::move(item));
        batch.clear();
        if (m_channel->queue.size() >= m_channel->capacity)
            m_channel->producerPaused = true;
        m_channel->wakeLocked();
        return true;
    }

    bool wantsMore() const
    {
        std::lock_guard lock(m_channel->mutex);
        return !m_channel->stopped && m_channel->queue.size() < m_channel->capacity;
    }

    bool isStopped() const
    {
        std::lock_guard lock(m_channel->mutex);
        return m_channel->stopped;
    }

    void finish() { end(nullptr); }
    void fail(std::exception_ptr error) { end(std::move(error)); }

private:
    void end(std::exception_ptr error)
    {
        std::lock_guard lock(m_channel->mutex);
        if (m_channel->finished)
            return;
        m_channel->finished = true;
        m_channel->error = std::move(error);
        m_channel->wakeLocked();
    }

    std::shared_ptr<AsyncStreamChannel<T>> m_channel;
};

template <typename T>
class AsyncStream
{
public:
    AsyncStream() = default;
    explicit AsyncStream(std::shared_ptr<AsyncStreamChannel<T>> channel) : m_channel(std::move(channel)) {}
    AsyncStream(AsyncStream &&other) noexcept = default;
    AsyncStream &operator=(AsyncStream &&other) noexcept
    {
        if (this != &other) {
            stop();
            m_channel = std::move(other.m_channel);
            m_local = std::move(other.m_local);
        }
        return *this;
    }
    AsyncStream(const AsyncStream &) = delete;
    AsyncStream &operator=(const AsyncStream &) = delete;
    ~AsyncStream() { stop(); }

    // A connected pair: the stream for the consumer and the writer for the producer.
    static std::pair<AsyncStream, AsyncStreamWriter<T>> create(std::size_t capacity)
    {
        auto channel = std::make_shared<AsyncStreamChannel<T>>(capacity);
        return {AsyncStream(channel), AsyncStreamWriter<T>(channel)};
    }

    // co_await stream.next(): the next item, nothing at the end, or the producer's error.
    // Throws CancellationError when the stream was stopped while waiting.
    auto next() { return NextAwaiter{this}; }

    // Ends consumption early; the producer's stop callback runs once. Safe to call repeatedly
    // and after the end.
    void stop()
    {
        if (!m_channel)
            return;
        std::function<void()> onStop;
        {
            std::lock_guard lock(m_channel->mutex);
            if (!m_channel->stopped && !m_channel->finished)
                onStop = std::move(m_channel->onStop);
            m_channel->stopped = true;
            m_channel->queue.clear();
            m_channel->wakeLocked();
        }
        m_local.clear();
        if (onStop)
            onStop();
    }

    bool isValid() const { return m_channel != nullptr; }

private:
    struct NextAwaiter {
        AsyncStream *stream;

        bool await_ready() { return stream->takeAvailable(); }

        bool await_suspend(std::coroutine_handle<> handle)
        {
            auto &channel = *stream->m_channel;
            std::lock_guard lock(channel.mutex);
            if (!channel.queue.empty() || channel.finished || channel.stopped)
                return false; // something arrived meanwhile: don't suspend
            channel.waiter = handle;
            channel.waiterContext = currentThreadContext();
            return true;
        }

        std::optional<T> await_resume()
        {
            if (!stream->m_channel)
                return std::nullopt;
            stream->takeAvailable();
            if (!stream->m_local.empty()) {
                std::optional<T> item(std::move(stream->m_local.front()));
                stream->m_local.pop_front();
                return item;
            }
            std::lock_guard lock(stream->m_channel->mutex);
            if (stream->m_channel->error)
                std::rethrow_exception(stream->m_channel->error);
            if (stream->m_channel->stopped && !stream->m_channel->finished)
                throw CancellationError();
            return std::nullopt;
        }
    };

    // Moves whatever the producer queued into the consumer's own buffer; true when there is an
    // item or the stream has ended (so the awaiter need not suspend).
    bool takeAvailable()
    {
        if (!m_local.empty())
            return true;
        if (!m_channel)
            return true;
        std::function<void()> demand;
        bool ended = false;
        {
            std::lock_guard lock(m_channel->mutex);
            if (!m_channel->queue.empty()) {
                m_local.swap(m_channel->queue);
                if (m_channel->producerPaused) {
                    m_channel->producerPaused = false;
                    demand = m_channel->onDemand;
                }
            }
            ended = m_channel->finished || m_channel->stopped;
        }
        if (demand)
            demand();
        return !m_local.empty() || ended;
    }

    std::shared_ptr<AsyncStreamChannel<T>> m_channel;
    std::deque<T> m_local;
};

} // namespace pelidor
