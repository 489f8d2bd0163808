#include "core/models/DBValueInput.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>

using namespace pelidor;
using Family = DBValueInput::Family;

namespace {

struct FamilyCase {
    const char *typeName;
    Family expected;
};

struct ParseCase {
    const char *name;
    QString text;
    const char *typeName;
    DBValue expected;
};

struct FailureCase {
    const char *name;
    QString text;
    const char *typeName;
    QString message;
};

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(DBValueInputTest, FamilyOfTypeName)
{
    const FamilyCase cases[] = {
        {"integer[]", Family::Other},
        {"boolean[]", Family::Other},
        {"smallint", Family::Int},
        {"INTEGER", Family::Int},
        {"bigint", Family::Int},
        {"boolean", Family::Bool},
        {"real", Family::Double},
        {"double precision", Family::Double},
        {"numeric(10,2)", Family::Decimal},
        {"decimal", Family::Decimal},
        {"uuid", Family::Uuid},
        {"json", Family::Json},
        {"jsonb", Family::Json},
        {"date", Family::Date},
        {"timestamp(3) with time zone", Family::Timestamp},
        {"timestamp without time zone", Family::Timestamp},
        {"bytea", Family::Bytes},
        {"text", Family::Text},
        {"character varying(20)", Family::Text},
        {"character", Family::Text},
        {"name", Family::Text},
        {"citext", Family::Text},
        {"bpchar", Family::Text},
        // Catalog spellings only: aliases fall through to Other.
        {"int4", Family::Other},
        {"bool", Family::Other},
        {"varchar", Family::Other},
        {"time with time zone", Family::Other},
        {"interval", Family::Other},
        {"", Family::Other},
        // A type of the user's own (an enum, a domain) whose name begins like a built-in one.
        {"realm", Family::Other},
        {"integers", Family::Other},
        {"date_note", Family::Other},
        {"timestamped", Family::Other},
        {"jsonish", Family::Other},
        {"textual", Family::Other},
        {"names", Family::Other},
        {"uuid_kind", Family::Other},
        {"numerals", Family::Other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DBValueInput::family(q(c.typeName)), c.expected) << c.typeName;
}

TEST(DBValueInputTest, ParsesEachFamily)
{
    const auto at = Instant::fromDateTime(QDateTime(QDate(2024, 5, 1), QTime(12, 30), QTimeZone::utc()));
    const ParseCase cases[] = {
        {"int with blanks and tab", q(" \t42 "), "integer", DBValue::integer(42)},
        {"int plus sign", q("+7"), "bigint", DBValue::integer(7)},
        {"int min", q("-9223372036854775808"), "bigint", DBValue::integer(std::numeric_limits<qint64>::min())},
        {"int max", q("9223372036854775807"), "bigint", DBValue::integer(std::numeric_limits<qint64>::max())},
        {"double", q(" 1.5e3 "), "double precision", DBValue::floating(1500)},
        {"double hex float", q("0x1p-2"), "real", DBValue::floating(0.25)},
        {"double inf", q("-Infinity"), "real", DBValue::floating(-INFINITY)},
        {"double zero with a large exponent", q("0.000e999"), "double precision", DBValue::floating(0)},
        {"double smallest subnormal", q("5e-324"), "double precision", DBValue::floating(5e-324)},
        {"decimal exponent", q("1e5"), "numeric", DBValue::decimal(q("1e5"))},
        {"decimal unchecked shape", q("1.2.3"), "numeric", DBValue::decimal(q("1.2.3"))},
        {"decimal dashes", q("--"), "numeric", DBValue::decimal(q("--"))},
        {"decimal trimmed", q(" 12.50 "), "numeric(10,2)", DBValue::decimal(q("12.50"))},
        {"decimal NaN keeps case", q("NaN"), "numeric", DBValue::decimal(q("NaN"))},
        {"decimal infinity", q(" Infinity "), "numeric", DBValue::decimal(q("Infinity"))},
        {"decimal negative infinity", q("-infinity"), "numeric", DBValue::decimal(q("-infinity"))},
        {"decimal short infinity", q("+INF"), "numeric(10,2)", DBValue::decimal(q("+INF"))},
        {"bool YES", q("YES"), "boolean", DBValue::boolean(true)},
        {"bool T", q("T"), "boolean", DBValue::boolean(true)},
        {"bool 0", q(" 0 "), "boolean", DBValue::boolean(false)},
        {"bool n", q("n"), "boolean", DBValue::boolean(false)},
        {"uuid mixed case", q(" 6F9619FF-8b86-D011-B42D-00C04FC964FF "), "uuid",
         DBValue::uuid(QUuid(q("6f9619ff-8b86-d011-b42d-00c04fc964ff")))},
        {"json untrimmed and unchecked", q(" {not json "), "jsonb", DBValue::json(q(" {not json "))},
        {"date trimmed, unchecked", q(" tomorrow "), "date", DBValue::date(q("tomorrow"))},
        // Only UTC in the grid's form is read here; the server reads every other text itself.
        {"timestamp displayed form", q("2024-05-01T12:30:00Z"), "timestamp with time zone", DBValue::timestamp(at)},
        {"timestamp UTC microseconds", q("2024-05-01T12:30:00.000001Z"), "timestamp(0) without time zone",
         DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(at.microsecondsSinceEpoch() + 1))},
        {"timestamp other form", q(" 2024-05-01 12:30 "), "timestamp",
         DBValue::unsupported(q("timestamp"), q("2024-05-01 12:30"))},
        {"timestamp offset, dropped by the server", q("2024-01-02 03:04:05+05"), "timestamp(0) without time zone",
         DBValue::unsupported(q("timestamp(0) without time zone"), q("2024-01-02 03:04:05+05"))},
        {"timestamp zero offset", q("2024-05-01T12:30:00+00:00"), "timestamp with time zone",
         DBValue::unsupported(q("timestamp with time zone"), q("2024-05-01T12:30:00+00:00"))},
        {"timestamp seventh digit, rounded by the server", q("2024-05-01T12:30:00.1234567Z"), "timestamp with time zone",
         DBValue::unsupported(q("timestamp with time zone"), q("2024-05-01T12:30:00.1234567Z"))},
        {"timestamp hour 24", q("2024-05-01T24:00:00Z"), "timestamp with time zone",
         DBValue::unsupported(q("timestamp with time zone"), q("2024-05-01T24:00:00Z"))},
        {"bytea 0x mixed case", q("0xaB"), "bytea", DBValue::bytes(QByteArray(1, char(171)))},
        {"bytea \\X", q("\\XaB"), "bytea", DBValue::bytes(QByteArray(1, char(171)))},
        {"bytea zero byte", q("\\x00"), "bytea", DBValue::bytes(QByteArray(1, '\0'))},
        {"bytea prefix alone", q("0x"), "bytea", DBValue::bytes({})},
        {"bytea empty", q(""), "bytea", DBValue::bytes({})},
        {"bytea no prefix", q(" 00ff "), "bytea", DBValue::bytes(QByteArray::fromHex("00ff"))},
        {"text keeps blanks", q("  NULL  "), "text", DBValue::string(q("  NULL  "))},
        {"text unicode", q("Zoë 🙂"), "character varying(5)", DBValue::string(q("Zoë 🙂"))},
        {"array is other", q(" {1,2} "), "integer[]", DBValue::unsupported(q("integer[]"), q(" {1,2} "))},
        {"alias is other", q("x"), "varchar", DBValue::unsupported(q("varchar"), q("x"))},
    };
    for (const auto &c : cases) {
        const auto result = DBValueInput::parse(c.text, q(c.typeName));
        ASSERT_TRUE(result.isSuccess()) << c.name << ": " << result.error().message.toStdString();
        EXPECT_EQ(result.value(), c.expected) << c.name << ": " << result.value().displayString().toStdString();
    }
}

// What an editor starts from, typed back unchanged, is the value it was made from: a timestamp
// keeps its fraction of a second, which the display text drops.
TEST(DBValueInputTest, EditTextReadsBackAsTheSameValue)
{
    const auto at = [](int ms, int us) {
        const auto whole = Instant::fromDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
        return DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(whole.microsecondsSinceEpoch() + ms * 1000 + us));
    };
    const struct {
        DBValue value;
        const char *typeName;
        const char *text;
    } cases[] = {
        {at(0, 0), "timestamp with time zone", "2024-01-02T03:04:05Z"},
        {at(500, 0), "timestamp without time zone", "2024-01-02T03:04:05.5Z"},
        {at(123, 456), "timestamp(6) with time zone", "2024-01-02T03:04:05.123456Z"},
        {at(0, 10), "timestamp with time zone", "2024-01-02T03:04:05.00001Z"},
        {DBValue::floating(0.1), "double precision", "0.1"},
        {DBValue::decimal(QStringLiteral("1.500")), "numeric", "1.500"},
        {DBValue::bytes(QByteArray::fromHex("00ff")), "bytea", "0x00ff"},
        {DBValue::string(QStringLiteral(" a\r\nb\u2028 ")), "text", " a\r\nb\u2028 "},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.value.editText(), q(c.text)) << c.text;
        const auto parsed = DBValueInput::parse(c.value.editText(), q(c.typeName));
        ASSERT_TRUE(parsed.isSuccess()) << c.text;
        EXPECT_EQ(parsed.value(), c.value) << c.text;
    }
}

