#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace pelidor::test {

// Delivers what a test left queued for the main thread once the test and its fixture are
// gone: the resumption of a coroutine whose store has just finished the call it awaited, a
// deferred delete. Without it that work would run at the start of the next test, or never
// when the program ends, and its coroutine frames would be reported as leaks.
class PostedEventsDrain : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
};

} // namespace pelidor::test
