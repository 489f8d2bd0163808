/*
 * Exercises the concurrency helpers: a thread with a work queue, a stream with back-pressure, a
 * task slot where a new run replaces the old, a debouncer and a store that signals changes. Most
 * tests write a small coroutine and drive it to its end with await, so its body runs on the test
 * thread while posted or called work runs on the actor's. The stream tests share one producer,
 * which fills the stream from its own thread and is woken through the demand callback.
 */
#include "core/util/ActorThread.h"
#include "core/util/AsyncStream.h"
#include "core/util/CancellableSleep.h"
#include "core/util/Debouncer.h"
#include "core/util/KeptTask.h"
#include "core/util/ObservableStore.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace pelidor;
using pelidor::test::await;
using namespace std::chrono_literals;

TEST(ActorThreadTest, RunsCallsInOrderOnItsThreadAndResumesOnTheCaller)
{
    ActorThread actor(QStringLiteral("test-actor"));
    QThread *const caller = QThread::currentThread();
    std::vector<int> order;

    // Kept in a named variable because a suspended coroutine reaches its captures through the
    // lambda object, which has to outlive it.
    auto run = [&]() -> QCoro::Task<int> {
        actor.post([&] { order.push_back(1); });
        // Queued behind the post above, so the order {1, 2} shows that post() and call() share one
        // queue.
        const int value = co_await actor.call([&] {
            EXPECT_TRUE(actor.isCurrent());
            order.push_back(2);
            return 42;
        });
        EXPECT_EQ(QThread::currentThread(), caller);
        co_return value;
    };
    EXPECT_EQ(await(run()), 42);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    auto failing = [&]() -> QCoro::Task<void> {
        // The exception is thrown on the actor's thread, carried back through co_await, and
        // rethrown by await() on the test thread.
        co_await actor.call([]() -> int { throw std::runtime_error("boom"); });
    };
    EXPECT_THROW(await(failing()), std::runtime_error);
}

TEST(ActorThreadTest, DestructionFinishesPostedWork)
{
    // Declared outside the block so that it outlives the thread whose queued work increments it.
    std::atomic<int> ran = 0;
    {
        ActorThread actor(QStringLiteral("short-lived"));
        for (int i = 0; i < 100; ++i)
            actor.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 100);
}

namespace {

// A producer on an actor thread that honours back-pressure: it pushes (one by one, or in
// batches) while the consumer wants more and resumes on demand; it counts how far it got and
// whether it was told to stop.
struct Producer {
    AsyncStreamWriter<int> writer;
    int next = 0;
    int total = 0;
    int batch = 1;
    int maxQueued = 0;
    std::atomic<bool> stopped = false;
    // When set, the stream ends with an error carrying this text instead of a normal finish, still
    // after the last item.
    std::optional<std::string> failAfter;
    // Last, so it is joined first: the work posted to it uses the members above.
    ActorThread thread{QStringLiteral("producer")};

    // Runs on the producer's thread. The position is kept in next, so a call that stops because
    // the writer wants no more is continued by the call that the next demand posts.
    void pump()
    {
        std::vector<int> items;
        while (next < total && writer.wantsMore()) {
            if (batch == 1) {
                // A false result ends the pump at once, with neither finish() nor fail().
                if (!writer.push(next++))
                    return;
                continue;
            }
            // Fills one batch, the last of which may be short: 10,000 items in batches of 7 make
            // 1,428 full ones and a final one of 4.
            while (next < total && int(items.size()) < batch)
                items.push_back(next++);
            if (!writer.push(items))
                return;
            // push() must hand the vector back empty, because the next round tops up the same one
            // and would otherwise send items twice.
            EXPECT_TRUE(items.empty());
        }
        // The loop also ends when the writer is full, and then next is still below total and the
        // stream must stay open.
        if (next == total) {
            if (failAfter)
                writer.fail(std::make_exception_ptr(std::runtime_error(*failAfter)));
            else
                writer.finish();
        }
    }

