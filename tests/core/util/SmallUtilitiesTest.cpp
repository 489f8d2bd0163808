#include "core/util/CoreResourceBundle.h"
#include "core/util/GridColumnWidth.h"
#include "core/util/LineBreaks.h"
#include "core/util/NameForDisplay.h"
#include "core/util/ParagraphText.h"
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

// A name is shown on one line with its bidirectional controls as marks, so it cannot reorder
// itself or the text around it; right-to-left letters and other characters stay as they are,
// and a long one is cut.
// An edit made in a text document goes back into the text with every character the edit did not
// touch as it was: CR LF, CR, U+2029, U+2028 and no-break spaces outside the edit stay.
TEST(ParagraphTextTest, AnEditKeepsTheLineBreaksItDidNotTouch)
{
    const QChar P = QChar::ParagraphSeparator;
    const QString text = QStringLiteral("{\"a\":\r\n \"x\u00a0y\u2028z\"\r}\n");
    const QString held = ParagraphText::held(text);
    EXPECT_EQ(held, QStringLiteral("{\"a\":") + P + QStringLiteral(" \"x\u00a0y\u2028z\"") + P + u'}' + P);
    const struct {
        const char *name;
        QString edited;
        QString expected;
    } cases[] = {
        {"untouched", held, text},
        {"typed at the end", held + u'X', text + u'X'},
        {"typed at the start", u'X' + held, u'X' + text},
        {"one character replaced", QString(held).replace(u'x', u'w'), QString(text).replace(u'x', u'w')},
        {"a CR LF removed", QString(held).remove(5, 1), QStringLiteral("{\"a\": \"x\u00a0y\u2028z\"\r}\n")},
        {"Return and Shift+Return typed", QString(held).insert(1, QString(P) + QChar::LineSeparator),
         QStringLiteral("{\n\n\"a\":\r\n \"x\u00a0y\u2028z\"\r}\n")},
        {"everything replaced", QStringLiteral("[1]"), QStringLiteral("[1]")},
        {"emptied", QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParagraphText::merged(text, c.edited), c.expected) << c.name;
    EXPECT_EQ(ParagraphText::merged(QString(), QStringLiteral("{}")), QStringLiteral("{}"));
}

TEST(NameForDisplayTest, BidiControlsShowAsMarksLineBreaksAsSpacesAndALongNameIsCut)
{
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("orders"), QStringLiteral("orders")},
        {QStringLiteral("\u202Egnp.exe"), QStringLiteral("\u27E8U+202E\u27E9gnp.exe")},
        {QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De"),
         QStringLiteral("a\u27E8U+202A\u27E9b\u27E8U+202B\u27E9c\u27E8U+202C\u27E9d\u27E8U+202D\u27E9e")},
        {QStringLiteral("\u2066x\u2067y\u2068z\u2069"),
         QStringLiteral("\u27E8U+2066\u27E9x\u27E8U+2067\u27E9y\u27E8U+2068\u27E9z\u27E8U+2069\u27E9")},
        {QStringLiteral("l\u200Er\u200Fa\u061C"),
         QStringLiteral("l\u27E8U+200E\u27E9r\u27E8U+200F\u27E9a\u27E8U+061C\u27E9")},
        {QStringLiteral("two\nlines\r\nthree\u2028"), QStringLiteral("two lines three ")},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD.png"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD.png")},
        {QStringLiteral("\U0001F469\u200D\U0001F4BB"), QStringLiteral("\U0001F469\u200D\U0001F4BB")},
        {QStringLiteral("\u27E8U+202E\u27E9"), QStringLiteral("\u27E8U+202E\u27E9")},
        {QStringLiteral("orders\n").repeated(100'000), QStringLiteral("orders ").repeated(28) + QStringLiteral("ord…")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        const QString shown = nameForDisplay(c.name);
        EXPECT_EQ(shown, c.shown) << c.name.toStdString();
        EXPECT_EQ(nameForDisplay(shown), shown) << "shown twice, shown the same";
    }
    EXPECT_EQ(bidiControlsMarked(QStringLiteral("Drop \u202Eelbat?\nIt cannot be undone.")),
              QStringLiteral("Drop \u27E8U+202E\u27E9elbat?\nIt cannot be undone."));
}
