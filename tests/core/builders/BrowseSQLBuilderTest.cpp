/*
 * Tests how a request to browse a table becomes SQL text, and how its filters and sort order are
 * stored as JSON. Small factories build the requests, which are rendered through a marking
 * dialect, where brackets show what passed through which dialect call, or through the PostgreSQL
 * one, where real quoting counts. Statements are compared as whole strings, so spacing and clause
 * order are part of what is fixed here. No database is involved.
 */
#include "core/driver/BrowseSQLBuilder.h"
#include "core/postgres/PostgresSQLDialect.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace pelidor;

namespace {

// Marks every text that passes through it, so a test sees that no name, value or paging
// clause is written without the dialect.
class MarkingDialect final : public SQLDialect
{
public:
    // The marks are only for reading in expected strings; a bracket inside a name is not escaped.
    QString quoteIdentifier(const QString &name) const override { return QStringLiteral("[%1]").arg(name); }
    QString quoteLiteral(const QString &text) const override { return QStringLiteral("<%1>").arg(text); }
    QString parameterPlaceholder(int index) const override { return QStringLiteral("?%1").arg(index); }
    QString limitClause(qint64 limit, qint64 offset) const override
    {
        // Both numbers are written even at offset 0, so the first page reads LIM(300,0), whereas
        // the PostgreSQL dialect leaves OFFSET out there.
        return QStringLiteral("LIM(%1,%2)").arg(limit).arg(offset);
    }
    // Braces differ from the <> of quoteLiteral(), so an expected <5> also shows which of the two
    // calls rendered the filter value.
    QString literal(const DBValue &value) const override { return QStringLiteral("{%1}").arg(value.displayString()); }
};

FilterPredicate predicate(const char *column, FilterOperator op, const char *value, bool enabled = true)
{
    return FilterPredicate{QString::fromUtf8(column), op, QString::fromUtf8(value), enabled};
}

// The base request: filters, sort, columns and page index stay at their defaults, and each test
// sets only what it is about.
TableBrowseRequest orders()
{
    TableBrowseRequest request;
    request.table = {QStringLiteral("public"), QStringLiteral("orders")};
    request.pageSize = 300;
    return request;
}

} // namespace

TEST(FilterVocabularyTest, OperatorsReadOnlyTheirExactTexts)
{
    QStringList raws;
    QStringList needing;
    for (const FilterOperator op : allFilterOperators) {
        raws << rawValue(op);
        if (needsValue(op))
            needing << rawValue(op);
        // Each text must read back to the very operator it came from, so no two operators can
        // share one.
        EXPECT_EQ(filterOperatorFromRawValue(rawValue(op)), op);
    }
    // The order is checked along with the texts. They are written into SQL and stored under "op"
    // in JSON, so changing one would make filters saved earlier fail to decode.
    EXPECT_EQ(raws,
              (QStringList{"=", "<>", "<", "<=", ">", ">=", "LIKE", "NOT LIKE", "ILIKE", "IS NULL", "IS NOT NULL"}));
    // Nine of the eleven operators take a value.
    EXPECT_EQ(needing.size(), 9);
    EXPECT_FALSE(needing.contains(QStringLiteral("IS NULL")));
    // Near misses in letter case, inner or leading spaces, an alias and an underscore: the text is
    // neither trimmed nor folded before it is matched.
    for (const char *text : {"is not null", "IS NOT  NULL", "!=", "like", " =", "NOT_LIKE", ""})
        EXPECT_FALSE(filterOperatorFromRawValue(QString::fromLatin1(text)).has_value()) << text;
}

TEST(FilterVocabularyTest, PredicatesAndSortRoundTripThroughJson)
{
    // A NULL test keeps its value through a save and a load.
    const FilterPredicate isNull = predicate("deleted_at", FilterOperator::IsNotNull, "kept", false);
    // The predicate is disabled and carries a value its operator does not use, so dropping either
    // on the way to JSON or back would show.
    const QJsonObject json = isNull.toJson();
    EXPECT_EQ(json,
              (QJsonObject{{"column", "deleted_at"}, {"op", "IS NOT NULL"}, {"value", "kept"}, {"isEnabled", false}}));
    EXPECT_EQ(FilterPredicate::fromJson(JsonReader(json)), isNull);

    const SortDescriptor sort{QStringLiteral("created"), false};
    EXPECT_EQ(sort.toJson(), (QJsonObject{{"column", "created"}, {"ascending", false}}));
    EXPECT_EQ(SortDescriptor::fromJson(JsonReader(sort.toJson())), sort);

    // Predicates differing only in isEnabled differ, also within lists.
    EXPECT_NE(predicate("a", FilterOperator::Equals, "1", true), predicate("a", FilterOperator::Equals, "1", false));
    EXPECT_NE((QList{predicate("a", FilterOperator::Equals, "1", false)}),
              (QList{predicate("a", FilterOperator::Equals, "1", true)}));
}

