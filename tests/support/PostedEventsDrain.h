#pragma once

#include "core/util/PostedWork.h"

#include <gtest/gtest.h>

namespace pelidor::test {

// Delivers what a test left queued for the main thread once the test and its fixture are
// gone: the resumption of a coroutine whose store has just finished the call it awaited, a
// deferred delete. Without it that work would run at the start of the next test, or never
// when the program ends, and its coroutine frames would be reported as leaks.
class PostedEventsDrain : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const ::testing::TestInfo &) override { deliverPostedWork(); }

    // Work a test stopped but did not wait for (an abandoned connection attempt) still ends on
    // its own thread and resumes its coroutine here: the program waits for it, for a while.
    void OnTestProgramEnd(const ::testing::UnitTest &) override { finishPostedWork(std::chrono::seconds(10)); }
};

} // namespace pelidor::test
