#include "core/util/LongText.h"

#include <gtest/gtest.h>

using namespace pelidor;

TEST(LongTextTest, AQuotedValueIsCutToItsFirstCharactersOrLine)
{
    const QString a200 = QStringLiteral("a").repeated(200);
    const QString e = QStringLiteral("e\u0301");       // one character, two code units
    const QString face = QStringLiteral("\U0001F600"); // one character, a surrogate pair
    const struct {
        const char *name;
        QString value;
        QString quoted;
    } cases[] = {
        {"empty", QString(), QStringLiteral("\"\"")},
        {"short, its line break kept", QStringLiteral("42\n"), QStringLiteral("\"42\n\"")},
        {"exactly the length", a200, QLatin1Char('"') + a200 + QLatin1Char('"')},
        {"one character more", a200 + QLatin1Char('b'),
         QLatin1Char('"') + a200 + QStringLiteral("…\" (201 characters)")},
        {"a long line", QStringLiteral("x").repeated(5000),
         QLatin1Char('"') + QStringLiteral("x").repeated(200) + QStringLiteral("…\" (5,000 characters)")},
        {"a long script: its first line", QStringLiteral("SELECT 1;\r\n") + QStringLiteral("-- x\n").repeated(100),
         QStringLiteral("\"SELECT 1;…\" (511 characters)")},
        {"a long text after a first empty line", QStringLiteral("\n") + a200,
         QStringLiteral("\"\n") + QStringLiteral("a").repeated(199) + QStringLiteral("…\" (201 characters)")},
        {"accented letters stay whole", e.repeated(201),
         QLatin1Char('"') + e.repeated(200) + QStringLiteral("…\" (402 characters)")},
        {"surrogate pairs stay whole", face.repeated(201),
         QLatin1Char('"') + face.repeated(200) + QStringLiteral("…\" (201 characters)")},
        {"one letter under thousands of marks", QLatin1Char('a') + QStringLiteral("\u0301").repeated(5000),
         QStringLiteral("\"a") + QStringLiteral("\u0301").repeated(799) + QStringLiteral("…\" (5,001 characters)")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quotedValue(c.value), c.quoted) << c.name;
}

TEST(LongTextTest, AShownTextIsCutAtItsLengthOrItsLines)
{
    const QString fortyLines = QStringLiteral("line\r\n").repeated(39) + QStringLiteral("last");
    const QString long2000 = QStringLiteral("y").repeated(2000);
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"short", QStringLiteral("relation \"t\" does not exist"), QStringLiteral("relation \"t\" does not exist")},
        {"exactly the length", long2000, long2000},
        {"forty lines, CR LF as one break", fortyLines, fortyLines},
        {"a server error echoing a long value",
         QStringLiteral("invalid input syntax for type integer: \"") + QStringLiteral("z").repeated(5000)
             + QStringLiteral("\""),
         QStringLiteral("invalid input syntax for type integer: \"") + QStringLiteral("z").repeated(2000 - 40)
             + QStringLiteral("… (5,041 characters in all)")},
        {"a line more", fortyLines + QStringLiteral("\nmore"), fortyLines + QStringLiteral("… (243 characters in all)")},
        {"thousands of empty lines", QStringLiteral("\n").repeated(3000),
         QStringLiteral("\n").repeated(39) + QStringLiteral("… (3,000 characters in all)")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shownText(c.text), c.shown) << c.name;
}

// A row, a tab, a title or an accessible name shows a long text's first characters and a mark,
// however long or however many lines the whole; a tooltip shows more, still cut and marked.
TEST(LongTextTest, ARowsLineAndTooltipAreCutWhateverTheWhole)
{
    const QString a200 = QStringLiteral("a").repeated(200);
    const QString face = QStringLiteral("\U0001F600");
    const QString statement = QStringLiteral("SELECT '") + QStringLiteral("x").repeated(2'000'000)
                              + QStringLiteral("';");
    const QString script = QStringLiteral("SELECT 1;\n").repeated(100'000);
    const struct {
        const char *name;
        QString text;
        QString line;
        QString tooltip;
    } cases[] = {
        {"short", QStringLiteral("SELECT 1"), QStringLiteral("SELECT 1"), QStringLiteral("SELECT 1")},
        {"exactly the length", a200, a200, a200},
        {"one character more", a200 + QLatin1Char('b'), QStringLiteral("a").repeated(199) + QStringLiteral("…"),
         a200 + QLatin1Char('b')},
        {"a 2 MB statement on one line", statement,
         QStringLiteral("SELECT '") + QStringLiteral("x").repeated(191) + QStringLiteral("…"),
         QStringLiteral("SELECT '") + QStringLiteral("x").repeated(1992)
             + QStringLiteral("… (2,000,010 characters in all)")},
        {"a script of many short lines", script,
         QStringLiteral("SELECT 1;\n").repeated(19) + QStringLiteral("SELECT 1;…"),
         QStringLiteral("SELECT 1;\n").repeated(39) + QStringLiteral("SELECT 1;… (1,000,000 characters in all)")},
        {"surrogate pairs stay whole", face.repeated(300), face.repeated(199) + QStringLiteral("…"), face.repeated(300)},
    };
    for (const auto &c : cases) {
        const QString line = shownLine(c.text);
        EXPECT_EQ(line, c.line) << c.name;
        EXPECT_EQ(shownLine(line), line) << c.name << ": shown twice, shown the same";
        EXPECT_EQ(shownText(c.text), c.tooltip) << c.name;
    }
}
