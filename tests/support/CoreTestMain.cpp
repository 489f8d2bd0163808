#include "core/util/TLSLibrary.h"
#include "support/PostedEventsDrain.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Core tests run inside a QCoreApplication so that timers, queued calls and coroutines
// resumed through the event loop behave as they do in the program.
int main(int argc, char **argv)
{
    pelidor::initializeTLSLibrary();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new pelidor::test::PostedEventsDrain);
    return RUN_ALL_TESTS();
}