TEST(FilterVocabularyTest, StoredPredicatesWithAFaultFailToDecode)
{
    struct Case {
        const char *json;
        // The key that the error's coding path must name, as its only element.
        const char *faultKey;
    };
    // Three kinds of fault: an operator text that does not match exactly, a key left out, and a
    // value of the wrong type. A missing key gets no default, so a predicate without isEnabled is
    // an error rather than an enabled one.
    const Case cases[] = {
        {R"({"column":"a","op":"is null","value":"","isEnabled":true})", "op"},
        {R"({"column":"a","op":"!=","value":"","isEnabled":true})", "op"},
        {R"({"column":"a","op":"IS  NULL","value":"","isEnabled":true})", "op"},
        {R"({"op":"=","value":"","isEnabled":true})", "column"},
        {R"({"column":"a","value":"","isEnabled":true})", "op"},
        {R"({"column":"a","op":"=","isEnabled":true})", "value"},
        {R"({"column":"a","op":"=","value":""})", "isEnabled"},
        {R"({"column":"a","op":"=","value":1,"isEnabled":true})", "value"},
    };
    for (const Case &c : cases) {
        try {
            FilterPredicate::fromJson(JsonReader::parseObject(QByteArray(c.json)));
            // Reached only when decoding did not throw. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "decoded: " << c.json;
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.codingPath(), QStringList{QString::fromLatin1(c.faultKey)}) << c.json;
        }
    }
    // The direction has no default either: a sort without "ascending" is refused.
    EXPECT_THROW(SortDescriptor::fromJson(JsonReader::parseObject(R"({"column":"a"})")), DecodingError);
}

TEST(BrowseSQLBuilderTest, EachPredicateRendersThroughTheDialect)
{
    const PostgresSQLDialect pg;
    struct Case {
        FilterPredicate predicate;
        // Empty when the predicate is switched off and adds no SQL.
        std::optional<QString> sql;
    };
    // Each condition brings its own parentheses, ready to be joined with AND. Values are quoted as
    // text even for a number such as 5, because PostgreSQL gives a quoted literal its type from
    // the column it is compared with. Quotes are doubled in names and values, so a quote in the
    // typed text cannot end the literal early.
    const Case cases[] = {
        {predicate("id", FilterOperator::Equals, "5"), QStringLiteral(R"(("id" = '5'))")},
        {predicate("id", FilterOperator::NotEquals, "5"), QStringLiteral(R"(("id" <> '5'))")},
        {predicate("id", FilterOperator::LessThan, "5"), QStringLiteral(R"(("id" < '5'))")},
        {predicate("id", FilterOperator::LessOrEqual, "5"), QStringLiteral(R"(("id" <= '5'))")},
        {predicate("id", FilterOperator::GreaterThan, "5"), QStringLiteral(R"(("id" > '5'))")},
        {predicate("id", FilterOperator::GreaterOrEqual, "5"), QStringLiteral(R"(("id" >= '5'))")},
        // Patterns as typed: no wildcards added, no ESCAPE clause.
        {predicate("name", FilterOperator::Like, "ab_c"), QStringLiteral(R"(("name" LIKE 'ab_c'))")},
        {predicate("name", FilterOperator::NotLike, "%x%"), QStringLiteral(R"(("name" NOT LIKE '%x%'))")},
        {predicate("name", FilterOperator::Ilike, "O'Brien%"), QStringLiteral(R"(("name" ILIKE 'O''Brien%'))")},
        // A NULL test ignores its value.
        {predicate("x", FilterOperator::IsNull, "ignored"), QStringLiteral(R"(("x" IS NULL))")},
        {predicate("x", FilterOperator::IsNotNull, ""), QStringLiteral(R"(("x" IS NOT NULL))")},
        // An empty value is compared, not dropped.
        {predicate("note", FilterOperator::Equals, ""), QStringLiteral(R"(("note" = ''))")},
        {predicate("we\"ird", FilterOperator::Equals, "a'); DROP TABLE t; --"),
         QStringLiteral(R"(("we""ird" = 'a''); DROP TABLE t; --'))")},
        {predicate("id", FilterOperator::Equals, "5", false), std::nullopt},
    };
    // Compares optionals, so a disabled predicate has to give no value at all; an empty string
    // would fail.
    for (const Case &c : cases)
        EXPECT_EQ(BrowseSQLBuilder::predicateSQL(c.predicate, pg), c.sql) << c.predicate.column.toStdString();
}

