/*
 * Pins down when a query result can be edited and what is known about it then. Result columns that
 * carry a source table OID and column number are paired with an optional table description and
 * passed to ResultEditability::evaluate. The outcome is either a read-only reason or an editable
 * mapping from result positions back to table columns. The tests share one description of
 * order_lines and alter a copy where a case needs a missing key or a repeated column number.
 */
#include "core/driver/ResultEditability.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

using Reason = ResultEditability::ReadOnlyReason;

// orderLines() carries no OID, so nothing ties either value to it. They only have to differ: a
// column list holding both stands for a join.
constexpr quint32 ordersOID = 16384;
constexpr quint32 customersOID = 16390;

// The type name is TEXT even for integer columns, so the types expected of an editable result can
// only come from the table description.
QueryColumn column(const char *label, std::optional<quint32> table, std::optional<qint16> number)
{
    return QueryColumn{QString::fromLatin1(label), QStringLiteral("TEXT"), table, number};
}

QueryColumn computed(const char *label)
{
    return column(label, std::nullopt, std::nullopt);
}

// order_lines(order_id, line_no, note, qty): key (order_id, line_no); column 3 was dropped.
TableInfo orderLines()
{
    TableInfo info;
    info.table = {QStringLiteral("public"), QStringLiteral("order_lines")};
    // The last field is the column number, which does not follow the list position after the gap:
    // note sits at index 2 but has number 4.
    info.columns = {
        {QStringLiteral("order_id"), QStringLiteral("integer"), false, std::nullopt, 1},
        {QStringLiteral("line_no"), QStringLiteral("smallint"), false, std::nullopt, 2},
        {QStringLiteral("note"), QStringLiteral("character varying(40)"), true, std::nullopt, 4},
        {QStringLiteral("qty"), QStringLiteral("integer"), true, QStringLiteral("1"), 5},
    };
    info.primaryKeyColumns = {QStringLiteral("order_id"), QStringLiteral("line_no")};
    info.primaryKeyName = QStringLiteral("order_lines_pkey");
    return info;
}

} // namespace

TEST(ResultEditabilityTest, ReadOnlyReasonsInTheirOrderOfPrecedence)
{
    TableInfo noKey = orderLines();
    noKey.primaryKeyColumns.clear();
    noKey.primaryKeyName.reset();

    struct Case {
        const char *name;
        QList<QueryColumn> columns;
        std::optional<TableInfo> info;
        Reason reason;
    };
    // Some cases meet two reasons, and the expected one shows which wins: computed columns alone
    // give NoSourceMetadata, while one computed column beside two tables gives ComputedColumns,
    // not MultipleTables. Numbers 6 and 3 are absent from the description, so those columns count
    // as computed too.
    const Case cases[] = {
        {"no columns", {}, orderLines(), Reason::NoSourceMetadata},
        {"no table named", {computed("?column?"), computed("now")}, orderLines(), Reason::NoSourceMetadata},
        {"join with an expression",
         {column("order_id", ordersOID, 1), column("name", customersOID, 2), computed("x")},
         orderLines(),
         Reason::ComputedColumns},
        {"join",
         {column("order_id", ordersOID, 1), column("name", customersOID, 2)},
         orderLines(),
         Reason::MultipleTables},
        {"no description",
         {column("order_id", ordersOID, 1), column("line_no", ordersOID, 2)},
         std::nullopt,
         Reason::TableNotResolved},
        {"no key", {column("order_id", ordersOID, 1), column("line_no", ordersOID, 2)}, noKey, Reason::NoPrimaryKey},
        {"a column added since the description was loaded",
         {column("order_id", ordersOID, 1), column("line_no", ordersOID, 2), column("added", ordersOID, 6)},
         orderLines(),
         Reason::ComputedColumns},
        {"a dropped column's number",
         {column("order_id", ordersOID, 1), column("line_no", ordersOID, 3)},
         orderLines(),
         Reason::ComputedColumns},
        {"a table but no column number",
         {column("order_id", ordersOID, 1), column("line_no", ordersOID, std::nullopt)},
         orderLines(),
         Reason::ComputedColumns},
        {"half the key",
         {column("order_id", ordersOID, 1), column("note", ordersOID, 4)},
         orderLines(),
         Reason::PrimaryKeyNotSelected},
    };
    for (const Case &c : cases) {
        const ResultEditability result = ResultEditability::evaluate(c.columns, c.info);
        // An editable result ends the whole test here, before its reason is asked for; a wrong
        // reason only fails its own case and the loop goes on.
        ASSERT_FALSE(result.isEditable()) << c.name;
        EXPECT_EQ(result.readOnlyReason(), c.reason) << c.name;
    }
}

