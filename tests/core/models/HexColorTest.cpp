#include "core/models/HexColor.h"

#include <gtest/gtest.h>

using namespace pelidor;

TEST(HexColorTest, ParsesSixAndEightDigits)
{
    const RGBAColor red{0xE5 / 255.0, 0x48 / 255.0, 0x4D / 255.0, 1};
    for (const char *text : {"#E5484D", "E5484D", "  #e5484d\n", "\te5484D "}) {
        const auto color = HexColor::parse(QString::fromLatin1(text));
        ASSERT_TRUE(color) << text;
        EXPECT_EQ(*color, red) << text;
    }
    EXPECT_EQ(HexColor::parse(QStringLiteral("#00000080"))->alpha, 128 / 255.0);
    EXPECT_EQ(HexColor::parse(QStringLiteral("112233FF"))->alpha, 1.0);
    EXPECT_EQ(*HexColor::parse(QStringLiteral("#FF800000")), (RGBAColor{1, 128 / 255.0, 0, 0}));
}

TEST(HexColorTest, RefusesOtherTexts)
{
    for (const char *text : {"", "#", "#FFF", "FFFFF", "#FFFFFFF", "FFFFFFFFF", "##E5484D", "#E5484G", "E5 484D",
                             "+E5484D", "0xE5484D", "#E5484D #"}) {
        EXPECT_FALSE(HexColor::parse(QString::fromLatin1(text))) << text;
    }
    // Full-width digits are digits, but not hexadecimal ones here.
    EXPECT_FALSE(HexColor::parse(QStringLiteral("#\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16")));
}

TEST(HexColorTest, FormatsUpperCaseWithoutAlpha)
{
    EXPECT_EQ(HexColor::format({1, 0.5, 0, 1}), QStringLiteral("#FF8000")); // 127.5 rounds up
    EXPECT_EQ(HexColor::format(*HexColor::parse(QStringLiteral("#E5484D"))), QStringLiteral("#E5484D"));
    EXPECT_EQ(HexColor::format(*HexColor::parse(QStringLiteral("a1b2c3d4"))), QStringLiteral("#A1B2C3"));
    EXPECT_EQ(HexColor::format({0, 0, 0, 0}), QStringLiteral("#000000"));
}