TEST(BrowseSQLBuilderTest, WhereClauseJoinsPredicatesThenTheTrimmedRawCondition)
{
    const MarkingDialect d;
    // The disabled predicate sits in the middle to show that skipping it leaves no stray AND
    // behind.
    const QList<FilterPredicate> two{predicate("a", FilterOperator::Equals, "1"),
                                     predicate("skip", FilterOperator::Equals, "x", false),
                                     predicate("b", FilterOperator::IsNull, "")};
    struct Case {
        QList<FilterPredicate> predicates;
        std::optional<QString> raw;
        std::optional<QString> expected;
    };
    // With nothing left to filter by, the result is empty rather than a blank string, and a raw
    // condition made only of white space, Unicode spaces included, counts as nothing. The
    // parentheses round the raw condition matter because AND binds tighter than OR: without them,
    // "x = 1 OR y = 2" would let in rows with y = 2 that fail the other predicates.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{predicate("a", FilterOperator::Equals, "1", false)}, std::nullopt, std::nullopt},
        {{}, QStringLiteral(" \t\r\n\u00A0\u2028 "), std::nullopt},
        {two, std::nullopt, QStringLiteral("([a] = <1>) AND ([b] IS NULL)")},
        // The raw condition comes last, trimmed at both ends only, with its OR kept inside.
        {two, QStringLiteral("  x = 1 OR  y = 2\n"),
         QStringLiteral("([a] = <1>) AND ([b] IS NULL) AND (x = 1 OR  y = 2)")},
        {{}, QStringLiteral("\n  x\n  OR y  "), QStringLiteral("(x\n  OR y)")},
        // A line comment at the end is closed by a line break, not by the parenthesis it hid.
        {two, QStringLiteral("x = 1 -- the first\n"),
         QStringLiteral("([a] = <1>) AND ([b] IS NULL) AND (x = 1 -- the first\n)")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowseSQLBuilder::whereClause(c.predicates, c.raw, d), c.expected)
            << c.raw.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(BrowseSQLBuilderTest, PageCountAndCellStatements)
{
    const MarkingDialect d;
    TableBrowseRequest full = orders();
    // Not in alphabetical order, so the statement must keep the order given.
    full.visibleColumns = QStringList{QStringLiteral("note"), QStringLiteral("id")};
    full.predicates = {predicate("id", FilterOperator::GreaterThan, "5"),
                       predicate("note", FilterOperator::Like, "a%", false),
                       predicate("status", FilterOperator::IsNull, "x")};
    // The trimming and the parentheses have to hold in whole statements too, not just in
    // whereClause().
    full.rawWhere = QStringLiteral("  a = 1 OR b = 2\n");
    full.sort = SortDescriptor{QStringLiteral("created"), false}; // not among the visible columns
    // Pages count from 0, so index 3 with 300 rows each starts at offset 900.
    full.pageIndex = 3;

    TableBrowseRequest plain = orders();
    // Has a disabled predicate and a blank raw condition, so its statements must have no WHERE,
    // while the sort still applies.
    TableBrowseRequest onlyBlanks = orders();
    onlyBlanks.predicates = {predicate("id", FilterOperator::Equals, "1", false)};
    onlyBlanks.rawWhere = QStringLiteral("  \n ");
    onlyBlanks.sort = SortDescriptor{QStringLiteral("id"), true};
    // An empty list is not the same as no list: without one the statement selects *, with an empty
    // one it names no columns, which PostgreSQL accepts.
    TableBrowseRequest emptyList = orders();
    emptyList.visibleColumns = QStringList{};

    // Page, count and cell must share this filter, or the count would not fit the pages and a cell
    // could come from another row.
    const QString where = QStringLiteral(" WHERE ([id] > <5>) AND ([status] IS NULL) AND (a = 1 OR b = 2)");
    struct Case {
        const char *name;
        QString actual;
        QString expected;
    };
    // The count drops sort and paging, which cannot change it. The cell statement keeps filter and
    // sort, so that an offset means the same row as on the page, but it ignores the request's page
    // index: 605 is used as passed, with a limit of 1.
    const Case cases[] = {
        {"page", BrowseSQLBuilder::selectSQL(full, d),
         "SELECT [note], [id] FROM [public].[orders]" + where + " ORDER BY [created] DESC LIM(300,900)"},
        {"count", BrowseSQLBuilder::exactCountSQL(full, d), "SELECT COUNT(*) FROM [public].[orders]" + where},
        // The sixth row of the third page: the caller passes 2 × 300 + 5.
        {"cell", BrowseSQLBuilder::cellValueSQL(full, QStringLiteral("note"), 605, d),
         "SELECT [note] FROM [public].[orders]" + where + " ORDER BY [created] DESC LIM(1,605)"},
        {"plain page", BrowseSQLBuilder::selectSQL(plain, d),
         QStringLiteral("SELECT * FROM [public].[orders] LIM(300,0)")},
        {"plain count", BrowseSQLBuilder::exactCountSQL(plain, d),
         QStringLiteral("SELECT COUNT(*) FROM [public].[orders]")},
        {"plain cell", BrowseSQLBuilder::cellValueSQL(plain, QStringLiteral("id"), 0, d),
         QStringLiteral("SELECT [id] FROM [public].[orders] LIM(1,0)")},
        {"blank page", BrowseSQLBuilder::selectSQL(onlyBlanks, d),
         QStringLiteral("SELECT * FROM [public].[orders] ORDER BY [id] ASC LIM(300,0)")},
        {"blank count", BrowseSQLBuilder::exactCountSQL(onlyBlanks, d),
         QStringLiteral("SELECT COUNT(*) FROM [public].[orders]")},
        {"empty list", BrowseSQLBuilder::selectSQL(emptyList, d),
         QStringLiteral("SELECT  FROM [public].[orders] LIM(300,0)")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(BrowseSQLBuilderTest, PostgresStatementsQuoteNamesAndValues)
{
    const PostgresSQLDialect pg;
    TableBrowseRequest request;
    // Capitals and inner quotes: unquoted, PostgreSQL would fold the name to lower case, and each
    // inner quote has to be doubled.
    request.table = {QStringLiteral("Sales"), QStringLiteral("order \"items\"")};
    request.visibleColumns = QStringList{QStringLiteral("Id"), QStringLiteral("note")};
    request.predicates = {predicate("note", FilterOperator::Ilike, "%it's%")};
    request.sort = SortDescriptor{QStringLiteral("Id"), true};
    request.pageSize = 100;
    // The first page has offset 0, for which the expected text ends at LIMIT 100.
    request.pageIndex = 0;
    EXPECT_EQ(BrowseSQLBuilder::selectSQL(request, pg),
              QStringLiteral(R"(SELECT "Id", "note" FROM "Sales"."order ""items""" WHERE ("note" ILIKE '%it''s%') )"
                             R"(ORDER BY "Id" ASC LIMIT 100)"));
    // The page now starts at 2 × 100 = 200, while the cell statement keeps the offset of 250 it is
    // given.
    request.pageIndex = 2;
    EXPECT_EQ(BrowseSQLBuilder::cellValueSQL(request, QStringLiteral("note"), 250, pg),
              QStringLiteral(R"(SELECT "note" FROM "Sales"."order ""items""" WHERE ("note" ILIKE '%it''s%') )"
                             R"(ORDER BY "Id" ASC LIMIT 1 OFFSET 250)"));
    EXPECT_TRUE(BrowseSQLBuilder::selectSQL(request, pg).endsWith(QStringLiteral("LIMIT 100 OFFSET 200")));
    // By key: neither filtered nor sorted, each key value cast like the mutation statements'.
    const QHash<QString, QString> types{{QStringLiteral("code"), QStringLiteral("character(4)")},
                                        {QStringLiteral("Id"), QStringLiteral("integer")}};
    // Placeholders are numbered from $1 in the order of the key columns. character(4) becomes
    // bpchar without its length, since a cast to character(4) would cut a longer value to four
    // characters. The column x has no entry among the types and so gets no cast.
    EXPECT_EQ(BrowseSQLBuilder::cellValueByKeySQL(request.table, QStringLiteral("note"),
                                                  {QStringLiteral("code"), QStringLiteral("Id"), QStringLiteral("x")},
                                                  types, pg),
              QStringLiteral(R"(SELECT "note" FROM "Sales"."order ""items""" WHERE "code" = $1::bpchar AND )"
                             R"("Id" = $2::integer AND "x" = $3)"));
}
