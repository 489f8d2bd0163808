#include "core/models/DBValue.h"
#include "core/models/GridCell.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace pelidor;

namespace {

struct DisplayCase {
    const char *name;
    DBValue value;
    QString expected;
};

} // namespace

TEST(DBValueTest, DisplayStringOfEveryKind)
{
    const auto at = Instant::fromDateTime(QDateTime(QDate(2024, 5, 1), QTime(14, 30, 0, 999), QTimeZone(2 * 3600)));
    const DisplayCase cases[] = {
        {"null", DBValue::null(), QStringLiteral("NULL")},
        {"true", DBValue::boolean(true), QStringLiteral("true")},
        {"false", DBValue::boolean(false), QStringLiteral("false")},
        {"negative int", DBValue::integer(-42), QStringLiteral("-42")},
        {"int min", DBValue::integer(std::numeric_limits<qint64>::min()), QStringLiteral("-9223372036854775808")},
        {"whole double", DBValue::floating(3.0), QStringLiteral("3.0")},
        {"fraction", DBValue::floating(0.1), QStringLiteral("0.1")},
        {"small", DBValue::floating(1e-05), QStringLiteral("1e-05")},
        {"1e-4 stays plain", DBValue::floating(0.0001), QStringLiteral("0.0001")},
        {"large", DBValue::floating(1e16), QStringLiteral("1e+16")},
        {"below exponent form", DBValue::floating(1e15), QStringLiteral("1000000000000000.0")},
        {"negative zero", DBValue::floating(-0.0), QStringLiteral("-0.0")},
        {"nan", DBValue::floating(std::nan("")), QStringLiteral("nan")},
        {"-inf", DBValue::floating(-INFINITY), QStringLiteral("-inf")},
        {"decimal", DBValue::decimal(QStringLiteral("1.50")), QStringLiteral("1.50")},
        {"string NULL", DBValue::string(QStringLiteral("NULL")), QStringLiteral("NULL")},
        {"date", DBValue::date(QStringLiteral("2024-05-01")), QStringLiteral("2024-05-01")},
        {"timestamp in UTC, whole seconds", DBValue::timestamp(at), QStringLiteral("2024-05-01T12:30:00Z")},
        {"uuid lower case", DBValue::uuid(QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"))),
         QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
        {"json", DBValue::json(QStringLiteral("{\"a\":1}")), QStringLiteral("{\"a\":1}")},
        {"bytes", DBValue::bytes(QByteArray::fromHex("00ABff")), QStringLiteral("0x00abff")},
        {"empty bytes", DBValue::bytes({}), QStringLiteral("0x")},
        {"unsupported with text", DBValue::unsupported(QStringLiteral("point"), QStringLiteral("(1,2)")),
         QStringLiteral("(1,2)")},
        {"unsupported without text", DBValue::unsupported(QStringLiteral("point"), std::nullopt), QStringLiteral("?")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value.displayString(), c.expected) << c.name;
}

TEST(DBValueTest, DoubleTextReadsBackExactly)
{
    for (double d : {0.1, 1.0 / 3.0, 123456.789, 2.5e-300, 1.7976931348623157e308, -4.9e-324}) {
        const QString text = DBValue::doubleText(d);
        EXPECT_EQ(text.toDouble(), d) << text.toStdString();
    }
}

TEST(DBValueTest, EqualityAndHashing)
{
    // Values are equal when they are the same stored value: every NaN is NaN (as the server
    // compares them, and a key holding NaN must find itself); -0.0 is stored apart from 0.0.
    const double nan = std::nan("");
    EXPECT_EQ(DBValue::floating(nan), DBValue::floating(-nan));
    EXPECT_EQ(qHash(DBValue::floating(nan)), qHash(DBValue::floating(-nan)));
    EXPECT_NE(DBValue::floating(nan), DBValue::floating(0.0));
    EXPECT_NE(DBValue::floating(0.0), DBValue::floating(-0.0));
    EXPECT_EQ(DBValue::floating(0.1 + 0.2), DBValue::floating(0.1 + 0.2));

    // Same payload, different kind.
    EXPECT_NE(DBValue::string(QStringLiteral("1")), DBValue::decimal(QStringLiteral("1")));
    EXPECT_NE(DBValue::null(), DBValue::string(QStringLiteral("NULL")));
    EXPECT_TRUE(DBValue::null().isNull());
    EXPECT_FALSE(DBValue::string(QStringLiteral("NULL")).isNull());

    // Canonically equivalent text is two values, as the server holds it: "é" precomposed and
    // as e + combining acute.
    const DBValue composed = DBValue::string(QStringLiteral("caf\u00e9"));
    const DBValue decomposed = DBValue::string(QStringLiteral("cafe\u0301"));
    EXPECT_NE(composed, decomposed);
    EXPECT_EQ(composed, DBValue::string(QStringLiteral("caf\u00e9")));
    EXPECT_NE(DBValue::unsupported(QStringLiteral("citext"), QStringLiteral("caf\u00e9")),
              DBValue::unsupported(QStringLiteral("citext"), QStringLiteral("cafe\u0301")));

    const auto withText = DBValue::unsupported(QStringLiteral("point"), QString());
    const auto withoutText = DBValue::unsupported(QStringLiteral("point"), std::nullopt);
    EXPECT_NE(withText, withoutText);
    EXPECT_EQ(withoutText, DBValue::unsupported(QStringLiteral("point"), std::nullopt));
    EXPECT_NE(qHash(withText), qHash(withoutText));
}

TEST(GridCellTest, CutsAtCapsAndMarksTheCut)
{
    const QString exact(1024, QLatin1Char('a'));
    auto cell = GridCell::make(DBValue::string(exact), GridCell::textCap, GridCell::byteCap);
    EXPECT_FALSE(cell.isTruncated);
    EXPECT_EQ(cell.value.text().size(), 1024);

    cell = GridCell::make(DBValue::string(exact + QLatin1Char('b')), GridCell::textCap, GridCell::byteCap);
    EXPECT_TRUE(cell.isTruncated);
    EXPECT_EQ(cell.value, DBValue::string(exact));

    cell = GridCell::make(DBValue::bytes(QByteArray(512, 'x')), GridCell::textCap, GridCell::byteCap);
    EXPECT_FALSE(cell.isTruncated);
    cell = GridCell::make(DBValue::bytes(QByteArray(513, 'x')), GridCell::textCap, GridCell::byteCap);
    EXPECT_TRUE(cell.isTruncated);
    EXPECT_EQ(cell.value.bytesValue().size(), 512);

    // Dates and unsupported values without text are never cut; unsupported text is.
    const QString longText(5000, QLatin1Char('d'));
    EXPECT_FALSE(GridCell::make(DBValue::date(longText), 10, 10).isTruncated);
    cell = GridCell::make(DBValue::unsupported(QStringLiteral("tsvector"), longText), 10, 10);
    EXPECT_TRUE(cell.isTruncated);
    EXPECT_EQ(cell.value.unsupportedTypeName(), QStringLiteral("tsvector"));
    EXPECT_EQ(cell.value.unsupportedText()->size(), 10);
}

TEST(GridCellTest, NeverSplitsAUserPerceivedCharacter)
{
    // A family emoji (several code points joined) and a letter with two combining accents.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString accented = QStringLiteral("e\u0301\u0323");
    QString text;
    for (int i = 0; i < 3; ++i)
        text += family + accented;
    const auto cell = GridCell::make(DBValue::json(text), 3, 512);
    EXPECT_TRUE(cell.isTruncated);
    EXPECT_EQ(cell.value, DBValue::json(family + accented + family));

    // A cap of zero keeps nothing.
    const auto empty = GridCell::make(DBValue::string(QStringLiteral("ab")), 0, 0);
    EXPECT_TRUE(empty.isTruncated);
    EXPECT_EQ(empty.value, DBValue::string(QString()));

    // Four clusters stay whole with a cap of four, though they span many UTF-16 units.
    EXPECT_FALSE(GridCell::make(DBValue::string(family + accented + family + accented), 4, 512).isTruncated);
}

TEST(GridCellTest, ACutCellIsTheCutOfOneWholeValueOnly)
{
    // Pairs of values that make the same cut cell exactly when they are the same value, also
    // where they are alike up to the cut and beyond.
    const QString head(1100, QLatin1Char('a'));
    const QByteArray bytes(600, 'b');
    struct Case {
        DBValue a;
        DBValue b;
        bool same;
    };
    const Case cases[] = {
        {DBValue::string(head + QStringLiteral("-ROW1")),
         DBValue::string(QString(head).append(QStringLiteral("-ROW1"))), true},
        {DBValue::string(head + QStringLiteral("-ROW1")), DBValue::string(head + QStringLiteral("-ROW2")), false},
        {DBValue::json(head), DBValue::json(head + QLatin1Char('a')), false},
        {DBValue::bytes(bytes + 'x'), DBValue::bytes(QByteArray(bytes).append('x')), true},
        {DBValue::bytes(bytes + 'x'), DBValue::bytes(bytes + 'y'), false},
        {DBValue::unsupported(QStringLiteral("tsvector"), head + QLatin1Char('x')),
         DBValue::unsupported(QStringLiteral("tsvector"), head + QLatin1Char('y')), false},
    };
    for (const Case &c : cases) {
        const GridCell a = GridCell::make(c.a, GridCell::textCap, GridCell::byteCap);
        const GridCell b = GridCell::make(c.b, GridCell::textCap, GridCell::byteCap);
        ASSERT_TRUE(a.isTruncated && b.isTruncated);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a == b, c.same) << c.a.displayString().right(8).toStdString();
    }
    // A whole value keeps nothing more.
    EXPECT_EQ(GridCell::make(DBValue::string(QStringLiteral("x")), GridCell::textCap, GridCell::byteCap),
              (GridCell{DBValue::string(QStringLiteral("x")), false}));
}

TEST(GridCellTest, CellsDifferByTheCutFlag)
{
    const GridCell a{DBValue::string(QStringLiteral("x")), false};
    const GridCell b{DBValue::string(QStringLiteral("x")), true};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.displayText(), b.displayText());
}
