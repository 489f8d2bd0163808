#include "core/util/TLSLibrary.h"
#include "support/PostedEventsDrain.h"
#include "support/ProgramFolders.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdio>

// Core tests run inside a QCoreApplication so that timers, queued calls and coroutines
// resumed through the event loop behave as they do in the program.
int main(int argc, char **argv)
{
    pelidor::initializeTLSLibrary();
    const pelidor::test::ProgramFolders folders(argv[0]);
    if (!folders.isValid()) {
        std::fprintf(stderr, "no temporary directory for the program's data and configuration folders\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new pelidor::test::PostedEventsDrain);
    return RUN_ALL_TESTS();
}
