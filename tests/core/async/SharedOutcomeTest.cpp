/*
 * Tests a result that several coroutines can await and that is settled once, with a value or an
 * error. Waiters hold copies while the test settles the original, so copies must share one state,
 * and a wait begun after settlement must end like one begun before.
 */
#include "core/util/SharedOutcome.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <memory>
#include <stdexcept>

namespace pelidor {
namespace {

TEST(SharedOutcomeTest, EveryWaiterGetsTheValueBeforeAndAfterItIsSettled)
{
    // A value that a move would empty: each waiter gets a copy.
    using Value = std::shared_ptr<int>;
    SharedOutcome<Value> outcome;
    int resumed = 0;
    const auto waiter = [&resumed](SharedOutcome<Value> shared) -> QCoro::Task<Value> {
        Value value = co_await shared.wait();
        ++resumed;
        co_return value;
    };
    // Both tasks start at once and are suspended in wait() before resolve() is called.
    auto first = waiter(outcome);
    auto second = waiter(outcome);
    const Value seven = std::make_shared<int>(7);
    outcome.resolve(seven);
    outcome.resolve(std::make_shared<int>(8)); // only the first settlement counts
    EXPECT_EQ(resumed, 0);                     // never resumed inside resolve()
    EXPECT_EQ(test::await(std::move(first)), seven);
    EXPECT_EQ(test::await(std::move(second)), seven);
    EXPECT_EQ(test::await(waiter(outcome)), seven);
    EXPECT_TRUE(outcome.isSettled());
}

TEST(SharedOutcomeTest, EveryWaiterGetsTheError)
{
    SharedOutcome<void> outcome;
    auto early = outcome.wait();
    outcome.reject(std::make_exception_ptr(std::runtime_error("failed")));
    EXPECT_THROW(test::await(std::move(early)), std::runtime_error);
    EXPECT_THROW(test::await(outcome.wait()), std::runtime_error);
    // A copy equals its source, while an outcome made on its own does not.
    EXPECT_EQ(outcome, SharedOutcome<void>(outcome));
    EXPECT_FALSE(outcome == SharedOutcome<void>());
}

} // namespace
} // namespace pelidor