    AsyncStream<int> start(int count, std::size_t capacity)
    {
        total = count;
        auto [stream, w] = AsyncStream<int>::create(capacity);
        writer = std::move(w);
        // Both callbacks are set before the first pump is posted; otherwise it could fill the
        // stream with nothing there to wake it again. The callback only posts, so pumping stays on
        // one thread whoever raises the demand.
        writer.setOnDemand([this] { thread.post([this] { pump(); }); });
        writer.setOnStop([this] { stopped = true; });
        thread.post([this] { pump(); });
        // A structured binding is not moved implicitly on return, so the move has to be written
        // out.
        return std::move(stream);
    }
};

} // namespace

TEST(AsyncStreamTest, DeliversEverythingInOrderUnderBackPressure)
{
    // Sizes 1 and 7 take the two paths through pump(): single pushes and whole vectors.
    for (const int batch : {1, 7}) {
        Producer producer;
        producer.batch = batch;
        auto consume = [&]() -> QCoro::Task<std::vector<int>> {
            auto stream = producer.start(10'000, 16);
            std::vector<int> seen;
            while (auto item = co_await stream.next())
                seen.push_back(*item);
            co_return seen;
        };
        const auto seen = await(consume());
        ASSERT_EQ(seen.size(), 10'000u);
        for (int i = 0; i < 10'000; ++i)
            ASSERT_EQ(seen[size_t(i)], i);
        // Reading to the end is not a stop, so the stop callback must not have fired even though
        // the stream is gone.
        EXPECT_FALSE(producer.stopped);
    }
}

TEST(AsyncStreamTest, EndsWithTheProducersError)
{
    Producer producer;
    producer.failAfter = "statement failed";
    auto consume = [&]() -> QCoro::Task<int> {
        auto stream = producer.start(5, 2);
        int count = 0;
        try {
            while (co_await stream.next())
                ++count;
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "statement failed");
            co_return count;
        }
        ADD_FAILURE() << "the stream ended without the error";
        co_return -1;
    };
    EXPECT_EQ(await(consume()), 5); // every item before the error arrives first
}

TEST(AsyncStreamTest, EarlyStopTellsTheProducerOnceAndBoundsWhatItProduced)
{
    Producer producer;
    auto consume = [&]() -> QCoro::Task<void> {
        auto stream = producer.start(1'000'000, 64);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(*co_await stream.next(), i);
        stream.stop();
        stream.stop(); // a second stop is harmless
    };
    await(consume());
    EXPECT_TRUE(producer.stopped);
    // Gives a producer that ignored the limit time to run on. The bound of 1000 leaves ample room
    // above the 10 items read and the capacity of 64.
    QTest::qWait(50);
    // Back-pressure kept the producer close to what was consumed.
    EXPECT_LT(producer.next, 1000);
}

TEST(AsyncStreamTest, DroppingTheStreamStopsIt)
{
    Producer producer;
    {
        auto stream = producer.start(1'000'000, 8);
    }
    // Checked with no wait in between, so the stream's destructor must have run the stop callback
    // before it returned.
    EXPECT_TRUE(producer.stopped);
}

TEST(KeptTaskTest, StartingAgainSupersedesThePreviousRun)
{
    KeptTask kept;
    QStringList applied;
    auto run = [&](QString label, std::chrono::milliseconds delay) -> QCoro::Task<void> {
        // QCoro tasks start eagerly, so each run() takes its ticket when called, and the second
        // supersedes the first before anything is awaited.
        const auto ticket = kept.start();
        co_await sleepFor(delay, ticket.token);
        if (!kept.isCurrent(ticket))
            co_return; // superseded: leave the owner's state alone
        applied.push_back(label);
        kept.finish(ticket);
    };
    auto first = run(QStringLiteral("first"), 200ms);
    auto second = run(QStringLiteral("second"), 20ms);
    await(std::move(second));
    // The first run is awaited too, so its missing label means it gave way, not that it had yet to
    // resume.
    await(std::move(first));
    EXPECT_EQ(applied, QStringList{QStringLiteral("second")});
    EXPECT_FALSE(kept.isRunning());
}

TEST(KeptTaskTest, CancelCutsASleepShort)
{
    KeptTask kept;
    QElapsedTimer clock;
    clock.start();
    auto run = [&]() -> QCoro::Task<bool> {
        const auto ticket = kept.start();
        co_return co_await sleepFor(10s, ticket.token);
    };
    auto task = run();
    QTimer::singleShot(10ms, [&] { kept.cancel(); });
    EXPECT_FALSE(await(std::move(task)));
    // Half of the 10 s sleep: far above the 10 ms until the cancel, yet low enough to show that
    // the sleep was cut.
    EXPECT_LT(clock.elapsed(), 5000);

    const KeptTask::Ticket stale = kept.start();
    kept.start();
    EXPECT_THROW(throwIfSuperseded(kept, stale), CancellationError);
}

TEST(DebouncerTest, RunsOnceAfterTheLastOfABurst)
{
    // The calls of the burst come further apart than the interval, with no event loop running
    // between them: only a timer that every call starts again waits for the last one. The run is
    // timed from that call, so a slow machine can only make it later.
    constexpr auto interval = 30ms;
    int runs = 0;
    QElapsedTimer sinceLastCall;
    qint64 waited = -1;
    Debouncer debouncer(interval, [&] {
        ++runs;
        waited = sinceLastCall.elapsed();
    });
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            QThread::msleep(2 * interval.count());
        // Started before schedule(), so the measured time covers the whole interval.
        sinceLastCall.start();
        debouncer.schedule();
    }
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 30'000));
    EXPECT_GE(waited, interval.count());
    QTest::qWait(60);
    EXPECT_EQ(runs, 1);

    debouncer.schedule();
    debouncer.flush(); // runs now, and not again later
    EXPECT_EQ(runs, 2);
    QTest::qWait(60);
    EXPECT_EQ(runs, 2);

    debouncer.schedule();
    debouncer.cancel();
    debouncer.flush(); // nothing pending: nothing runs
    QTest::qWait(60);
    EXPECT_EQ(runs, 2);
}

namespace {

class CounterStore : public ObservableStore
{
public:
    void setCount(int value) { assign(m_count, value); }

private:
    int m_count = 0;
};

} // namespace

TEST(ObservableStoreTest, AnnouncesOnlyRealChanges)
{
    CounterStore store;
    QSignalSpy spy(&store, &ObservableStore::changed);
    // From 0, the first call changes the value, the repeat does not, and the 2 does: two signals
    // for three calls.
    store.setCount(1);
    store.setCount(1);
    store.setCount(2);
    EXPECT_EQ(spy.count(), 2);
}

namespace {

// Each constructor counts up and the destructor down, moves included, since a moved-from object is
// still destroyed. A total above zero means a copy was left behind, below zero that one was
// destroyed twice.
struct Counted {
    static inline std::atomic<int> live = 0; // copies die on the actor's thread
    Counted() { ++live; }
    Counted(const Counted &) { ++live; }
    Counted(Counted &&) noexcept { ++live; }
    ~Counted() { --live; }
};

} // namespace

TEST(ActorThreadTest, CapturesOfAnAwaitedCallAreDestroyedOnce)
{
    ActorThread actor(QStringLiteral("captures"));
    Counted::live = 0;
    auto run = [&]() -> QCoro::Task<int> {
        Counted counted;
        co_return co_await actor.call([counted] { return 7; });
    };
    EXPECT_EQ(await(run()), 7);
    // Read while the actor is still alive, so the captured copies cannot be left until its thread
    // ends.
    EXPECT_EQ(Counted::live, 0);
}