TEST(DBValueInputTest, DoubleNaNReadsAsNaN)
{
    const auto result = DBValueInput::parse(q("nan"), q("real"));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(std::isnan(result.value().doubleValue()));
}

TEST(DBValueInputTest, RefusalsQuoteTheTextAsGiven)
{
    const FailureCase cases[] = {
        {"empty int", q(""), "integer", q("\"\" is not a valid integer")},
        {"int out of range", q("9223372036854775808"), "bigint", q("\"9223372036854775808\" is not a valid integer")},
        {"int below range", q("-9223372036854775809"), "bigint", q("\"-9223372036854775809\" is not a valid integer")},
        {"int line break kept in quotes", q("42\n"), "integer", q("\"42\n\" is not a valid integer")},
        {"int sign alone", q("-"), "integer", q("\"-\" is not a valid integer")},
        {"int fraction", q(" 1.0 "), "integer", q("\" 1.0 \" is not a valid integer")},
        {"int non-ASCII digits", q("٤٢"), "integer", q("\"٤٢\" is not a valid integer")},
        // A long text is quoted cut, with its length.
        {"int long text", q("7").repeated(300), "integer",
         q("\"") + q("7").repeated(200) + q("…\" (300 characters) is not a valid integer")},
        {"double empty", q(""), "real", q("\"\" is not a valid number")},
        {"double decimal comma", q("1,5"), "double precision", q("\"1,5\" is not a valid number")},
        {"double trailing junk", q("1.5x"), "real", q("\"1.5x\" is not a valid number")},
        {"double leading line break", q("\n1"), "real", q("\"\n1\" is not a valid number")},
        // Beyond the range the server refuses it; it must not become an infinity or a zero.
        {"double overflow", q("1e400"), "double precision", q("\"1e400\" is out of range for type double precision")},
        {"double underflow", q("-1e-400"), "double precision",
         q("\"-1e-400\" is out of range for type double precision")},
        {"double hexadecimal underflow", q("0xap-5000"), "real", q("\"0xap-5000\" is out of range for type real")},
        {"decimal comma", q("12,5"), "numeric", q("\"12,5\" is not a valid numeric value")},
        {"decimal empty", q("  "), "numeric", q("\"  \" is not a valid numeric value")},
        {"decimal word", q("Infinite"), "numeric", q("\"Infinite\" is not a valid numeric value")},
        {"decimal signed NaN", q("-NaN"), "numeric", q("\"-NaN\" is not a valid numeric value")},
        {"bool Off", q("Off"), "boolean", q("\"Off\" is not a valid boolean (true/false)")},
        {"uuid braces", q("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"), "uuid",
         q("\"{6f9619ff-8b86-d011-b42d-00c04fc964ff}\" is not a valid UUID")},
        {"uuid no dashes", q("6f9619ff8b86d011b42d00c04fc964ff"), "uuid",
         q("\"6f9619ff8b86d011b42d00c04fc964ff\" is not a valid UUID")},
        {"bytea odd", q("abc"), "bytea", q("bytea input must be an even-length hex string")},
        {"bytea odd after prefix", q("0x0"), "bytea", q("bytea input must be an even-length hex string")},
        {"bytea not hex", q("zz"), "bytea", q("\"zz\" is not valid hex")},
        {"bytea only one prefix", q("0x0x"), "bytea", q("\"0x0x\" is not valid hex")},
        // A digit with a combining mark is one character, so the length is odd.
        {"bytea combining mark", q("0a\u03011"), "bytea", q("bytea input must be an even-length hex string")},
        {"bytea non-ASCII pair", q(" é1 "), "bytea", q("\" é1 \" is not valid hex")},
    };
    for (const auto &c : cases) {
        const auto result = DBValueInput::parse(c.text, q(c.typeName));
        ASSERT_TRUE(result.isFailure()) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
    }
}
