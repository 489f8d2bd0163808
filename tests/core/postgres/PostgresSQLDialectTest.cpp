/*
 * Checks, without a server, the exact SQL text that PostgresSQLDialect produces for names,
 * literals, limits, casts and table changes. Nearly all tests walk a table of inputs and expected
 * texts and print the input when one differs. The rules build on one another: a literal of any
 * kind that contains a backslash takes the escape form of quoteLiteral, and casts use the type
 * without its length. A change to quoting or stripping can therefore fail several tests at once.
 */
#include "core/postgres/PostgresSQLDialect.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace pelidor;

namespace {

struct TextCase {
    QString input;
    QString expected;
};

// The microseconds count from the whole second, so 7'000 stands for .007 and 5 for .000005.
Instant utc(int year, int month, int day, int hour, int minute, int second, int microseconds)
{
    const QDateTime dt(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    return Instant::fromMicrosecondsSinceEpoch(dt.toSecsSinceEpoch() * 1'000'000 + microseconds);
}

} // namespace

TEST(PostgresSQLDialectTest, QuotingAndPlaceholders)
{
    const PostgresSQLDialect d;
    // A quote inside a name is doubled and the whole is then wrapped, so a lone quote becomes
    // four. The empty name isn't refused; it gives a bare pair of quotes.
    const TextCase identifiers[] = {
        {"", "\"\""},           {"MyTable", "\"MyTable\""},
        {"a\"b", "\"a\"\"b\""}, {"\"", "\"\"\"\""},
        {"it's", "\"it's\""},   {QStringLiteral("Ŝtraße \U0001F418"), QStringLiteral("\"Ŝtraße \U0001F418\"")},
    };
    for (const auto &c : identifiers)
        EXPECT_EQ(d.quoteIdentifier(c.input), c.expected) << c.input.toStdString();

    // Quotes are doubled in both forms, while backslashes are doubled only together with the E
    // prefix. Line breaks and tabs stay as they are and don't call for the escape form.
    const TextCase literals[] = {
        {"", "''"},
        {"it's", "'it''s'"},
        {"''", "''''''"},
        {"\"x\"\n\t", "'\"x\"\n\t'"},
        // With a backslash: an escape string, which reads the same whatever
        // standard_conforming_strings says.
        {"a\\b", "E'a\\\\b'"},
        {"\\'); DROP TABLE t; --", "E'\\\\''); DROP TABLE t; --'"},
        {"\\", "E'\\\\'"},
    };
    for (const auto &c : literals)
        EXPECT_EQ(d.quoteLiteral(c.input), c.expected) << c.input.toStdString();

    EXPECT_EQ(d.parameterPlaceholder(1), QStringLiteral("$1"));
    EXPECT_EQ(d.parameterPlaceholder(12), QStringLiteral("$12"));
    // The parts are quoted one by one, so the dot inside a.b stays part of the schema's name.
    EXPECT_EQ(d.qualifiedName({QStringLiteral("a.b"), QStringLiteral("My\"T")}), QStringLiteral("\"a.b\".\"My\"\"T\""));
}

TEST(PostgresSQLDialectTest, LimitClause)
{
    const PostgresSQLDialect d;
    // An offset of zero or less is left out, whereas the limit is written as given, even 0 or -1.
    // The last offset doesn't fit 32 bits and guards against narrowing.
    const std::tuple<qint64, qint64, const char *> cases[] = {
        {100, 0, "LIMIT 100"},
        {100, 200, "LIMIT 100 OFFSET 200"},
        {100, 1, "LIMIT 100 OFFSET 1"},
        {100, -5, "LIMIT 100"},
        {0, 0, "LIMIT 0"},
        {-1, 0, "LIMIT -1"},
        {1000000, 10000000000, "LIMIT 1000000 OFFSET 10000000000"},
    };
    for (const auto &[limit, offset, expected] : cases)
        EXPECT_EQ(d.limitClause(limit, offset), QString::fromLatin1(expected)) << limit << " " << offset;
}

TEST(PostgresSQLDialectTest, LiteralOfEveryKind)
{
    const PostgresSQLDialect d;
    // 3.0 keeps its fraction so that it doesn't turn into an integer, and NaN and the infinities
    // are quoted because SQL has no bare number for them. Timestamps carry three fraction digits,
    // or six when milliseconds aren't enough: 250'000 gives .250 and 250'001 gives .250001.
    // Instants before 1970 borrow from the second before, so -1 ends in 59.999999. Bytes start
    // with a backslash and so take the escape form, even when empty. An unsupported value without
    // text becomes NULL.
    const std::pair<DBValue, QString> cases[] = {
        {DBValue::null(), "NULL"},
        {DBValue::boolean(true), "TRUE"},
        {DBValue::boolean(false), "FALSE"},
        {DBValue::integer(-42), "-42"},
        {DBValue::integer(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {DBValue::floating(1.5), "1.5"},
        {DBValue::floating(3.0), "3.0"},
        {DBValue::floating(1e-05), "1e-05"},
        {DBValue::floating(1e16), "1e+16"},
        {DBValue::floating(std::nan("")), "'NaN'"},
        {DBValue::floating(INFINITY), "'Infinity'"},
        {DBValue::floating(-INFINITY), "'-Infinity'"},
        {DBValue::decimal(QStringLiteral("12.50")), "'12.50'"},
        {DBValue::string(QStringLiteral("it's \\n")), "E'it''s \\\\n'"},
        {DBValue::date(QStringLiteral("2024-02-29")), "'2024-02-29'"},
        {DBValue::json(QStringLiteral("{\"a\":\"b'c\"}")), "'{\"a\":\"b''c\"}'"},
        {DBValue::timestamp(utc(2024, 5, 1, 12, 30, 0, 250'000)), "'2024-05-01T12:30:00.250Z'"},
        {DBValue::timestamp(utc(2024, 5, 1, 12, 30, 0, 0)), "'2024-05-01T12:30:00.000Z'"},
        {DBValue::timestamp(utc(2024, 5, 1, 12, 30, 0, 7'000)), "'2024-05-01T12:30:00.007Z'"},
        // Sub-millisecond digits are the server's own precision and must not be lost.
        {DBValue::timestamp(utc(2024, 5, 1, 12, 30, 0, 250'001)), "'2024-05-01T12:30:00.250001Z'"},
        {DBValue::timestamp(utc(2024, 5, 1, 12, 30, 0, 5)), "'2024-05-01T12:30:00.000005Z'"},
        {DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(-1'000)), "'1969-12-31T23:59:59.999Z'"},
        {DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(-1)), "'1969-12-31T23:59:59.999999Z'"},
        {DBValue::uuid(QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"))),
         "'6f9619ff-8b86-d011-b42d-00c04fc964ff'"},
        {DBValue::bytes(QByteArray::fromHex("00AB27ff")), "E'\\\\x00ab27ff'"},
        {DBValue::bytes({}), "E'\\\\x'"},
        {DBValue::unsupported(QStringLiteral("point"), QStringLiteral("(1,'2)")), "'(1,''2)'"},
        {DBValue::unsupported(QStringLiteral("text[]"), QStringLiteral("{\"a\\\"b\",NULL}")), "E'{\"a\\\\\"b\",NULL}'"},
        {DBValue::unsupported(QStringLiteral("point"), std::nullopt), "NULL"},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(d.literal(value), expected) << value.displayString().toStdString();
}

TEST(PostgresSQLDialectTest, ColumnTypes)
{
    const PostgresSQLDialect d;
    // The comparison covers the order too, which is alphabetical; a new type has to be put in its
    // place here as well.
    EXPECT_EQ(d.commonColumnTypes(),
              (QStringList{"bigint",      "bigserial", "boolean",  "bytea", "date",  "double precision",
                           "inet",        "integer",   "interval", "json",  "jsonb", "numeric",
                           "real",        "serial",    "smallint", "text",  "time",  "timestamp",
                           "timestamptz", "uuid",      "varchar"}));
    EXPECT_EQ(d.defaultNewColumnType(), QStringLiteral("serial"));
}

TEST(PostgresSQLDialectTest, StrippedColumnType)
{
    // A group is removed only if it holds plain numbers separated by commas, with blanks allowed
    // around them; a sign, a letter, a missing number or a missing bracket leaves the text alone.
    // What follows the group is kept, as in numeric(10,2)[] becoming numeric[]. Outer blanks go
    // only when a group was removed.
    const TextCase cases[] = {
        {"numeric(10,2)", "numeric"},
        {"character varying(255)", "character varying"},
        {"timestamp(3) with time zone", "timestamp with time zone"},
        {"numeric(10,2)[]", "numeric[]"},
        {"numeric( 10 , 2 )", "numeric"},
        {QStringLiteral("numeric(\u0661\u0662)"), "numeric"}, // Arabic-Indic digits are numbers too
        {"\tnumeric(4) ", "numeric"},
        {"f(1)(2)", "f(2)"}, // only the first group
        {"varchar(n)", "varchar(n)"},
        {"numeric()", "numeric()"},
        {"numeric(10", "numeric(10"},
        {"numeric)10(", "numeric)10("},
        {"numeric(-1)", "numeric(-1)"},
        {"numeric(1\t2)", "numeric(1\t2)"},
        {" integer ", " integer "}, // unchanged text is not trimmed
        {"integer[]", "integer[]"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PostgresSQLDialect::strippedColumnType(c.input), c.expected) << c.input.toStdString();
}

TEST(PostgresSQLDialectTest, CastExpression)
{
    const PostgresSQLDialect d;
    // The length is dropped first, then character and bit are swapped for a type that takes any
    // length, whatever the case of the letters and with array brackets kept: bit(8)[][] becomes
    // bit varying[][]. Without a length in the input, character and bit stay as written. The
    // quoted "char" is a type of its own and must not be mistaken for char.
    const TextCase cases[] = {
        {"character varying(255)", "$2::character varying"},
        {"integer[]", "$2::integer[]"},
        {"numeric(10,2)", "$2::numeric"},
        {"timestamp(6) without time zone", "$2::timestamp without time zone"},
        {"bit varying(8)", "$2::bit varying"},
        // Without their length these would mean one character or one bit and cut the value.
        {"character(10)", "$2::bpchar"},
        {"char(3)", "$2::bpchar"},
        {"CHARACTER(3)", "$2::bpchar"},
        {"character(10)[]", "$2::bpchar[]"},
        {"bit(8)", "$2::bit varying"},
        {"bit(8)[][]", "$2::bit varying[][]"},
        {"character", "$2::character"},
        {"bit", "$2::bit"},
        {"\"char\"", "$2::\"char\""},
        {"varchar(n)", "$2::varchar(n)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(d.castExpression(QStringLiteral("$2"), c.input), c.expected) << c.input.toStdString();
}

TEST(PostgresSQLDialectTest, ColumnTypeChangesAndIndexDrops)
{
    const PostgresSQLDialect d;
    // The table is handed over already quoted, while the column is a raw name that the dialect
    // quotes itself.
    const QString table = QStringLiteral("\"s\".\"t\"");
    const QString prefix = QStringLiteral("ALTER TABLE \"s\".\"t\" ALTER COLUMN \"My\"\"Col\" TYPE bigint");
    // A missing, null or blank expression adds no USING. Only spaces and tabs at the ends are
    // trimmed; a line break counts as content, so it is kept inside an expression and even on its
    // own.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, prefix},
        {QString(), prefix},
        {QStringLiteral("   \t "), prefix},
        {QStringLiteral("  c::bigint\t"), prefix + QStringLiteral(" USING c::bigint")},
        {QStringLiteral("\n"), prefix + QStringLiteral(" USING \n")},
        {QStringLiteral(" a\nb "), prefix + QStringLiteral(" USING a\nb")},
    };
    for (const auto &[usingExpression, expected] : cases)
        EXPECT_EQ(d.alterColumnTypeStatement(table, QStringLiteral("My\"Col"), QStringLiteral("bigint"),
                                             usingExpression),
                  expected);

    const TableIdentifier index{QStringLiteral("Sch"), QStringLiteral("i\"x")};
    const QString drop = QStringLiteral("DROP INDEX \"Sch\".\"i\"\"x\"");
    EXPECT_EQ(d.dropIndexStatement(index, {QStringLiteral("Sch"), QStringLiteral("t")}), drop);
    // Another table gives the same text, since PostgreSQL finds an index by its own schema and
    // name.
    EXPECT_EQ(d.dropIndexStatement(index, {QStringLiteral("other"), QStringLiteral("u")}), drop);
}