TEST(ResultEditabilityTest, ReasonTextsAndDescription)
{
    QStringList texts;
    // Collecting the texts in iteration order makes the list below fix both the wording and the
    // order of allReadOnlyReasons, so a new reason needs an entry there. The round trip fails if
    // two reasons share a text.
    for (const Reason reason : allReadOnlyReasons) {
        texts << rawValue(reason);
        EXPECT_EQ(readOnlyReasonFromRawValue(rawValue(reason)), reason);
    }
    EXPECT_EQ(texts,
              (QStringList{"no source-table metadata", "columns come from more than one table",
                           "some columns are computed expressions", "the source table could not be resolved",
                           "the source table has no primary key", "the table's full primary key is not in the result",
                           "the query reads the source table more than once",
                           "the query's rows could not be traced to single rows of the source table"}));
    EXPECT_EQ(ResultEditability::readOnly(Reason::NoPrimaryKey).readOnlyDescription(),
              QStringLiteral("read-only: the source table has no primary key"));
    EXPECT_EQ(ResultEditability::editable({}).readOnlyDescription(), std::nullopt);
}

TEST(ResultEditabilityTest, EditableResultMapsColumnsKeysTypesAndNullability)
{
    // SELECT note AS remark, line_no, order_id, line_no AS again FROM order_lines
    const QList<QueryColumn> columns{column("remark", ordersOID, 4), column("line_no", ordersOID, 2),
                                     column("order_id", ordersOID, 1), column("again", ordersOID, 2)};
    const ResultEditability result = ResultEditability::evaluate(columns, orderLines());
    ASSERT_TRUE(result.isEditable());
    const auto &editable = result.editableResult();
    EXPECT_EQ(editable.table, orderLines().table);
    // Keys are positions in the result and values are the table's own names: remark at position 0
    // has number 4, which is note. A column selected twice is mapped at both positions.
    EXPECT_EQ(editable.columnNames, (QHash<int, QString>{{0, "note"}, {1, "line_no"}, {2, "order_id"}, {3, "line_no"}}));
    // line_no is at positions 1 and 3, so 1 is taken; order_id is at 2 but leads because the
    // primary key lists it first.
    EXPECT_EQ(editable.pkColumnIndices, (QList<int>{2, 1})); // key order, lowest index
    EXPECT_EQ(editable.pkColumnNames, (QStringList{"order_id", "line_no"}));
    // Columns the result does not show are included.
    EXPECT_EQ(editable.columnTypes, (QHash<QString, QString>{{"order_id", "integer"},
                                                             {"line_no", "smallint"},
                                                             {"note", "character varying(40)"},
                                                             {"qty", "integer"}}));
    EXPECT_EQ(editable.nullableColumns, (QSet<QString>{"note", "qty"}));
    EXPECT_EQ(result, ResultEditability::evaluate(columns, orderLines()));
    EXPECT_EQ(qHash(result), qHash(ResultEditability::evaluate(columns, orderLines())));

    // Two description columns with one number: the later one wins.
    TableInfo duplicate = orderLines();
    duplicate.columns.append({QStringLiteral("remark"), QStringLiteral("text"), true, std::nullopt, 4});
    const auto withDuplicate = ResultEditability::evaluate(columns, duplicate);
    ASSERT_TRUE(withDuplicate.isEditable());
    EXPECT_EQ(withDuplicate.editableResult().columnNames.value(0), QStringLiteral("remark"));
}
