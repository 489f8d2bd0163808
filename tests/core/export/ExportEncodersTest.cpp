// The export file formats, byte for byte.
#include "ExportText.h"

#include "core/importexport/CSVExportEncoder.h"
#include "core/importexport/ExportEncoders.h"
#include "core/importexport/ExportFormatKind.h"
#include "core/importexport/ExportValueText.h"
#include "core/importexport/JSONExportEncoder.h"
#include "core/importexport/SQLInsertExportEncoder.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace pelidor;
using pelidor::test::s;

namespace {

using Rows = QList<QList<DBValue>>;

// The microseconds are added separately because QTime only holds milliseconds. With 678'000 the
// instant lies 0.678 seconds after the whole second.
Instant at(int year, int month, int day, int hour, int minute, int second, int microseconds = 0)
{
    const QDateTime whole(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    return Instant::fromMicrosecondsSinceEpoch(whole.toSecsSinceEpoch() * 1'000'000 + microseconds);
}

// The whole file an encoder makes of these columns and rows.
QString encodeAll(ExportRowEncoding &encoder, const QStringList &columns, const Rows &rows)
{
    // begin, encode and finish append to one buffer, so the order of the calls is the order of the
    // file. Some tests send the same encoder through here more than once, which means begin has to
    // clear whatever an earlier run left behind.
    QByteArray out;
    encoder.begin(columns, out);
    for (const auto &row : rows)
        encoder.encode(row, out);
    encoder.finish(out);
    return QString::fromUtf8(out);
}

std::shared_ptr<const SQLDialect> postgres()
{
    return std::make_shared<PostgresSQLDialect>();
}

// Written in upper case here while the expected files have it in lower case, so the tests also pin
// the case of the output.
const QUuid SomeUuid = QUuid::fromString(QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));

// One value of every kind, in declared order.
const QList<DBValue> EveryKind = {
    DBValue::null(),
    DBValue::boolean(true),
    DBValue::integer(-42),
    DBValue::floating(1.5),
    DBValue::decimal(s("12.50")),
    DBValue::string(s("plain")),
    DBValue::date(s("2024-01-02")),
    DBValue::timestamp(at(2024, 1, 2, 3, 4, 5)),
    DBValue::uuid(SomeUuid),
    DBValue::json(s(R"({"a": 1})")),
    DBValue::bytes(QByteArray::fromHex("00ff")),
    DBValue::unsupported(s("xml"), s("<a/>")),
    DBValue::unsupported(s("xml"), std::nullopt),
};

} // namespace

TEST(ExportFormatKindTest, PickerNamesAndExtensions)
{
    QStringList names, extensions;
    // The lists are compared in order, so this pins the order of the kinds as well as their names.
    for (const ExportFormatKind kind : allExportFormatKinds) {
        names.append(rawValue(kind));
        extensions.append(fileExtension(kind));
    }
    EXPECT_EQ(names, (QStringList{s("CSV"), s("JSON"), s("SQL INSERT")}));
    EXPECT_EQ(extensions, (QStringList{s("csv"), s("json"), s("sql")}));
    // A default-constructed set of options has to equal the spelled-out one: CSV with comma and
    // double quote, both flags on and 100 rows to a batch.
    const ExportOptions defaults;
    EXPECT_EQ(defaults, (ExportOptions{ExportFormatKind::Csv, s(","), s("\""), true, true, 100}));
}

