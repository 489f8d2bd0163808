/*
 * Runs the GoogleTest suite inside a QApplication with the program's dialog and key handling
 * installed, by default without needing a display.
 */
#include "app/base/CtrlChordKeys.h"
#include "app/base/DialogReturnKeys.h"
#include "core/util/TLSLibrary.h"
#include "support/PostedEventsDrain.h"
#include "support/ProgramFolders.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    pelidor::initializeTLSLibrary();
    // QApplication picks its platform plugin while being constructed, so this must come first; a
    // non-empty value from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application, so it is destroyed after it.
    const pelidor::test::ProgramFolders folders(argv[0]);
    if (!folders.isValid()) {
        std::fprintf(stderr, "no temporary directory for the program's data and configuration folders\n");
        return 1;
    }
    QApplication app(argc, argv);
    pelidor::DialogReturnKeys::install(app);
    pelidor::CtrlChordKeys::install(app);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new pelidor::test::PostedEventsDrain);
    return RUN_ALL_TESTS();
}
