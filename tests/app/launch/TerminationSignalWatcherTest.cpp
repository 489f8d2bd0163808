#include "app/shell/TerminationSignalWatcher.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>
#include <stdexcept>

using namespace pelidor;

namespace {

volatile std::sig_atomic_t previousHandlerCalls = 0;

extern "C" void countingHandler(int)
{
    previousHandlerCalls = previousHandlerCalls + 1;
}

} // namespace

class TerminationSignalWatcherTest : public ::testing::TestWithParam<int>
{};

TEST_P(TerminationSignalWatcherTest, SignalArrivesThroughTheEventLoopAndOldHandlerReturns)
{
    const int signalNumber = GetParam();
    struct sigaction counting = {};
    counting.sa_handler = countingHandler;
    sigemptyset(&counting.sa_mask);
    struct sigaction original = {};
    ASSERT_EQ(::sigaction(signalNumber, &counting, &original), 0);
    previousHandlerCalls = 0;

    {
        TerminationSignalWatcher watcher;
        EXPECT_THROW(TerminationSignalWatcher second, std::logic_error);
        QSignalSpy spy(&watcher, &TerminationSignalWatcher::terminationRequested);
        ASSERT_EQ(::raise(signalNumber), 0);
        // Delivered from the loop, never from inside the handler.
        EXPECT_EQ(spy.count(), 0);
        ASSERT_TRUE(spy.wait(30'000));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), signalNumber);
        EXPECT_EQ(previousHandlerCalls, 0);
    }

    // The watcher gave the process's handler back, and a new watcher can be made.
    ASSERT_EQ(::raise(signalNumber), 0);
    EXPECT_EQ(previousHandlerCalls, 1);
    EXPECT_NO_THROW(TerminationSignalWatcher again);
    ::sigaction(signalNumber, &original, nullptr);
}

TEST_P(TerminationSignalWatcherTest, ASignalInheritedAsIgnoredStaysIgnored)
{
    // As "nohup" starts a program; another watched signal shows that the watcher works.
    const int ignored = GetParam();
    const int other = ignored == SIGTERM ? SIGINT : SIGTERM;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction original = {};
    ASSERT_EQ(::sigaction(ignored, &ignore, &original), 0);
    // Whatever this process inherited (a script's background job has SIGINT ignored).
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    struct sigaction otherOriginal = {};
    ASSERT_EQ(::sigaction(other, &fallback, &otherOriginal), 0);

    {
        TerminationSignalWatcher watcher;
        QSignalSpy spy(&watcher, &TerminationSignalWatcher::terminationRequested);
        ASSERT_EQ(::raise(ignored), 0);
        ASSERT_EQ(::raise(other), 0);
        // Both went through the process before the loop runs: only the other one arrives.
        ASSERT_TRUE(spy.wait(30'000));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), other);
    }

    struct sigaction after = {};
    ASSERT_EQ(::sigaction(ignored, &original, &after), 0);
    ::sigaction(other, &otherOriginal, nullptr);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalWatcherTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });
