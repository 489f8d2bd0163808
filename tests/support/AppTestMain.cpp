#include "core/util/TLSLibrary.h"
#include "support/PostedEventsDrain.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    pelidor::initializeTLSLibrary();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new pelidor::test::PostedEventsDrain);
    return RUN_ALL_TESTS();
}
