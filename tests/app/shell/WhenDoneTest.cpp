// How a view waits: the continuation runs with its receiver only while the receiver lives, and
// the task it waited for runs to its end either way.
#include "app/base/WhenDone.h"
#include "core/util/Promise.h"
#include "support/AwaitTask.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <stdexcept>

using namespace pelidor;
using namespace pelidor::test;

namespace {

struct Receiver : QObject {
    QList<int> results;
    QStringList errors;
};

// Answers when the test settles the promise; `ended` tells that the task itself ran to its end.
QCoro::Task<int> answerOf(Promise<int> promise, std::shared_ptr<bool> ended)
{
    const int answer = co_await promise;
    *ended = true;
    co_return answer;
}

QCoro::Task<int> answered(int value)
{
    co_return value;
}

QCoro::Task<> failing()
{
    throw std::runtime_error("no");
    co_return;
}

void record(Receiver &receiver, int result)
{
    receiver.results.append(result);
}

void recordError(Receiver &receiver, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        receiver.errors.append(QString::fromUtf8(e.what()));
    }
}

TEST(WhenDoneTest, TheContinuationRunsOnlyWhileItsReceiverLives)
{
    auto kept = std::make_unique<Receiver>();
    auto gone = std::make_unique<Receiver>();
    Promise<int> keptAnswer, goneAnswer;
    const auto keptEnded = std::make_shared<bool>(false);
    const auto goneEnded = std::make_shared<bool>(false);
    const QPointer<Receiver> watched(gone.get());
    int calledOnGone = 0;
    whenDone(kept.get(), answerOf(keptAnswer, keptEnded), &record);
    whenDone(gone.get(), answerOf(goneAnswer, goneEnded), [&](Receiver &, int) { ++calledOnGone; });
    EXPECT_TRUE(kept->results.isEmpty()) << "not before the task ends";

    gone.reset();
    keptAnswer.resolve(7);
    goneAnswer.resolve(8);
    ASSERT_TRUE(waitUntil([&] { return *keptEnded && *goneEnded; }));
    EXPECT_EQ(kept->results, QList<int>{7});
    EXPECT_EQ(calledOnGone, 0);
    EXPECT_TRUE(watched.isNull());

    // A task already over continues before whenDone returns, as a co_await of it would.
    whenDone(kept.get(), answered(9), &record);
    EXPECT_EQ(kept->results, (QList<int>{7, 9}));

    // The returned wait can be awaited; it ends after the continuation.
    Promise<int> later;
    QCoro::Task<> waiting = whenDone(kept.get(), answerOf(later, std::make_shared<bool>()), &record);
    later.resolve(10);
    await(std::move(waiting));
    EXPECT_EQ(kept->results, (QList<int>{7, 9, 10}));
}

TEST(WhenDoneTest, AThrownTaskReachesOnlyTheErrorContinuation)
{
    Receiver receiver;
    int continued = 0;
    whenDone(
        &receiver, failing(), [&](Receiver &) { ++continued; }, &recordError);
    EXPECT_EQ(receiver.errors, QStringList{QStringLiteral("no")});
    EXPECT_EQ(continued, 0);

    // Without an error continuation the wait just ends.
    await(whenDone(&receiver, failing(), [&](Receiver &) { ++continued; }));
    EXPECT_EQ(continued, 0);
    EXPECT_EQ(receiver.errors.size(), 1);
}

} // namespace
