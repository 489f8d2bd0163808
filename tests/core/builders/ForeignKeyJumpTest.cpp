/*
 * Tests the step from a cell to the row its foreign key refers to. A column name picks the key,
 * the row's values become equality filters on the referenced columns, and each value supplies its
 * own filter text. If one key column has no such text there is no jump at all, since a filter on
 * part of the key could match other rows.
 */
#include "core/driver/ForeignKeyJump.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace pelidor;

namespace {

// The two lists pair up by position. They are passed separately so that a test can make them
// differ in length.
ForeignKeyInfo fk(const char *name, QStringList columns, QStringList referenced)
{
    ForeignKeyInfo key;
    key.name = QString::fromLatin1(name);
    key.columns = std::move(columns);
    key.referencedTable = {QStringLiteral("public"), QStringLiteral("regions")};
    key.referencedColumns = std::move(referenced);
    return key;
}

Instant utc(int year, int month, int day, int hour, int minute, int second, int microseconds)
{
    const QDateTime dt(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    // The microseconds are added to the whole seconds by hand because QTime goes no finer than
    // milliseconds.
    return Instant::fromMicrosecondsSinceEpoch(dt.toSecsSinceEpoch() * 1'000'000 + microseconds);
}

// The filter a jump is expected to produce: an enabled equality test whose column is the
// referenced one.
FilterPredicate equals(const char *column, const char *value)
{
    return FilterPredicate{QString::fromLatin1(column), FilterOperator::Equals, QString::fromLatin1(value), true};
}

} // namespace

TEST(ForeignKeyJumpTest, AColumnJumpsAlongTheFirstKeyThatHoldsIt)
{
    TableInfo info;
    // Both keys hold "region". The first in the list wins, even though the second consists of that
    // column alone.
    info.foreignKeys = {fk("a_fk", {"country", "region"}, {"country", "code"}), fk("b_fk", {"region"}, {"id"})};
    EXPECT_EQ(ForeignKeyJump::foreignKey(QStringLiteral("region"), info), info.foreignKeys[0]);
    EXPECT_EQ(ForeignKeyJump::foreignKey(QStringLiteral("country"), info), info.foreignKeys[0]);
    // Column names are matched with their letter case.
    EXPECT_EQ(ForeignKeyJump::foreignKey(QStringLiteral("Region"), info), std::nullopt);
    EXPECT_EQ(ForeignKeyJump::foreignKey(QStringLiteral("note"), info), std::nullopt);
}

TEST(ForeignKeyJumpTest, EveryKeyColumnNeedsAFilterText)
{
    const ForeignKeyInfo composite = fk("c_fk", {"country", "region"}, {"iso", "code"});
    // The NULL in "note" must not matter, since that column is not part of the key.
    const QHash<QString, DBValue> row{{QStringLiteral("country"), DBValue::string(QStringLiteral("DE"))},
                                      {QStringLiteral("region"), DBValue::integer(-7)},
                                      {QStringLiteral("note"), DBValue::null()}};
    // The names on the two sides differ on purpose: the value comes from "country", but the filter
    // is on "iso".
    EXPECT_EQ(ForeignKeyJump::predicates(composite, row),
              (QList<FilterPredicate>{equals("iso", "DE"), equals("code", "-7")}));

    // Values without a filter text: NULL, raw bytes, and an unsupported type that came without
    // text. One of them in "region" voids the whole jump, although "country" still has its value.
    for (const DBValue &blocker : {DBValue::null(), DBValue::bytes(QByteArray("\x01", 1)),
                                   DBValue::unsupported(QStringLiteral("point"), std::nullopt)}) {
        QHash<QString, DBValue> values = row;
        values.insert(QStringLiteral("region"), blocker);
        EXPECT_EQ(ForeignKeyJump::predicates(composite, values), std::nullopt) << blocker.displayString().toStdString();
    }
    QHash<QString, DBValue> missing = row;
    // A key column absent from the row blocks the jump just as a NULL does.
    missing.remove(QStringLiteral("country"));
    EXPECT_EQ(ForeignKeyJump::predicates(composite, missing), std::nullopt);

    // Pairs stop at the shorter list; a key without columns jumps nowhere.
    EXPECT_EQ(ForeignKeyJump::predicates(fk("short", {"country", "region"}, {"iso"}), row),
              (QList<FilterPredicate>{equals("iso", "DE")}));
    // The result has to be empty rather than a list of no predicates, which would filter nothing
    // and show the whole table.
    EXPECT_EQ(ForeignKeyJump::predicates(fk("empty", {}, {}), row), std::nullopt);
}

TEST(ForeignKeyJumpTest, FilterTextOfEveryKindOfValue)
{
    struct Case {
        DBValue value;
        std::optional<QString> text;
    };
    // Floats keep a fraction, so 2.0 does not turn into 2. Timestamps have three decimals when the
    // microseconds are whole milliseconds (500,000 gives .500) and six otherwise. One microsecond
    // before the epoch must fall in the last second of 1969. An unsupported value is usable only
    // if it came with its text.
    const Case cases[] = {
        {DBValue::null(), std::nullopt},
        {DBValue::boolean(true), QStringLiteral("true")},
        {DBValue::boolean(false), QStringLiteral("false")},
        {DBValue::integer(-42), QStringLiteral("-42")},
        {DBValue::floating(0.1), QStringLiteral("0.1")},
        {DBValue::floating(2.0), QStringLiteral("2.0")},
        {DBValue::decimal(QStringLiteral("12.50")), QStringLiteral("12.50")},
        {DBValue::string(QStringLiteral("it's")), QStringLiteral("it's")},
        {DBValue::date(QStringLiteral("2024-02-29")), QStringLiteral("2024-02-29")},
        {DBValue::json(QStringLiteral("{\"a\": 1}")), QStringLiteral("{\"a\": 1}")},
        {DBValue::timestamp(utc(2024, 1, 1, 0, 0, 1, 500'000)), QStringLiteral("2024-01-01T00:00:01.500Z")},
        {DBValue::timestamp(utc(2024, 5, 1, 12, 30, 45, 123'000)), QStringLiteral("2024-05-01T12:30:45.123Z")},
        {DBValue::timestamp(utc(2024, 5, 1, 12, 30, 45, 0)), QStringLiteral("2024-05-01T12:30:45.000Z")},
        // Finer than milliseconds: all six digits, or the filter would match no row.
        {DBValue::timestamp(utc(2024, 5, 1, 12, 30, 45, 123'456)), QStringLiteral("2024-05-01T12:30:45.123456Z")},
        {DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(-1)), QStringLiteral("1969-12-31T23:59:59.999999Z")},
        {DBValue::uuid(QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"))),
         QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
        {DBValue::bytes(QByteArray("\xab", 1)), std::nullopt},
        {DBValue::unsupported(QStringLiteral("point"), QStringLiteral("(1,2)")), QStringLiteral("(1,2)")},
        {DBValue::unsupported(QStringLiteral("point"), std::nullopt), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.value.filterText(), c.text) << c.value.displayString().toStdString();
}
