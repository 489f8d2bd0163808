/*
 * Puts pairs of values through the two forms ColumnValueForm gives a value and checks which pairs
 * come out equal. stored() tells whether a column keeps both as one value, compared() whether its
 * equality takes them as one key. The column's type text steers both: "ab" with and without
 * trailing blanks is one value in character(4) but two in character varying(4).
 */
#include "core/models/ColumnValueForm.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelidor;

// Pairs of values of one column: whether the column stores them as one value, and whether its
// equality takes them as one key.
TEST(ColumnValueFormTest, ValuesOfOneColumnCompareAsItStoresAndAsItsEqualityTakesThem)
{
    const QString numeric = QStringLiteral("numeric(6,2)");
    const auto decimal = [](const char *text) { return DBValue::decimal(QString::fromUtf8(text)); };
    const auto string = [](const char *text) { return DBValue::string(QString::fromUtf8(text)); };
    // The two answers are independent columns of the table. "20e-1" is 20 times 0.1, so it is the
    // same key as "+2.00", yet the two spellings stay different as stored.
    const struct {
        const char *name;
        QString type;
        DBValue a, b;
        bool sameStored, sameKey;
    } cases[] = {
        {"numeric spellings of one number", numeric, decimal("2"), decimal("2.0"), false, true},
        {"numeric with an exponent", numeric, decimal("20e-1"), decimal("+2.00"), false, true},
        {"numeric fractions", numeric, decimal("0.050"), decimal(".5E-1"), false, true},
        {"numeric zero's sign", numeric, decimal("-0.0"), decimal("0"), false, true},
        {"numeric 2 and 20", numeric, decimal("2"), decimal("20"), false, false},
        {"numeric text that is no number", numeric, decimal("1.2.3"), decimal("1.23"), false, false},
        {"numeric NaN read and typed", numeric, DBValue::unsupported(QStringLiteral("NUMERIC"), QStringLiteral("NaN")),
         decimal("nan"), false, true},
        {"numeric infinity spellings", numeric, decimal("Infinity"), decimal("+inf"), false, true},
        {"numbers in a text column", QStringLiteral("text"), string("2"), string("2.0"), false, false},
        {"an enum's label read and typed", QStringLiteral("mood"),
         DBValue::unsupported(QStringLiteral("UNKNOWN 16384"), QStringLiteral("glad")),
         DBValue::unsupported(QStringLiteral("mood"), QStringLiteral("glad")), true, true},
        {"a date's infinity read and typed", QStringLiteral("date"),
         DBValue::unsupported(QStringLiteral("DATE"), QStringLiteral("infinity")),
         DBValue::date(QStringLiteral("infinity")), true, true},
        {"character(4) with and without its blanks", QStringLiteral("character(4)"), string("ab  "), string("ab"), true,
         true},
        {"character varying(4) with and without blanks", QStringLiteral("character varying(4)"), string("ab  "),
         string("ab"), false, false},
        {"double -0 and 0", QStringLiteral("double precision"), DBValue::floating(-0.0), DBValue::floating(0.0), false,
         true},
        {"double NaN and NaN", QStringLiteral("double precision"), DBValue::floating(std::nan("")),
         DBValue::floating(-std::nan("")), true, true},
        {"an integer and its text", QStringLiteral("integer"), DBValue::integer(1), decimal("1"), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColumnValueForm::stored(c.a, c.type) == ColumnValueForm::stored(c.b, c.type), c.sameStored);
        // The compared forms can be tested with plain ==, even for NaN, which in C++ is not equal
        // to itself.
        const DBValue a = ColumnValueForm::compared(c.a, c.type), b = ColumnValueForm::compared(c.b, c.type);
        EXPECT_EQ(a == b, c.sameKey);
        // Equal keys must have equal hashes, or a hash lookup would miss them. Different keys may
        // share a hash, so nothing is asked of those.
        if (c.sameKey)
            EXPECT_EQ(qHash(a), qHash(b));
    }
}
