#include "app/base/AppFonts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>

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
    EXPECT_EQ(fonts.mono.weight(), QFont::Normal);
    EXPECT_EQ(fonts.mono, AppFonts::fixedPitchOrFallback(fonts.mono));
    EXPECT_EQ(&fonts, &AppFonts::defaultFonts());
}

// Whatever fonts a machine has, each installed family stands in for a system fixed font here: one
// the font database marks fixed-pitch is kept as it is; any other is replaced, at the same size
// and weight, by a family marked fixed-pitch, unless the machine has none at all.
TEST(AppFontsTest, FixedWidthTextIsInAFamilyMarkedFixedPitch)
{
    const QStringList families = QFontDatabase::families();
    const bool machineHasOne = std::ranges::any_of(families, [](const QString &family) {
        return QFontInfo(QFont(family)).fixedPitch();
    });
    for (const QString &family : families) {
        SCOPED_TRACE(family.toStdString());
        QFont font(family);
        font.setPixelSize(12);
        font.setWeight(QFont::Normal);
        const QFont chosen = AppFonts::fixedPitchOrFallback(font);
        if (QFontInfo(font).fixedPitch() || !machineHasOne) {
            EXPECT_EQ(chosen, font);
            continue;
        }
        EXPECT_TRUE(QFontInfo(chosen).fixedPitch()) << chosen.family().toStdString();
        EXPECT_EQ(chosen.pixelSize(), 12);
        EXPECT_EQ(chosen.weight(), QFont::Normal);
    }
    if (machineHasOne)
        EXPECT_TRUE(QFontInfo(AppFonts::defaultFonts().mono).fixedPitch());
}
