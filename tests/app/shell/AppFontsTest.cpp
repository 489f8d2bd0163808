#include "app/base/AppFonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>

using namespace pelidor;

TEST(AppFontsTest, AreTheSystemFontsAtTheirSizes)
{
    const AppFonts &fonts = AppFonts::defaultFonts();
    EXPECT_EQ(fonts.ui.pixelSize(), 13);
    EXPECT_EQ(fonts.uiSemibold.pixelSize(), 13);
    EXPECT_EQ(fonts.uiSemibold.weight(), QFont::DemiBold);
    EXPECT_EQ(fonts.secondary.pixelSize(), 11);
    EXPECT_EQ(fonts.badge.pixelSize(), 9);
    EXPECT_EQ(fonts.badge.weight(), QFont::DemiBold);
    EXPECT_EQ(fonts.mono.pixelSize(), 12);
    EXPECT_TRUE(QFontInfo(fonts.mono).fixedPitch());
    EXPECT_EQ(&fonts, &AppFonts::defaultFonts());
}
