/*
 * Pins down the exact strings that values are rendered to in the Text, Json and Hex modes, with no
 * view or server involved. The tests call the synchronous render through a short helper, and the
 * last one checks that the awaited form gives the expected text too.
 */
#include "app/grid/InspectorRendering.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Mode = CellInspectorMode;

QString rendered(const DBValue &value, Mode mode)
{
    return InspectorRendering::render(value, mode);
}

} // namespace

TEST(InspectorRenderingTest, TextIsCappedInUserPerceivedCharacters)
{
    // Exactly at the cap nothing is cut. One more character is dropped, and the notice gives the
    // length of the whole value, not of the part shown.
    const QString whole(200'000, QLatin1Char('a'));
    EXPECT_EQ(rendered(DBValue::string(whole), Mode::Text), whole);
    EXPECT_EQ(rendered(DBValue::string(whole + QLatin1Char('b')), Mode::Text),
              whole + QStringLiteral("\n… display truncated (200001 characters total; Copy copies what is shown)"));

    // An emoji with a skin tone is one character of four UTF-16 units.
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD");
    // These are 800,000 UTF-16 units, so a cap counted in units would cut after a quarter of them.
    QString emojis;
    for (int i = 0; i < 200'000; ++i)
        emojis += emoji;
    EXPECT_EQ(rendered(DBValue::string(emojis), Mode::Text), emojis) << "exactly the cap";
    EXPECT_TRUE(rendered(DBValue::string(emojis + emoji), Mode::Text)
                    .endsWith(QStringLiteral("(200001 characters total; Copy copies what is shown)")));
    EXPECT_EQ(rendered(DBValue::null(), Mode::Text), QStringLiteral("NULL"));
}

TEST(InspectorRenderingTest, JsonIsPrettyPrintedWithSortedKeysOrShownAsItIs)
{
    // Text that parses is printed anew, whatever type holds it; the rest stays as it is. The
    // largest 64-bit integer would lose digits as a double, and "1, 2" would turn into valid JSON
    // if it were wrapped in brackets.
    const struct {
        DBValue value;
        QString expected;
    } cases[] = {
        {DBValue::json(QStringLiteral(R"({"b": [1, 2], "a": "x/y"})")),
         QStringLiteral("{\n  \"a\" : \"x\\/y\",\n  \"b\" : [\n    1,\n    2\n  ]\n}")},
        {DBValue::json(QStringLiteral("42")), QStringLiteral("42")},
        {DBValue::string(QStringLiteral(R"(  {"k":true} )")), QStringLiteral("{\n  \"k\" : true\n}")},
        {DBValue::integer(9223372036854775807), QStringLiteral("9223372036854775807")},
        {DBValue::null(), QStringLiteral("NULL")},
        {DBValue::string(QStringLiteral("not json")), QStringLiteral("not json")},
        {DBValue::string(QStringLiteral("1, 2")), QStringLiteral("1, 2")},
        {DBValue::string(QStringLiteral("1], [2")), QStringLiteral("1], [2")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rendered(c.value, Mode::Json), c.expected) << c.value.displayString().toStdString();

    // Nested deeper than the parser's limit: shown unparsed.
    const QString deep = QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']'));
    // The brackets are balanced, so only the depth keeps this from being parsed.
    EXPECT_EQ(rendered(DBValue::json(deep), Mode::Json), deep);
    // Over 2,000,000 bytes of UTF-8: not parsed, only capped.
    const QString large = QStringLiteral("[\"") + QString(1'000'000, QChar(0x00e9)) + QStringLiteral("\"]");
    // Each é takes two bytes, so with brackets and quotes this is 2,000,004 bytes. Pretty-printing
    // would put a line break after the first bracket.
    EXPECT_TRUE(rendered(DBValue::json(large), Mode::Json).startsWith(QStringLiteral("[\"\u00e9")));
}

TEST(InspectorRenderingTest, HexDumpsBytesOrTheTextsUtf8)
{
    EXPECT_EQ(rendered(DBValue::bytes("abc"), Mode::Hex),
              QStringLiteral("00000000  61 62 63") + QString(47 - 8, QLatin1Char(' ')) + QStringLiteral("  |abc|"));
    // No bytes give no line at all, not even an offset.
    EXPECT_EQ(rendered(DBValue::bytes({}), Mode::Hex), QString());
    EXPECT_EQ(rendered(DBValue::null(), Mode::Hex), rendered(DBValue::bytes("NULL"), Mode::Hex));
    // Bytes outside printable ASCII show as dots, one for each byte and not for each character.
    EXPECT_EQ(rendered(DBValue::string(QStringLiteral("é")), Mode::Hex),
              QStringLiteral("00000000  c3 a9") + QString(47 - 5, QLatin1Char(' ')) + QStringLiteral("  |..|"));

    // Runs from 0x1e to 0x2e: two control characters shown as dots, then printable ones from the
    // space on. The 17th byte wraps to offset 0x10 and is itself a full stop.
    QByteArray seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen += char(0x1e + i);
    const QStringList lines = rendered(DBValue::bytes(seventeen), Mode::Hex).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0],
              QStringLiteral("00000000  1e 1f 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d  |.. !\"#$%&'()*+,-|"));
    EXPECT_EQ(lines[1], QStringLiteral("00000010  2e") + QString(45, QLatin1Char(' ')) + QStringLiteral("  |.|"));

    const QStringList capped = rendered(DBValue::bytes(QByteArray(65'537, '\xff')), Mode::Hex).split(QLatin1Char('\n'));
    ASSERT_EQ(capped.size(), 4097);
    EXPECT_TRUE(capped[4095].startsWith(QStringLiteral("0000fff0  ff ff")));
    EXPECT_EQ(capped[4096], QStringLiteral("… 1 more bytes not shown"));
}

TEST(InspectorRenderingTest, AwaitedRenderingIsTheSame)
{
    const QString rendering = await(InspectorRendering::text(DBValue::json(QStringLiteral("[1]")), Mode::Json));
    EXPECT_EQ(rendering, QStringLiteral("[\n  1\n]"));
}