// The fraction loses its trailing zeros but keeps its leading ones: 500'000 microseconds give .5,
// 999'990 give .99999 and 1 gives .000001. A whole second has no decimal point at all.
TEST(ExportValueTextTest, TimestampsKeepTheirFraction)
{
    // The instant -500'000 lies half a second before 1970. It has to be split by rounding down,
    // into 23:59:59 of the day before plus 500'000 microseconds; rounding towards zero would leave
    // a negative fraction.
    const struct {
        Instant instant;
        const char *text;
    } cases[] = {
        {at(2024, 1, 2, 3, 4, 5), "2024-01-02T03:04:05Z"},
        {at(2024, 1, 2, 3, 4, 5, 500'000), "2024-01-02T03:04:05.5Z"},
        {at(2024, 1, 2, 3, 4, 5, 678'000), "2024-01-02T03:04:05.678Z"},
        {at(2024, 1, 2, 3, 4, 5, 123'456), "2024-01-02T03:04:05.123456Z"},
        {at(2024, 1, 2, 3, 4, 5, 1), "2024-01-02T03:04:05.000001Z"},
        {at(2024, 2, 29, 23, 59, 59, 999'990), "2024-02-29T23:59:59.99999Z"},
        {Instant::fromMicrosecondsSinceEpoch(-500'000), "1969-12-31T23:59:59.5Z"},
        {at(1, 1, 1, 0, 0, 0), "0001-01-01T00:00:00Z"},
        {at(9999, 12, 31, 23, 59, 59, 10), "9999-12-31T23:59:59.00001Z"},
        {at(1900, 3, 1, 12, 0, 0), "1900-03-01T12:00:00Z"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExportValueText::timestampText(c.instant), s(c.text));
        // The leading x shows that the text is added to the buffer and does not replace what is
        // there.
        QByteArray appended("x");
        ExportValueText::appendTimestamp(appended, c.instant);
        EXPECT_EQ(appended, QByteArray("x") + c.text);
    }
    // Whole seconds read exactly as the display text, in and beyond the common years.
    for (const Instant instant : {at(2024, 1, 2, 3, 4, 5), at(1, 1, 1, 0, 0, 0), at(10000, 1, 1, 0, 0, 0),
                                  Instant::fromMicrosecondsSinceEpoch(-62'200'000'000'000'000)})
        EXPECT_EQ(ExportValueText::timestampText(instant), instant.iso8601WholeSeconds());
    // Years past 9999 take more than four digits, so the expected text is made from the
    // whole-second text by cutting off the Z and adding .25Z.
    EXPECT_EQ(ExportValueText::timestampText(
                  Instant::fromMicrosecondsSinceEpoch(at(10000, 1, 1, 0, 0, 0).microsecondsSinceEpoch() + 250'000)),
              at(10000, 1, 1, 0, 0, 0).iso8601WholeSeconds().chopped(1) + s(".25Z"));
}

TEST(ExportValueTextTest, Utf8OfAnyText)
{
    // The texts mix characters of one, two and four UTF-8 bytes, the last stored in a QString as a
    // surrogate pair. The "<" must survive in front.
    for (const QString &text : {s(""), s("ascii"), s("é ü"), s("Жизнь"), s("a😀b"), s("\u0000x")}) {
        QByteArray out("<");
        ExportValueText::appendUtf8(out, text);
        EXPECT_EQ(out, "<" + text.toUtf8());
    }
    // Half a surrogate pair has no UTF-8 form. It becomes U+FFFD, the bytes EF BF BD, and the z
    // behind it is still written.
    QByteArray lone;
    ExportValueText::appendUtf8(lone, QStringView(u"a\xD800z"));
    EXPECT_EQ(lone, QByteArray("a\xEF\xBF\xBDz"));
}

// A field is quoted if it is empty or holds the delimiter, the quote, a carriage return or a line
// feed, and quotes inside it are doubled: say "hi" becomes "say ""hi""". Spaces and tabs at the
// ends are kept and do not cause quoting by themselves.
TEST(CSVExportEncoderTest, FieldRule)
{
    // The rule follows the configured characters and not fixed ones. With a semicolon as delimiter
    // a,b stays bare, and with an apostrophe as quote it's becomes 'it''s' while double quotes are
    // ordinary text.
    const struct {
        const char *delimiter;
        const char *quote;
        const char *text;
        const char *field;
    } cases[] = {
        {",", "\"", "plain", "plain"},
        {",", "\"", "", "\"\""},
        {",", "\"", "a,b", "\"a,b\""},
        {",", "\"", ",", "\",\""},
        {",", "\"", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {",", "\"", "\"", "\"\"\"\""},
        {",", "\"", "line\nbreak", "\"line\nbreak\""},
        {",", "\"", "cr\r", "\"cr\r\""},
        {",", "\"", "\r\n", "\"\r\n\""},
        {",", "\"", "  padded\t ", "  padded\t "},
        {";", "\"", "semi;colon", "\"semi;colon\""},
        {";", "\"", "a,b", "a,b"},
        {",", "'", "it's", "'it''s'"},
        {",", "'", "say \"hi\"", "say \"hi\""},
        {"\t", "\"", "tab\there", "\"tab\there\""},
        // Whole characters only: a delimiter or quote with a combining mark is another letter.
        {",", "\"", "a,\u0301b", "a,\u0301b"},
        {",", "\"", "x\"\u0301,", "\"x\"\u0301,\""},
        {",", "\"", "Жизнь,x", "\"Жизнь,x\""},
        {",", "\"", "é,x", "\"é,x\""},
        {"😀", "\"", "a😀b", "\"a😀b\""},
        {"😀", "\"", "a,b", "a,b"},
        {"é", "\"", "café", "\"café\""},
        {"é", "\"", "cafe\u0301", "cafe\u0301"},
    };
    for (const auto &c : cases) {
        const CSVExportEncoder encoder(s(c.delimiter), s(c.quote), true);
        EXPECT_EQ(encoder.field(s(c.text)), s(c.field)) << c.delimiter << " " << c.text;
    }
}

// Null writes nothing between its delimiters and an empty string writes a pair of quotes, so a
// reader can tell them apart: 1, null and "" give 1,,"". A row without values is a bare line feed,
// and header names follow the same field rule as values.
TEST(CSVExportEncoderTest, RowsHeaderAndNull)
{
    CSVExportEncoder encoder(s(","), s("\""), true);
    EXPECT_EQ(encodeAll(encoder, {s("id"), s("a,b"), s("")},
                        {{DBValue::integer(1), DBValue::null(), DBValue::string(s(""))}, {}}),
              s("id,\"a,b\",\"\"\n1,,\"\"\n\n"));
    // Header on but no columns: no header line at all.
    EXPECT_EQ(encodeAll(encoder, {}, {{DBValue::integer(7)}}), s("7\n"));
    // With the header off and no rows the file is empty, without even a line feed.
    CSVExportEncoder headless(s(","), s("\""), false);
    EXPECT_EQ(encodeAll(headless, {s("id")}, {}), s(""));

    // Every kind of value; timestamps keep their fraction.
    QList<DBValue> row = EveryKind;
    // The timestamp in EveryKind falls on a whole second, so one with a fraction is added to a
    // copy of the row.
    row.append(DBValue::timestamp(at(2024, 1, 2, 3, 4, 5, 250'000)));
    // The line starts with a comma because the first value is null. The JSON text is quoted for
    // the quotes it contains, and an unsupported value without text is written as a question mark.
    EXPECT_EQ(encodeAll(headless, {}, {row}),
              s(",true,-42,1.5,12.50,plain,2024-01-02,2024-01-02T03:04:05Z,3f2504e0-4f89-11d3-9a0c-0305e82c3301,"
                "\"{\"\"a\"\": 1}\",0x00ff,<a/>,?,2024-01-02T03:04:05.25Z\n"));
}

// Texts the encoder makes itself need the same check as user text. With "-" as delimiter a bare
// -42 would read as two fields, so it is quoted; with ";" it stays bare.
TEST(CSVExportEncoderTest, GeneratedTextsQuotedWhenTheyHoldTheDelimiter)
{
    const struct {
        const char *delimiter;
        DBValue value;
        const char *line;
    } cases[] = {
        {"-", DBValue::integer(-42), "\"-42\"\n"},
        {":", DBValue::timestamp(at(2024, 1, 2, 3, 4, 5)), "\"2024-01-02T03:04:05Z\"\n"},
        {"x", DBValue::bytes(QByteArray::fromHex("ab")), "\"0xab\"\n"},
        {".", DBValue::floating(1.5), "\"1.5\"\n"},
        {";", DBValue::integer(-42), "-42\n"},
    };
    for (const auto &c : cases) {
        CSVExportEncoder encoder(s(c.delimiter), s("\""), false);
        EXPECT_EQ(encodeAll(encoder, {}, {{c.value}}), s(c.line)) << c.delimiter;
    }
    // The quote character is 4 here: the 4 in -42 is doubled to give -442, and a 4 on either side
    // makes it 4-4424.
    CSVExportEncoder quoteIsDigit(s(","), s("4"), false);
    EXPECT_EQ(encodeAll(quoteIsDigit, {}, {{DBValue::integer(-42)}}), s("4-4424\n"));
}

TEST(CSVExportEncoderTest, DoubleTextLayout)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1'000'000.0, "1000000.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    // With no header and no columns, the file is just the value and a line feed.
    CSVExportEncoder csv(s(","), s("\""), false);
    for (const auto &c : cases)
        EXPECT_EQ(encodeAll(csv, {}, {{DBValue::floating(c.value)}}), s(c.text) + QLatin1Char('\n'));
}

// The objects look the same in both layouts, with a space after each colon and each comma inside
// them. Pretty output only adds line breaks and a two-space indent between objects, while compact
// output joins them with a bare comma.
TEST(JSONExportEncoderTest, Layouts)
{
    const QStringList columns{s("id"), s("name")};
    const Rows rows{{DBValue::integer(1), DBValue::string(s("x"))}, {DBValue::integer(2), DBValue::null()}};
    JSONExportEncoder compact(false);
    EXPECT_EQ(encodeAll(compact, columns, rows), s(R"([{"id": 1, "name": "x"},{"id": 2, "name": null}])"
                                                   "\n"));
    JSONExportEncoder pretty(true);
    EXPECT_EQ(encodeAll(pretty, columns, rows),
              s("[\n  {\"id\": 1, \"name\": \"x\"},\n  {\"id\": 2, \"name\": null}\n]\n"));
    // The encoder has already written a file above, so this also shows that a new begin forgets
    // the earlier rows: no comma comes before the first object.
    EXPECT_EQ(encodeAll(pretty, columns, {rows[0]}), s("[\n  {\"id\": 1, \"name\": \"x\"}\n]\n"));
    // Both layouts give the same empty array, so the pretty one may not break the line after the
    // opening bracket until a row arrives.
    for (const bool isPretty : {false, true}) {
        JSONExportEncoder empty(isPretty);
        EXPECT_EQ(encodeAll(empty, columns, {}), s("[]\n"));
    }
    // Extra values are dropped, missing ones omitted, repeated names kept, an empty row is {}.
    JSONExportEncoder ragged(false);
    EXPECT_EQ(encodeAll(ragged, {s("a"), s("a"), s("b")},
                        {{DBValue::integer(1), DBValue::integer(2), DBValue::integer(3), DBValue::integer(4)},
                         {DBValue::integer(5)},
                         {}}),
              s(R"([{"a": 1, "a": 2, "b": 3},{"a": 5},{}])"
                "\n"));
}

// Numbers stay bare only where JSON has a form for them. Infinity and NaN become strings, and so
// does a decimal whose text is not a JSON number, such as 12,5, while 1.5e+10 stays bare. Json
// values are written character for character.
TEST(JSONExportEncoderTest, ValueTexts)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        DBValue value;
        const char *json;
    } cases[] = {
        {DBValue::null(), "null"},
        {DBValue::boolean(false), "false"},
        {DBValue::integer(-7), "-7"},
        {DBValue::floating(0.1), "0.1"},
        {DBValue::floating(1e-05), "1e-05"},
        {DBValue::floating(infinity), R"("inf")"},
        {DBValue::floating(-infinity), R"("-inf")"},
        {DBValue::floating(std::nan("")), R"("nan")"},
        {DBValue::decimal(s("1.5e+10")), "1.5e+10"},
        {DBValue::decimal(s("-0.25")), "-0.25"},
        {DBValue::decimal(s("NaN")), R"("NaN")"},
        {DBValue::decimal(s("12,5")), R"("12,5")"},
        {DBValue::json(s("{not json")), "{not json"},
        {DBValue::string(s("tab\t nl\n cr\r quote\" back\\ bell\x07 del\x7f slash/ é")),
         R"("tab\t nl\n cr\r quote\" back\\ bell\u0007 del)"
         "\x7f"
         R"( slash/ é")"},
        {DBValue::date(s("2024-01-02")), R"("2024-01-02")"},
        {DBValue::timestamp(at(2024, 1, 2, 3, 4, 5, 120'000)), R"("2024-01-02T03:04:05.12Z")"},
        {DBValue::uuid(SomeUuid), R"("3f2504e0-4f89-11d3-9a0c-0305e82c3301")"},
        {DBValue::bytes(QByteArray::fromHex("0a")), R"("0x0a")"},
        {DBValue::unsupported(s("xml"), s("<a/>")), R"("<a/>")"},
        {DBValue::unsupported(s("xml"), std::nullopt), R"("?")"},
    };
    for (const auto &c : cases) {
        JSONExportEncoder encoder(false);
        EXPECT_EQ(encodeAll(encoder, {s("v")}, {{c.value}}), s("[{\"v\": ") + s(c.json) + s("}]\n"));
    }
    // Column names are escaped like string values, here a quote and a control character.
    JSONExportEncoder encoder(false);
    EXPECT_EQ(encodeAll(encoder, {s("a\"\u0001")}, {{DBValue::null()}}), s(R"([{"a\"\u0001": null}])"
                                                                           "\n"));
}

// Names are quoted with inner quotes doubled, and the rows form one statement that ends in a
// semicolon. NaN is written as a string, since SQL has no bare literal for it. Timestamps differ
// from the CSV form: a whole second gets .000, while six digits stay six.
TEST(SQLInsertExportEncoderTest, StatementText)
{
    // Four rows do not fill a batch of 100, so the statement is written by finish.
    SQLInsertExportEncoder encoder({s("sales"), s("Order \"lines\"")}, 100, postgres());
    // The four backslashes expected for the bytes value are two in the file. Inside a PostgreSQL
    // E'' string those two stand for one, which leaves the hex form \x00ff.
    EXPECT_EQ(encodeAll(encoder, {s("id"), s("Note")},
                        {{DBValue::integer(1), DBValue::string(s("it's"))},
                         {DBValue::integer(2), DBValue::null()},
                         {DBValue::floating(std::nan("")), DBValue::timestamp(at(2024, 1, 2, 3, 4, 5))},
                         {DBValue::bytes(QByteArray::fromHex("00ff")),
                          DBValue::timestamp(at(2024, 1, 2, 3, 4, 5, 123'456))}}),
              s("INSERT INTO \"sales\".\"Order \"\"lines\"\"\" (\"id\", \"Note\") VALUES\n"
                "  (1, 'it''s'),\n"
                "  (2, NULL),\n"
                "  ('NaN', '2024-01-02T03:04:05.000Z'),\n"
                "  (E'\\\\x00ff', '2024-01-02T03:04:05.123456Z');\n"));
}

// Rows are held back until a batch is full, and finish writes the rest: 250 rows in batches of 100
// give statements of 100, 100 and 50. Sizes out of range are clamped, so 0 and -5 work as 1 and
// 5000 as 1000.
TEST(SQLInsertExportEncoderTest, Batches)
{
    const struct {
        int batchSize;
        int rows;
        QList<int> statementRows;
    } cases[] = {
        {100, 250, {100, 100, 50}},      {100, 200, {100, 100}}, {100, 0, {}}, {0, 2, {1, 1}}, {-5, 1, {1}},
        {5000, 2500, {1000, 1000, 500}}, {1000, 1000, {1000}},
    };
    for (const auto &c : cases) {
        SQLInsertExportEncoder encoder({s("public"), s("t")}, c.batchSize, postgres());
        EXPECT_EQ(encoder.batchSize(), ExportOptions::insertBatchRange.clamp(c.batchSize));
        QByteArray out;
        encoder.begin({s("n")}, out);
        // begin writes nothing, because the INSERT line belongs to a statement and a file without
        // rows has to stay empty.
        EXPECT_TRUE(out.isEmpty());
        QList<int> statementRows;
        // Counts the rows handed over since the last statement came out.
        int pending = 0;
        for (int i = 0; i < c.rows; ++i) {
            encoder.encode({DBValue::integer(i)}, out);
            ++pending;
            if (!out.isEmpty()) {
                // A statement comes out exactly when its batch is full.
                EXPECT_EQ(pending, encoder.batchSize());
                // Each row starts on a new line with two spaces and a parenthesis, so counting
                // that pattern counts rows. The column list does not match, as no line break comes
                // before it.
                EXPECT_EQ(out.count("\n  ("), pending);
                EXPECT_TRUE(out.endsWith(");\n"));
                statementRows.append(pending);
                pending = 0;
                // Emptying the buffer makes the next non-empty one mean a new statement.
                out.clear();
            }
        }
        encoder.finish(out);
        // Rows left over form a shorter last statement. After an exact multiple, such as 200 rows
        // in batches of 100, finish must add nothing.
        if (pending > 0) {
            EXPECT_EQ(out.count("\n  ("), pending);
            statementRows.append(pending);
        } else {
            EXPECT_TRUE(out.isEmpty());
        }
        EXPECT_EQ(statementRows, c.statementRows) << c.batchSize << " " << c.rows;
    }
}

TEST(ExportEncodersTest, MakeFollowsTheOptions)
{
    // One options object is changed step by step, so the later encoders are made with the CSV
    // settings still in place, and their output must not show them.
    ExportOptions options;
    options.csvDelimiter = s(";");
    options.csvQuote = s("'");
    options.csvIncludesHeader = false;
    const auto csv = ExportEncoders::make(options, std::nullopt, postgres());
    // The semicolon inside the text is the delimiter, so the field is quoted with the chosen
    // apostrophe. With the header off, the column name does not appear.
    EXPECT_EQ(encodeAll(*csv, {s("a")}, {{DBValue::string(s("x;y")), DBValue::integer(1)}}), s("'x;y';1\n"));

    options.kind = ExportFormatKind::Json;
    options.jsonPretty = false;
    const auto json = ExportEncoders::make(options, std::nullopt, postgres());
    EXPECT_EQ(encodeAll(*json, {s("a")}, {{DBValue::integer(1)}}), s("[{\"a\": 1}]\n"));

    options.kind = ExportFormatKind::SqlInsert;
    options.insertBatchSize = 5000;
    const auto sql = ExportEncoders::make(options, std::nullopt, postgres());
    // The cast shows which encoder was made and gives access to its batch size.
    const auto *insert = dynamic_cast<const SQLInsertExportEncoder *>(sql.get());
    ASSERT_NE(insert, nullptr);
    // The size of 5000 from the options is reduced to the upper limit.
    EXPECT_EQ(insert->batchSize(), 1000);
    // Without a table the rows go into the placeholder name "public"."query_result".
    EXPECT_EQ(encodeAll(*sql, {s("a")}, {{DBValue::integer(1)}}),
              s("INSERT INTO \"public\".\"query_result\" (\"a\") VALUES\n  (1);\n"));
    const auto table = ExportEncoders::make(options, TableIdentifier{s("s"), s("t")}, postgres());
    EXPECT_TRUE(encodeAll(*table, {s("a")}, {{DBValue::integer(1)}}).startsWith(s("INSERT INTO \"s\".\"t\" ")));
    // The last argument adds OVERRIDING SYSTEM VALUE. PostgreSQL demands it when explicit values
    // are inserted into an identity column that is GENERATED ALWAYS.
    const auto identity = ExportEncoders::make(options, TableIdentifier{s("s"), s("t")}, postgres(), true);
    EXPECT_EQ(encodeAll(*identity, {s("id")}, {{DBValue::integer(1)}}),
              s("INSERT INTO \"s\".\"t\" (\"id\") OVERRIDING SYSTEM VALUE VALUES\n  (1);\n"));
}
