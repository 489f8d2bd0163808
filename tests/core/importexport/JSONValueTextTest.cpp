/*
 * Checks how strings and database values are rendered as JSON text. One test compares quote with
 * fixed strings and then feeds its output back through Qt's JSON parser; the other runs a table of
 * values through value and compares the exact text. The cases show the rule behind it: a number is
 * written bare only if JSON's grammar has a form for it and otherwise becomes a string, while a
 * json value is passed on as it stands.
 */
#include "core/importexport/JSONValueText.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <cmath>

using namespace pelidor;

namespace {

struct Case {
    // Printed when a comparison fails, to tell which entry of the table it was.
    const char *name;
    DBValue value;
    QString expected;
};

} // namespace

TEST(JSONValueTextTest, QuoteEscapesControlCharacters)
{
    // Even a null QString gives a pair of quotes, so the result can stand wherever JSON expects a
    // value.
    EXPECT_EQ(JSONValueText::quote(QString()), QStringLiteral("\"\""));
    EXPECT_EQ(JSONValueText::quote(QStringLiteral("a\tb\nc\rd\"e\\f")), QStringLiteral("\"a\\tb\\nc\\rd\\\"e\\\\f\""));
    EXPECT_EQ(JSONValueText::quote(QString::fromUtf8("\x01\x1f\x7f/")), QString::fromUtf8("\"\\u0001\\u001f\x7f/\""));
    EXPECT_EQ(JSONValueText::quote(QStringLiteral("Zoë 🙂")), QStringLiteral("\"Zoë 🙂\""));

    // Every code point below U+0080 round-trips through a JSON parser.
    QString all;
    // Starts at 1, so NUL is not part of the round trip.
    for (char16_t c = 1; c < 0x80; ++c)
        all += QChar(c);
    // Wrapped in an array because QJsonDocument expects an array or an object at the top level.
    const QByteArray doc = ("[" + JSONValueText::quote(all) + "]").toUtf8();
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(doc, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << doc.constData();
    EXPECT_EQ(parsed.array().at(0).toString(), all);
}

TEST(JSONValueTextTest, ValueOfEveryKind)
{
    // The 500 milliseconds are there for the timestamp case, which expects them as .5 without
    // trailing zeros.
    const auto at = Instant::fromDateTime(QDateTime(QDate(2024, 5, 1), QTime(12, 30, 0, 500), QTimeZone::utc()));
    // A whole double keeps a fraction, so 2 gives 2.0 and still reads as a floating-point number.
    // A double that is not finite gets a lowercase name in quotes, while a decimal keeps its own
    // spelling, as in NaN. An unsupported value that comes without text shows as a quoted question
    // mark.
    const Case cases[] = {
        {"null", DBValue::null(), QStringLiteral("null")},
        {"bool", DBValue::boolean(false), QStringLiteral("false")},
        {"int", DBValue::integer(-7), QStringLiteral("-7")},
        {"double", DBValue::floating(0.1), QStringLiteral("0.1")},
        {"whole double", DBValue::floating(2), QStringLiteral("2.0")},
        {"double nan", DBValue::floating(std::nan("")), QStringLiteral("\"nan\"")},
        {"double -inf", DBValue::floating(-INFINITY), QStringLiteral("\"-inf\"")},
        {"decimal bare", DBValue::decimal(QStringLiteral("12.50")), QStringLiteral("12.50")},
        {"decimal NaN", DBValue::decimal(QStringLiteral("NaN")), QStringLiteral("\"NaN\"")},
        {"decimal empty", DBValue::decimal(QString()), QStringLiteral("\"\"")},
        {"decimal with exponent", DBValue::decimal(QStringLiteral("-1.5E+10")), QStringLiteral("-1.5E+10")},
        // Typed decimals outside JSON's number grammar travel as strings, keeping the JSON valid.
        {"decimal 1.2.3", DBValue::decimal(QStringLiteral("1.2.3")), QStringLiteral("\"1.2.3\"")},
        {"decimal +5", DBValue::decimal(QStringLiteral("+5")), QStringLiteral("\"+5\"")},
        {"decimal .5", DBValue::decimal(QStringLiteral(".5")), QStringLiteral("\".5\"")},
        {"decimal 01", DBValue::decimal(QStringLiteral("01")), QStringLiteral("\"01\"")},
        {"decimal --", DBValue::decimal(QStringLiteral("--")), QStringLiteral("\"--\"")},
        {"json embedded unchecked", DBValue::json(QStringLiteral("{not json")), QStringLiteral("{not json")},
        {"string", DBValue::string(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \\\"hi\\\"\"")},
        {"date", DBValue::date(QStringLiteral("2024-05-01")), QStringLiteral("\"2024-05-01\"")},
        {"timestamp with its fraction", DBValue::timestamp(at), QStringLiteral("\"2024-05-01T12:30:00.5Z\"")},
        {"uuid", DBValue::uuid(QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"))),
         QStringLiteral("\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"")},
        {"bytes", DBValue::bytes(QByteArray::fromHex("00ff")), QStringLiteral("\"0x00ff\"")},
        {"unsupported", DBValue::unsupported(QStringLiteral("point"), std::nullopt), QStringLiteral("\"?\"")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JSONValueText::value(c.value), c.expected) << c.name;
}
