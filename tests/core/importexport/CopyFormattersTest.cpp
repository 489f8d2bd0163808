/*
 * Pins down, by exact string comparison, the text that copied rows turn into in each of the four
 * formats. The first test checks the format names and their way back to a format; the next ones
 * call one formatter each with column names and rows of DBValue. The last goes through
 * tableGridRows, which takes column metadata, grid cells and row indexes and picks the formatter
 * from the format it is given. Each test builds its own data and shares no state, and the SQL
 * expectations rely on PostgresSQLDialect for quoting.
 */
#include "core/importexport/CopyFormat.h"
#include "core/importexport/CopyFormatters.h"
#include "core/postgres/PostgresSQLDialect.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace pelidor;

namespace {

// Decodes the literal as UTF-8, so expectations can hold accents and emoji directly. Only a
// pointer is passed, so the text ends at the first NUL.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(CopyFormatTest, RawValuesInMenuOrder)
{
    QStringList raws;
    for (const CopyFormat format : allCopyFormats)
        raws.append(rawValue(format));
    // The names are collected in the order of allCopyFormats, so moving a format fails here just
    // as renaming one does.
    EXPECT_EQ(raws, (QStringList{s("TSV"), s("JSON"), s("SQL INSERT"), s("Markdown")}));
    for (const CopyFormat format : allCopyFormats)
        EXPECT_EQ(copyFormatFromRawValue(rawValue(format)), format);
    // Parsing is exact about case: a name that differs from the raw value only in case gives no
    // format, rather than the nearest one.
    EXPECT_FALSE(copyFormatFromRawValue(s("tsv")));
    EXPECT_FALSE(copyFormatFromRawValue(s("SQL Insert")));
}

TEST(CopyFormattersTest, Tsv)
{
    const auto at = Instant::fromDateTime(QDateTime(QDate(2024, 5, 1), QTime(12, 30), QTimeZone::utc()));
    // The header is written even without rows, and no line break follows it. The tab inside the
    // first name becomes a backslash and a t, so the one real tab is the separator.
    EXPECT_EQ(CopyFormatters::tsv({s("a\tb"), s("c")}, {}), s("a\\tb\tc"));
    // The first row covers the escapes: tab, line feed, carriage return and backslash are each
    // written as two characters, which keeps a record on one line. Bytes become 0x and lowercase
    // hex, and a time with whole seconds has no fraction. In the second row a null leaves its
    // field empty, so the text ends in a tab, while the string NULL is written as it stands.
    EXPECT_EQ(CopyFormatters::tsv({s("id"), s("note"), s("flag"), s("blob"), s("at")},
                                  {
                                      {DBValue::integer(1), DBValue::string(s("x\ty\nz\r\\")), DBValue::boolean(true),
                                       DBValue::bytes(QByteArray::fromHex("0aff")), DBValue::timestamp(at)},
                                      {DBValue::integer(2), DBValue::null(), DBValue::string(s("NULL")),
                                       DBValue::string(s("Zoë 🙂")), DBValue::null()},
                                  }),
              s("id\tnote\tflag\tblob\tat\n"
                "1\tx\\ty\\nz\\r\\\\\ttrue\t0x0aff\t2024-05-01T12:30:00Z\n"
                "2\t\tNULL\tZoë 🙂\t"));
    // A row wider than the header writes all of its own values.
    EXPECT_EQ(CopyFormatters::tsv({s("a")}, {{DBValue::integer(1), DBValue::integer(2)}}), s("a\n1\t2"));
}

TEST(CopyFormattersTest, Json)
{
    // No rows still gives a valid array: the line breaks next to the brackets are written whether
    // or not anything stands between them.
    EXPECT_EQ(CopyFormatters::json({s("a")}, {}), s("[\n\n]"));
    // Column names are quoted like strings, so the quotes in one are escaped. A JSON value is
    // embedded as it is, not turned into a string, and 12.50 keeps its last zero as a bare number.
    // JSON has no number for NaN, so that decimal becomes a string.
    EXPECT_EQ(CopyFormatters::json({s("id"), s("say \"x\""), s("doc")},
                                   {
                                       {DBValue::integer(1), DBValue::string(s("a\nb")),
                                        DBValue::json(s("{\"k\":[1]}"))},
                                       {DBValue::decimal(s("12.50")), DBValue::null(), DBValue::decimal(s("NaN"))},
                                   }),
              s("[\n"
                "  {\"id\": 1, \"say \\\"x\\\"\": \"a\\nb\", \"doc\": {\"k\":[1]}},\n"
                "  {\"id\": 12.50, \"say \\\"x\\\"\": null, \"doc\": \"NaN\"}\n"
                "]"));
    // Only as many pairs as both the columns and the row have.
    EXPECT_EQ(CopyFormatters::json({s("a"), s("b")}, {{DBValue::integer(1)}}), s("[\n  {\"a\": 1}\n]"));
    // The surplus 2 has no name to go under and is dropped. A row without values becomes an empty
    // object, so the array keeps one element per row.
    EXPECT_EQ(CopyFormatters::json({s("a")}, {{DBValue::integer(1), DBValue::integer(2)}, {}}),
              s("[\n  {\"a\": 1},\n  {}\n]"));
}

TEST(CopyFormattersTest, Markdown)
{
    // The line of dashes is there even without rows, because Markdown needs it to recognise a
    // table.
    EXPECT_EQ(CopyFormatters::markdown({s("a"), s("b")}, {}), s("| a | b |\n| --- | --- |"));
    // A pipe would end the cell, so it is escaped in names and values alike. A line break would
    // end the row, so each becomes a space; CRLF counts as one break, which is why 1 and 2 are one
    // space apart. Null is spelled out here, unlike in TSV.
    EXPECT_EQ(CopyFormatters::markdown({s("a|b"), s("c")},
                                       {
                                           {DBValue::string(s("x|y")), DBValue::null()},
                                           {DBValue::string(s("1\r\n2\n3\r4")), DBValue::string(s("Zoë"))},
                                       }),
              s("| a\\|b | c |\n"
                "| --- | --- |\n"
                "| x\\|y | NULL |\n"
                "| 1 2 3 4 | Zoë |"));
}

TEST(CopyFormattersTest, SqlInsert)
{
    const PostgresSQLDialect dialect;
    const TableIdentifier table{s("public"), s("t")};
    // Without rows there is no statement at all, as an INSERT with nothing after VALUES is not
    // valid SQL. The comparison does not tell a null QString from an empty one.
    EXPECT_EQ(CopyFormatters::sqlInsert(table, {s("a"), s("b")}, {}, dialect), QString());
    EXPECT_EQ(CopyFormatters::sqlInsert(table, {s("a"), s("b")},
                                        {{DBValue::integer(1), DBValue::string(s("x"))},
                                         {DBValue::integer(2), DBValue::null()}},
                                        dialect),
              s("INSERT INTO \"public\".\"t\" (\"a\", \"b\") VALUES\n"
                "  (1, 'x'),\n"
                "  (2, NULL);"));
    // Names and values with quotes, line breaks and Unicode go through the dialect.
    EXPECT_EQ(CopyFormatters::sqlInsert({s("my \"s\""), s("T.1")}, {s("it's")}, {{DBValue::string(s("O'Brien\nZoë"))}},
                                        dialect),
              s("INSERT INTO \"my \"\"s\"\"\".\"T.1\" (\"it's\") VALUES\n"
                "  ('O''Brien\nZoë');"));
    // Identity ALWAYS values kept; a table whose every column the server fills gets its defaults.
    EXPECT_EQ(CopyFormatters::sqlInsert(table, {s("id")}, {{DBValue::integer(1)}}, dialect, true),
              s("INSERT INTO \"public\".\"t\" (\"id\") OVERRIDING SYSTEM VALUE VALUES\n"
                "  (1);"));
    // With no columns there is nothing to put in a VALUES list, so each of the two empty rows gets
    // a statement of its own and two rows are still inserted.
    EXPECT_EQ(CopyFormatters::sqlInsert(table, {}, {{}, {}}, dialect),
              s("INSERT INTO \"public\".\"t\" DEFAULT VALUES;\n"
                "INSERT INTO \"public\".\"t\" DEFAULT VALUES;"));
}

// Rows of a table copied as SQL INSERT load back into a table of the same definition: generated
// columns are left out and identity ALWAYS values kept; other formats copy every column.
TEST(CopyFormattersTest, TableRowsAsSqlInsert)
{
    const PostgresSQLDialect dialect;
    const TableIdentifier table{s("s"), s("gen")};
    // Sets just the name and the generation, the two properties that the expectations below depend
    // on.
    const auto column = [](const char *name, ColumnInfo::Generation generation) {
        ColumnInfo info;
        info.name = s(name);
        info.generation = generation;
        return info;
    };
    const auto cell = [](DBValue value) { return GridCell{std::move(value)}; };
    // Cells are matched to columns by position and rows are picked by index, so each column list
    // below has four entries to fit these rows.
    const QList<QList<GridCell>> rows{
        {cell(DBValue::integer(1)), cell(DBValue::integer(2)), cell(DBValue::integer(4)), cell(DBValue::integer(9))},
        {cell(DBValue::integer(2)), cell(DBValue::null()), cell(DBValue::null()), cell(DBValue::integer(8))},
    };
    const QList<ColumnInfo> generated{column("id", ColumnInfo::Generation::AlwaysIdentity),
                                      column("a", ColumnInfo::Generation::None),
                                      column("twice", ColumnInfo::Generation::Expression),
                                      column("k", ColumnInfo::Generation::ByDefaultIdentity)};
    // Index 7 is past the end and is skipped, the repeated 1 counts once, and row 0 comes before
    // row 1 although it was asked for later. The Expression column is left out together with its
    // cells 4 and NULL, while the ByDefaultIdentity column keeps 9 and 8.
    EXPECT_EQ(CopyFormatters::tableGridRows(CopyFormat::SqlInsert, generated, rows, {1, 7, 0, 1}, table, dialect),
              s("INSERT INTO \"s\".\"gen\" (\"id\", \"a\", \"k\") OVERRIDING SYSTEM VALUE VALUES\n"
                "  (1, 2, 9),\n"
                "  (2, NULL, 8);"));
    // A column shown twice is named once, where it first appears.
    const QList<ColumnInfo> repeated{column("a", ColumnInfo::Generation::None),
                                     column("id", ColumnInfo::Generation::AlwaysIdentity),
                                     column("twice", ColumnInfo::Generation::Expression),
                                     column("a", ColumnInfo::Generation::None)};
    // Row 0 is 1, 2, 4, 9: the first a takes 1 and id takes 2, the Expression column loses its 4,
    // and the second a is dropped with its 9. Naming a column twice would make PostgreSQL reject
    // the INSERT.
    EXPECT_EQ(CopyFormatters::tableGridRows(CopyFormat::SqlInsert, repeated, rows, {0}, table, dialect),
              s("INSERT INTO \"s\".\"gen\" (\"a\", \"id\") OVERRIDING SYSTEM VALUE VALUES\n"
                "  (1, 2);"));
    // The same columns as TSV keep the computed one and its 4.
    EXPECT_EQ(CopyFormatters::tableGridRows(CopyFormat::Tsv, generated, rows, {0}, table, dialect),
              s("id\ta\ttwice\tk\n1\t2\t4\t9"));
    const QList<ColumnInfo> plain{column("id", ColumnInfo::Generation::None), column("a", ColumnInfo::Generation::None),
                                  column("b", ColumnInfo::Generation::None), column("k", ColumnInfo::Generation::None)};
    // With no generated column all four are written and the OVERRIDING clause is gone, which shows
    // that it comes from the AlwaysIdentity column and is not added to every statement.
    EXPECT_EQ(CopyFormatters::tableGridRows(CopyFormat::SqlInsert, plain, rows, {1}, table, dialect),
              s("INSERT INTO \"s\".\"gen\" (\"id\", \"a\", \"b\", \"k\") VALUES\n"
                "  (2, NULL, NULL, 8);"));
}
