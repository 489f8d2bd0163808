#include <QCoreApplication>
#include <gtest/gtest.h>

// Core tests run inside a QCoreApplication so that timers, queued calls and coroutines
// resumed through the event loop behave as they do in the program.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
