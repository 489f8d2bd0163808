#include "core/util/CoreResourceBundle.h"
#include "core/util/GridColumnWidth.h"
#include "core/util/LineBreaks.h"
#include "core/util/PelidorCoreInfo.h"
#include "core/util/Trim.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelidor;

TEST(GridColumnWidthTest, ResolveClampsToTheBounds)
{
    using namespace GridColumnWidth;
    EXPECT_EQ(defaultMin, 60);
    EXPECT_EQ(defaultMax, 400);
    EXPECT_EQ(sampleRowCap, 100);
    EXPECT_EQ(resolve(10, defaultMin, defaultMax), 60);
    EXPECT_EQ(resolve(1000, defaultMin, defaultMax), 400);
    EXPECT_EQ(resolve(120, defaultMin, defaultMax), 120);
    EXPECT_EQ(resolve(60, defaultMin, defaultMax), 60);
    EXPECT_EQ(resolve(std::nan(""), defaultMin, defaultMax), 60);
    // The maximum wins over the minimum when they cross.
    EXPECT_EQ(resolve(10, 500, 400), 400);
}

TEST(PelidorCoreInfoTest, Version)
{
    EXPECT_STREQ(PelidorCoreInfo::version, "0.1.0");
}

TEST(CoreResourceBundleTest, HoldsTheFormatterScript)
{
    const auto &bundle = CoreResourceBundle::shared();
    EXPECT_EQ(&bundle, &CoreResourceBundle::shared());
    EXPECT_EQ(bundle.path(QStringLiteral("sql-formatter.min.js")),
              QStringLiteral(":/pelidor_PelidorCore.bundle/sql-formatter.min.js"));
    const auto script = bundle.contents(QStringLiteral("sql-formatter.min.js"));
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->contains("sqlFormatter"));
    EXPECT_FALSE(bundle.contents(QStringLiteral("no-such-file.js")));
}

TEST(TrimTest, TrimsHorizontalSpaceOnly)
{
    EXPECT_EQ(trimmedHorizontally(QStringLiteral(" \t\u00A0\u2003x y\u3000 ")), QStringLiteral("x y"));
    EXPECT_EQ(trimmedHorizontally(QStringLiteral("\n x \r\n")), QStringLiteral("\n x \r\n"));
    EXPECT_EQ(trimmedHorizontally(QStringLiteral(" \t ")), QString());
}

TEST(LineBreaksTest, EachBreakOrEachRunBecomesOneSpace)
{
    const struct {
        QString text;
        QString asSpaces;
        QString collapsed;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a\n\nb"), QStringLiteral("a  b"), QStringLiteral("a b")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a b"), QStringLiteral("a b")},
        {QStringLiteral("\va\fb\r"), QStringLiteral(" a b "), QStringLiteral("a b")},
        {QStringLiteral("a\u0085b\u2028c\u2029d"), QStringLiteral("a b c d"), QStringLiteral("a b c d")},
        {QStringLiteral(" a \n b "), QStringLiteral(" a   b "), QStringLiteral(" a   b ")},
        {QStringLiteral("\n\n"), QStringLiteral("  "), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lineBreaksAsSpaces(c.text), c.asSpaces) << c.text.toStdString();
        EXPECT_EQ(lineBreaksCollapsed(c.text), c.collapsed) << c.text.toStdString();
    }
}
