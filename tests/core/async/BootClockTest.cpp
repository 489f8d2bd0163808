// Waiting for a deadline on the clock that counts suspend: the deadline is never early, a past
// one returns at once, and a stop request cuts the wait short.

#include "core/util/BootClock.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <stop_token>

using namespace pelidor;
using namespace pelidor::test;
using namespace std::chrono_literals;

namespace {

TEST(BootClockTest, WaitEndsAtTheDeadlineNotBefore)
{
    const auto deadline = BootClock::now() + 150ms;
    EXPECT_TRUE(await(sleepUntil(deadline, {})));
    EXPECT_GE(BootClock::now(), deadline);
    // Several waits side by side each end at their own deadline.
    const auto later = BootClock::now() + 100ms;
    auto first = sleepUntil(later, {});
    auto second = sleepUntil(later - 80ms, {});
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_GE(BootClock::now(), later);
}

TEST(BootClockTest, PastDeadlineReturnsAtOnceAndAStopCutsTheWaitShort)
{
    EXPECT_TRUE(await(sleepUntil(BootClock::now() - 1s, {})));

    std::stop_source source;
    const auto start = BootClock::now();
    auto waiting = sleepUntil(start + 60s, source.get_token());
    QTimer::singleShot(20ms, [&] { source.request_stop(); });
    EXPECT_FALSE(await(std::move(waiting)));
    EXPECT_LT(BootClock::now() - start, 30s);
    EXPECT_FALSE(await(sleepUntil(BootClock::now() + 1s, source.get_token())));
}

} // namespace
