/*
 * Checks the steps that keep a CSV import from changing data unnoticed. The detector guesses the
 * delimiter and the header from a sample, type inference proposes a type for each column from the
 * first rows, and ImportValueCheck judges a single value against a type. The value check returns
 * nothing for a value it lets pass, or a message that names the reason and a type that would hold
 * the value. Inference and the check's Keep::Text mode follow closely related rules, so a change
 * to the forms one of them accepts usually has to be matched in the other.
 */
#include "ImportTestSupport.h"

#include "core/importexport/CSVFormatDetector.h"
#include "core/importexport/CSVTypeInference.h"
#include "core/importexport/ImportValueCheck.h"

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

// The delimiter is chosen by how evenly it splits the rows, then by the number of fields, and a
// full tie goes to the comma. The first row counts as a header when none of its fields is empty or
// a number. A field of blanks is neither, so it does not prevent a header.
TEST(CSVFormatDetectorTest, DelimiterAndHeader)
{
    // In the case where consistency wins, the semicolon splits the three rows into 2, 2 and 2
    // fields and the comma into 3, 2 and 1, so the semicolon is taken although the comma gives the
    // longer first row. In "a,b;c;d" both are even over the two rows, with 2 fields for the comma
    // and 3 for the semicolon, so the larger count decides.
    const struct {
        const char *name;
        // Just the first 20 rows are scored. The last sample has 20 even rows and then a single
        // "x", which would spoil the semicolon's score if it were read.
        QString sample;
        // The guess pairs the delimiter with whether the first row is a header. A sample without
        // any delimiter still yields the comma, so a file of one column can be read.
        CSVFormatGuess expected;
    } cases[] = {
        {"empty sample", u""_qs, {u","_qs, false}},
        {"one column scores nothing anywhere", u"name\nann\nbob\n"_qs, {u","_qs, true}},
        {"semicolons", u"a;b;c\n1;2;3\n"_qs, {u";"_qs, true}},
        {"tabs", u"a\tb\n1\t2\n"_qs, {u"\t"_qs, true}},
        {"pipes", u"1|x\n2|y\n"_qs, {u"|"_qs, false}},
        {"equal scores: more fields win", u"a,b;c;d\n1,2;3;4\n"_qs, {u";"_qs, true}},
        {"equal scores and fields: the comma", u"a,b;c\n1,2;3\n"_qs, {u","_qs, true}},
        {"consistent beats more fields", u"a;b,c,d\n1;2,3\n4;5\n"_qs, {u";"_qs, true}},
        {"delimiters inside quotes do not count", u"\"a;b;c\",d\n\"1;2;3\",4\n"_qs, {u","_qs, true}},
        {"numeric first row", u"id,1\nx,y\n"_qs, {u","_qs, false}},
        {"a decimal, an exponent, hex and an infinity word are numbers", u"a,2.5\n"_qs, {u","_qs, false}},
        {"exponent", u"a,1e3\n"_qs, {u","_qs, false}},
        {"hex", u"a,0x1A\n"_qs, {u","_qs, false}},
        {"infinity word", u"a,-Infinity\n"_qs, {u","_qs, false}},
        {"a blank-padded number", u"a, 7 \n"_qs, {u","_qs, false}},
        {"an unquoted empty field", u"a,,c\n"_qs, {u","_qs, false}},
        {"a quoted empty field", u"a,\"\",c\n"_qs, {u","_qs, false}},
        {"a field of blanks is a name", u"a,  ,c\n"_qs, {u","_qs, true}},
        {"a 21st row of another length does not count",
         QStringLiteral("a;b\n").repeated(20) + u"x\n"_qs,
         {u";"_qs, true}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSVFormatDetector::detect(c.sample), c.expected) << c.name;
    // Without a first row there is nothing to call a header, which agrees with the empty sample
    // above.
    EXPECT_FALSE(CSVFormatDetector::looksLikeHeader(std::nullopt));
}

// A type is proposed only when every value of the column fits it, and a single misfit makes the
// column text. Numbers try bigint first, then double precision, then numeric. For example,
// 9223372036854775808 is one more than bigint holds, and a double would give it back as
// 9.223372036854776e+18, so the column becomes numeric.
TEST(CSVTypeInferenceTest, ColumnTypes)
{
    // Up to 15 significant digits are left to a double: 123456789.012345 has 15, while
    // 0.1234567890123456 has 16 and needs numeric. Zeros that merely pad the number do not count,
    // so 1.50000000000000000000 stays a double. The types can also exclude each other: "-0" needs
    // a double to keep its sign, a 30-digit integer needs numeric to keep its digits, and the two
    // together leave text.
    const struct {
        // An empty list has no evidence for a type and gives text. An empty or blank string is a
        // value here and also forces text, unlike a null, which inferredTypes leaves out before it
        // judges a column.
        QStringList values;
        // Dates and times are judged by their shape and not by the calendar, so 2024-02-30 is
        // still a date and 25:61 a time of day. A column that mixes timestamps with and without a
        // zone becomes timestamp with time zone, but dates mixed with timestamps become text.
        // Boolean words match in any letter case and with blanks around them. A column of 1 and 0
        // stays bigint, and mixing 1 with true gives text.
        const char *expected;
    } cases[] = {
        {{}, "text"},
        {{u"1"_qs, u"2"_qs, u"-3"_qs, u"0"_qs}, "bigint"},
        // Codes that a number type would write back otherwise: text reads them back as written.
        {{u"0011"_qs, u"0000"_qs, u"1111"_qs}, "text"},
        {{u"1"_qs, u"-0011"_qs}, "text"},
        {{u" +007 "_qs}, "text"},
        {{u"+4915123456789"_qs, u"4915123456789"_qs}, "text"},
        {{u"1"_qs, u" 11"_qs}, "text"},
        {{u"0x1F"_qs}, "text"},
        {{u"0x10"_qs, u"12"_qs}, "text"},
        {{u"0x1p3"_qs}, "text"},
        {{u"1_000"_qs}, "text"},
        {{u"+1.5"_qs}, "text"},
        {{u"-.5"_qs}, "text"},
        {{u"5."_qs}, "text"},
        // A double keeps the sign of a zero, bigint and numeric do not.
        {{u"1"_qs, u"-0"_qs}, "double precision"},
        {{u"-0"_qs, u"123456789012345678901234567890"_qs}, "text"},
        {{u"0.5"_qs, u"-0.25"_qs, u"0e3"_qs}, "double precision"},
        {{u"1.5"_qs, u"00.5"_qs}, "text"},
        {{u"0011-01-01"_qs}, "date"},
        {{u"9223372036854775807"_qs, u"-9223372036854775808"_qs}, "bigint"},
        {{u"1"_qs, u"2.5"_qs}, "double precision"},
        {{u"1e3"_qs, u"-0.5"_qs, u"1.5E-3"_qs, u"2e+07"_qs}, "double precision"},
        // numeric where a double would not give back every digit of a value, or the value itself.
        {{u"1234567890.0123456789"_qs, u"9999999999.9999999999"_qs, u"0.5"_qs}, "numeric"},
        {{u"1"_qs, u"9223372036854775808"_qs}, "numeric"},
        {{u"123456789012345678901234567890"_qs}, "numeric"},
        {{u"0.1234567890123456"_qs}, "numeric"},
        {{u"-1.2345678901234567E+5"_qs}, "numeric"},
        {{u"1e400"_qs}, "numeric"},
        {{u"1e-400"_qs}, "numeric"},
        {{u"123456789.012345"_qs, u"-0.000000000000000000123456789012345"_qs}, "double precision"},
        {{u"1.50000000000000000000"_qs, u"100000000000000000000000"_qs, u"0e400"_qs}, "double precision"},
        // A double would round the long decimal, and numeric reads no hexadecimal form.
        {{u"0x1F"_qs, u"1234567890.0123456789"_qs}, "text"},
        // A double this small keeps fewer digits; the smallest one keeps its one digit.
        {{u"1.234567890123e-320"_qs}, "numeric"},
        {{u"5e-324"_qs, u"-4.9406564584124654e-324"_qs}, "numeric"},
        {{u"5e-324"_qs, u"1e308"_qs}, "double precision"},
        {{u"inf"_qs, u"-Infinity"_qs, u"NaN"_qs}, "text"},
        {{u"1"_qs, u"inf"_qs}, "text"},
        {{u"1.5"_qs, u"NaN"_qs, u"-Infinity"_qs}, "text"},
        {{u"1,5"_qs}, "text"},
        {{u"t"_qs, u"F"_qs, u"Yes"_qs, u" no "_qs, u"Y"_qs, u"n"_qs, u"TRUE"_qs}, "boolean"},
        {{u"1"_qs, u"0"_qs}, "bigint"},
        {{u"1"_qs, u"true"_qs}, "text"},
        {{u"123e4567-E89B-12d3-a456-426614174000"_qs}, "uuid"},
        // Other forms the server reads and writes in that one, and blanks, which it refuses.
        {{u"123e4567-e89b-12d3-a456-426614174000"_qs, u"{123e4567-e89b-12d3-a456-426614174001}"_qs}, "text"},
        {{u"123e4567-e89b-12d3-a456-426614174000"_qs, u"123e4567e89b12d3a456426614174001"_qs}, "text"},
        {{u" 123e4567-e89b-12d3-a456-426614174000"_qs}, "text"},
        {{u"{123e4567-e89b-12d3-a456-426614174000}"_qs}, "text"},
        {{u"2024-02-30"_qs, u"0000-99-99"_qs}, "date"},
        {{u"2024-2-3"_qs}, "text"},
        {{u"2024-01-01"_qs, u"2024-01-01 10:00"_qs}, "text"},
        {{u"2024-01-01T10:00"_qs, u"2024-01-01 25:61:00.123"_qs}, "timestamp"},
        {{u"2024-01-01 10:00:00.5+02:00"_qs, u"2024-01-01 10:00:00"_qs}, "timestamp with time zone"},
        {{u"2024-01-01T10:00Z"_qs, u"2024-01-01T10:00-05"_qs, u"2024-01-01T10:00:00+0530"_qs},
         "timestamp with time zone"},
        // No timestamp keeps seven digits of a second: the load would refuse them.
        {{u"2024-05-01T12:30:00.1234567Z"_qs, u"2024-05-01T12:31:00Z"_qs}, "text"},
        {{u"2024-01-01 10:00:00.1234567"_qs}, "text"},
        {{u"2024-01-01 10:00:00.1234560"_qs, u"2024-01-01 10:00:00.000001"_qs}, "timestamp"},
        {{u"2024-01-01 10:00:00 UTC"_qs}, "text"},
        // The server moves a 60th second to the next minute.
        {{u"2016-12-31 23:59:60"_qs, u"2017-01-01 00:00:00"_qs}, "text"},
        {{u"2024-05-01T03:04:60Z"_qs}, "text"},
        {{u"2024-01-01t10:00"_qs}, "text"},
        {{u"2024-01-01T10:00z"_qs}, "text"},
        {{u"2024-01-01T10:00 +02"_qs}, "text"},
        {{u"2024-01-01T10:00.5"_qs}, "text"},
        {{u"2024-01-01T10:00:00."_qs}, "text"},
        {{u"2024-01-01T10:00+02:0"_qs}, "text"},
        {{u"1"_qs, u""_qs}, "text"},
        {{u"1"_qs, u"  "_qs}, "text"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSVTypeInference::inferredType(c.values), QString::fromUtf8(c.expected))
            << c.values.join(u'|').toStdString();
}

// inferredTypes turns rows into columns before judging them, so it has to cope with nulls, with
// rows that end early and with columns that no row reaches.
TEST(CSVTypeInferenceTest, ColumnsOfRows)
{
    // The first column holds 1, 2 and a null and stays bigint. The second holds nothing but nulls.
    // The third has a word and a date, and the middle row is too short to reach it.
    QList<CSVRow> rows{{f("1"), null, f("x")}, {f("2"), null}, {null, null, f("2024-01-01")}};
    // The result has one entry for each requested column. The fourth column has no value in any
    // row and falls back to text, as an empty list does.
    EXPECT_EQ(CSVTypeInference::inferredTypes(rows, 4), (QStringList{u"bigint"_qs, u"text"_qs, u"text"_qs, u"text"_qs}));
    EXPECT_EQ(CSVTypeInference::inferredTypes(rows, 0), QStringList{});

    // Only the first 100 rows count.
    QList<CSVRow> many(100, CSVRow{f("1")});
    // This is row 101. If it were read, the column would become text; since it is not, a proposed
    // type says nothing sure about later rows, and each value still has to be checked when it is
    // loaded.
    many.append(CSVRow{f("word")});
    EXPECT_EQ(CSVTypeInference::inferredTypes(many, 1), QStringList{u"bigint"_qs});
}

// A new table's column keeps every value as written or refuses it with a type that would hold
// it; numbers in forms the check does not know pass to the type's own input, dates and times it
// does not read are refused. The rows of dates, times and intervals follow what the server
// makes of each text.
TEST(ImportValueCheckTest, KeepsOrRefusesEachValue)
{
    // A floating-point value is compared with the shortest text that reads back as the same
    // number. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would turn into
    // 9007199254740992 and is refused. 0.30000000000000004 comes back digit for digit and is kept.
    // The long form of 0.1 is refused although it reads as the same double, because its further
    // digits would be lost. Zeros at the end of a fraction are no loss.
    const struct {
        // Types are recognised in any letter case, with extra blanks, by their aliases and with a
        // precision, such as float8, float(24) or decimal(4). The message repeats the name as it
        // was given, so "Double  Precision" keeps its capitals and both blanks.
        const char *type;
        // Digits of a second are counted without the zeros at their end: .1234560 has six and fits
        // a plain timestamp, .1234567 has seven and does not. A declared precision above six gains
        // nothing, as timestamp(9) shows. Words with a fixed meaning, such as epoch, infinity and
        // allballs, are kept where the type knows them, while now, today and yesterday depend on
        // the moment of the load and are refused.
        const char *text;
        // The suggested type must hold the whole value, not just cure the reason given.
        // 0.123456789 as real leads to double precision, but a fraction of 19 digits leads to
        // numeric. Half a second in timestamp(0) leads to timestamp, while seven digits in
        // timestamp(3) lead to text, since a plain timestamp would round them too. A timestamp
        // with both a zone and seven digits is reported for its zone, yet the suggestion is text
        // because timestamp with time zone would still round it.
        const char *misfit; // none: kept
    } cases[] = {
        {"double precision", " 1.5 ", nullptr},
        {"double precision", "123456789012345", nullptr},
        {"double precision", "0.30000000000000004", nullptr},
        {"double precision", "9007199254740992", nullptr},
        {"double precision", "1.7976931348623157e308", nullptr},
        {"double precision", "5e-324", nullptr},
        {"double precision", "1.50000000000000000000", nullptr},
        {"double precision", "-0.0e999", nullptr},
        {"double precision", "-Infinity", nullptr},
        {"double precision", "0x1F", nullptr},
        {"double precision", "many", nullptr},
        {"double precision", "12345678901234567890.12",
         R"("12345678901234567890.12" would become 1.2345678901234567e+19 as double precision; numeric would hold it)"},
        {"double precision", "9007199254740993",
         R"("9007199254740993" would become 9.007199254740992e+15 as double precision; numeric would hold it)"},
        {"float8", "0.1000000000000000055511151231257827",
         R"("0.1000000000000000055511151231257827" would become 0.1 as float8; numeric would hold it)"},
        {"Double  Precision", "4.9e-324",
         R"("4.9e-324" would become 5e-324 as Double  Precision; numeric would hold it)"},
        {"double precision", "1.234567890123e-320",
         R"("1.234567890123e-320" would become 1.2347e-320 as double precision; numeric would hold it)"},
        {"double precision", "-1e-400", R"("-1e-400" would become -0 as double precision; numeric would hold it)"},
        {"double precision", "1e400", R"("1e400" is out of range for double precision; numeric would hold it)"},
        {"real", "0.1", nullptr},
        {"float(24)", "3.4028235e38", nullptr},
        {"real", "0.123456789", R"("0.123456789" would become 0.12345679 as real; double precision would hold it)"},
        {"float4", "16777217", R"("16777217" would become 1.6777216e+07 as float4; double precision would hold it)"},
        {"real", "1e39", R"("1e39" is out of range for real; double precision would hold it)"},
        {"real", "0.1234567890123456789",
         R"("0.1234567890123456789" would become 0.12345679 as real; numeric would hold it)"},
        {"bigint", "-9223372036854775808", nullptr},
        {"bigint", "1.5", nullptr},
        {"bigint", "12345678901234567890",
         R"("12345678901234567890" is out of range for bigint; numeric would hold it)"},
        {"integer", "2147483648", R"("2147483648" is out of range for integer; bigint would hold it)"},
        {"smallint", "-32769", R"("-32769" is out of range for smallint; integer would hold it)"},
        {"numeric", "1.23456789012345678901234567890", nullptr},
        {"numeric(10,2)", "1.20", nullptr},
        {"numeric(10,2)", "1e2", nullptr},
        {"numeric(10,2)", "NaN", nullptr},
        {"numeric(10,2)", "1.235",
         R"("1.235" has more decimal places than numeric(10,2) keeps, which would round it; numeric would hold it)"},
        {"decimal(4)", "0.5",
         R"("0.5" has more decimal places than decimal(4) keeps, which would round it; numeric would hold it)"},
        {"numeric(5,-2)", "1200", nullptr},
        {"numeric(5,-2)", "1234",
         R"("1234" has more decimal places than numeric(5,-2) keeps, which would round it; numeric would hold it)"},
        {"timestamp", "2024-01-01 10:00:00.1234560", nullptr},
        {"timestamp", "2024-01-01  9:05", nullptr},
        {"timestamp", "2024-01-01t10:00", nullptr},
        {"timestamp", "-Infinity", nullptr},
        {"timestamptz", "Epoch", nullptr},
        // Words that the server fills from its clock as it writes the row.
        {"timestamp", "yesterday",
         R"("yesterday" would be taken from the server's clock as timestamp; text would hold it)"},
        {"timestamptz", "Now", R"("Now" would be taken from the server's clock as timestamptz; text would hold it)"},
        {"date", "today", R"("today" would be taken from the server's clock as date; text would hold it)"},
        {"time", "now", R"("now" would be taken from the server's clock as time; text would hold it)"},
        // A 60th second: the server takes it and makes it the next minute's first.
        {"timestamp", "2016-12-31 23:59:60",
         R"("2016-12-31 23:59:60" has second 60, which timestamp moves to the next minute; text would hold it)"},
        {"timestamptz", "2016-12-31T23:59:60.000Z",
         R"("2016-12-31T23:59:60.000Z" has second 60, which timestamptz moves to the next minute; text would hold it)"},
        {"timestamp", "2016-12-31 23:59:60 +02",
         R"("2016-12-31 23:59:60 +02" has second 60, which timestamp moves to the next minute; text would hold it)"},
        {"date", "2016-12-31 23:59:60",
         R"("2016-12-31 23:59:60" has a time of day, which date does not keep; text would hold it)"},
        {"time(0)", "03:04:60",
         R"("03:04:60" has second 60, which time(0) moves to the next minute; text would hold it)"},
        {"timetz", "23:59:60+02",
         R"("23:59:60+02" has second 60, which timetz moves to the next minute; text would hold it)"},
        {"timestamp", "2016-12-31 23:59:59.999999", nullptr},
        {"timestamp(3) without time zone", "2024-01-01T10:00:00.120", nullptr},
        {"timestamp with time zone", "2024-01-01 10:00:00+02", nullptr},
        {"timestamptz", "2024-01-01 12:00:00.123456 Europe/Berlin", nullptr},
        {"timestamptz", "2024-01-01 12:00:00.5 PST", nullptr},
        {"timestamp", "2024-01-01 10:00:00.1234567",
         R"("2024-01-01 10:00:00.1234567" has more digits of a second than timestamp keeps, which would round it; text would hold it)"},
        {"timestamp(0)", "2024-01-01 10:00:00.5",
         R"("2024-01-01 10:00:00.5" has more digits of a second than timestamp(0) keeps, which would round it; timestamp would hold it)"},
        {"timestamp(3)", "2024-01-01 10:00:00.1234567",
         R"("2024-01-01 10:00:00.1234567" has more digits of a second than timestamp(3) keeps, which would round it; text would hold it)"},
        {"timestamp(9)", "2024-01-01 10:00:00.1234567",
         R"("2024-01-01 10:00:00.1234567" has more digits of a second than timestamp(9) keeps, which would round it; text would hold it)"},
        {"timestamptz(3)", "2024-01-01T10:00:00.1234Z",
         R"("2024-01-01T10:00:00.1234Z" has more digits of a second than timestamptz(3) keeps, which would round it; timestamp with time zone would hold it)"},
        {"timestamptz", "2024-05-01T12:30:00.1234567Z",
         R"("2024-05-01T12:30:00.1234567Z" has more digits of a second than timestamptz keeps, which would round it; text would hold it)"},
        // Every zone the server reads after a time, and drops from a timestamp.
        {"timestamp", "2024-01-01T10:00:00+02:00",
         R"("2024-01-01T10:00:00+02:00" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 +02:00",
         R"("2024-01-01 12:00:00 +02:00" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00-03:30:15",
         R"("2024-01-01 12:00:00-03:30:15" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 - 03",
         R"("2024-01-01 12:00:00 - 03" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 z",
         R"("2024-01-01 12:00:00 z" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00UTC",
         R"("2024-01-01 12:00:00UTC" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 CET",
         R"("2024-01-01 12:00:00 CET" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 Europe/Berlin",
         R"("2024-01-01 12:00:00 Europe/Berlin" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 America/Port-au-Prince",
         R"("2024-01-01 12:00:00 America/Port-au-Prince" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 EST5EDT",
         R"("2024-01-01 12:00:00 EST5EDT" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 Etc/GMT+3",
         R"("2024-01-01 12:00:00 Etc/GMT+3" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 UTC+03:00",
         R"("2024-01-01 12:00:00 UTC+03:00" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 Europe/Berlin",
         R"("2024-01-01 Europe/Berlin" has a time zone, which timestamp does not keep; timestamp with time zone would hold it)"},
        {"timestamp", "2024-01-01 12:00:00.1234567 +02",
         R"("2024-01-01 12:00:00.1234567 +02" has a time zone, which timestamp does not keep; text would hold it)"},
        // What the check does not read, it cannot let through.
        {"timestamp", "2024-01-01 12:00:00 PM",
         R"("2024-01-01 12:00:00 PM" cannot be checked as timestamp; text would hold it)"},
        {"timestamp", "2024-01-01 12:00:00 bc",
         R"("2024-01-01 12:00:00 bc" cannot be checked as timestamp; text would hold it)"},
        {"timestamptz", "2024-01-01 12:00:00.5+02 PM",
         R"("2024-01-01 12:00:00.5+02 PM" cannot be checked as timestamptz; text would hold it)"},
        {"timestamp", "Jan 8 1999 10:00", R"("Jan 8 1999 10:00" cannot be checked as timestamp; text would hold it)"},
        {"date", "2024-01-01", nullptr},
        {"date", "2024-01-01 00:00:00.000", nullptr},
        {"date", "2024-01-01 Europe/Berlin", nullptr},
        {"date", "epoch", nullptr},
        // After a date or a time the server's values are no zones: it puts them in place of
        // what comes before ("2024-01-02 epoch" is 1970-01-01), or splits them off a name.
        {"date", "2024-01-02 epoch", R"("2024-01-02 epoch" cannot be checked as date; text would hold it)"},
        {"date", "2024-01-02 INFINITY", R"("2024-01-02 INFINITY" cannot be checked as date; text would hold it)"},
        {"date", "2024-01-02 -infinity", R"("2024-01-02 -infinity" cannot be checked as date; text would hold it)"},
        {"timestamptz", "2024-01-02 epoch",
         R"("2024-01-02 epoch" cannot be checked as timestamptz; text would hold it)"},
        {"timestamptz", "2024-01-02 allballs",
         R"("2024-01-02 allballs" cannot be checked as timestamptz; text would hold it)"},
        {"timestamptz", "2024-01-02 10:00 epoch+02",
         R"("2024-01-02 10:00 epoch+02" cannot be checked as timestamptz; text would hold it)"},
        {"timestamptz", "2024-01-02 10:00Today",
         R"("2024-01-02 10:00Today" cannot be checked as timestamptz; text would hold it)"},
        {"timestamptz", "2024-01-02 h5", R"("2024-01-02 h5" cannot be checked as timestamptz; text would hold it)"},
        {"timestamptz", "2024-01-02 10:00 pm+02",
         R"("2024-01-02 10:00 pm+02" cannot be checked as timestamptz; text would hold it)"},
        {"time", "10:00 now", R"("10:00 now" cannot be checked as time; text would hold it)"},
        {"timestamptz", "2024-01-02 10:00 Japan", nullptr},
        {"date", "Jan 8 1999 10:00", R"("Jan 8 1999 10:00" cannot be checked as date; text would hold it)"},
        {"date", "2024-01-01 10:00",
         R"("2024-01-01 10:00" has a time of day, which date does not keep; timestamp would hold it)"},
        {"date", "2024-01-01T00:00:01Z",
         R"("2024-01-01T00:00:01Z" has a time of day, which date does not keep; timestamp with time zone would hold it)"},
        {"date", "2024-01-01 23:00 Europe/Berlin",
         R"("2024-01-01 23:00 Europe/Berlin" has a time of day, which date does not keep; timestamp with time zone would hold it)"},
        {"time", "10:00:00.123456", nullptr},
        {"time", "9:30", nullptr},
        {"time", "allballs", nullptr},
        {"timetz", "ALLBALLS", nullptr},
        {"time", "today", R"("today" cannot be checked as time; text would hold it)"},
        {"time(2) without time zone", "10:00:00.12", nullptr},
        {"time", "10:00:00.1234567",
         R"("10:00:00.1234567" has more digits of a second than time keeps, which would round it; text would hold it)"},
        {"time(2)", "10:00:00.125",
         R"("10:00:00.125" has more digits of a second than time(2) keeps, which would round it; time would hold it)"},
        {"time", "10:00:00+02",
         R"("10:00:00+02" has a time zone, which time does not keep; time with time zone would hold it)"},
        {"time without time zone", "10:00:00 UTC",
         R"("10:00:00 UTC" has a time zone, which time without time zone does not keep; time with time zone would hold it)"},
        {"time", "2024-01-01 10:00:00", R"("2024-01-01 10:00:00" cannot be checked as time; text would hold it)"},
        {"time", "10:00 PM", R"("10:00 PM" cannot be checked as time; text would hold it)"},
        {"timetz", "10:00:00.5 PST", nullptr},
        {"time with time zone", "10:00:00.1234567+02",
         R"("10:00:00.1234567+02" has more digits of a second than time with time zone keeps, which would round it; text would hold it)"},
        {"time(3) with time zone", "10:00:00.1234+02",
         R"("10:00:00.1234+02" has more digits of a second than time(3) with time zone keeps, which would round it; time with time zone would hold it)"},
        {"interval", "-1 days +02:03:04.123456", nullptr},
        {"interval", "1 year 2 mons 3 days 04:05:06.789", nullptr},
        {"interval", "@ 1 day 2 hours 3 mins 4.5 secs ago", nullptr},
        {"interval", "1.5", nullptr},
        {"interval", "PT1.5S", nullptr},
        {"interval", "1 day 02:03:04.1234567",
         R"("1 day 02:03:04.1234567" has more digits of a second than interval keeps, which would round it; text would hold it)"},
        {"interval", "1.1234567 seconds",
         R"("1.1234567 seconds" has more digits of a second than interval keeps, which would round it; text would hold it)"},
        {"interval", "1.1234567",
         R"("1.1234567" has more digits of a second than interval keeps, which would round it; text would hold it)"},
        {"interval", "P1DT2H3M4.1234567S",
         R"("P1DT2H3M4.1234567S" has more digits of a second than interval keeps, which would round it; text would hold it)"},
        {"interval(2)", "00:00:01.125",
         R"("00:00:01.125" has more digits of a second than interval(2) keeps, which would round it; interval would hold it)"},
        {"interval second(2)", "1.125 s",
         R"("1.125 s" has more digits of a second than interval second(2) keeps, which would round it; interval would hold it)"},
        {"interval day to second(2)", "1 day 10:00:01.12", nullptr},
        {"interval", "00:00:60", nullptr},
        // Amounts of milliseconds and microseconds count toward the digits of a second.
        {"interval(0)", "1500 milliseconds",
         R"("1500 milliseconds" has more digits of a second than interval(0) keeps, which would round it; interval would hold it)"},
        {"interval(3)", "10 microseconds",
         R"("10 microseconds" has more digits of a second than interval(3) keeps, which would round it; interval would hold it)"},
        {"interval(4)", "1.5 ms 2 us",
         R"("1.5 ms 2 us" has more digits of a second than interval(4) keeps, which would round it; interval would hold it)"},
        {"interval", "1.2345 ms",
         R"("1.2345 ms" has more digits of a second than interval keeps, which would round it; text would hold it)"},
        {"interval", "0.5 usecs",
         R"("0.5 usecs" has more digits of a second than interval keeps, which would round it; text would hold it)"},
        {"interval(1)", "1500 Milliseconds", nullptr},
        {"interval(0)", "@ 2000 msecs 3000000 MicrosecondsX ago", nullptr},
        {"interval(4)", "1.5 ms 0 us", nullptr},
        // The server spreads a fraction of another unit over smaller ones, and cuts it there.
        {"interval", "1.1 years", R"("1.1 years" cannot be checked as interval; text would hold it)"},
        {"interval", "2 millis", R"("2 millis" cannot be checked as interval; text would hold it)"},
        {"interval", "1-2", R"("1-2" cannot be checked as interval; text would hold it)"},
        {"interval day", "1 day", R"("1 day" cannot be checked as interval day; text would hold it)"},
        {"text", "2024-01-01 10:00", nullptr},
        {"integer[]", "{1}", nullptr},
    };
    // When several reasons apply, one is reported, so the order of the checks shows in the
    // messages. A date with the time 23:59:60 is refused for its time of day and not for second
    // 60, and the suggestion is text because a timestamp would move that second. A date with
    // midnight is kept, since nothing is lost.
    for (const auto &c : cases) {
        // The type is read once here, and the check can then judge many values. Without a second
        // argument it asks whether the value survives, not whether its spelling does: " 1.5 " and
        // 0x1F pass as double precision.
        const ImportValueCheck check(QString::fromUtf8(c.type));
        // For an interval the parts of a second are added up before the digits are counted. 1500
        // milliseconds are 1.5 seconds, one digit, so interval(1) keeps them and interval(0) does
        // not. "1.5 ms 2 us" is 0.001502 seconds, six digits and too many for interval(4), while
        // "1.5 ms 0 us" is 0.0015 and fits. 2000 msecs and 3000000 microseconds make 5 whole
        // seconds, which interval(0) holds.
        const std::optional<QString> misfit = check.misfit(QString::fromUtf8(c.text));
        // Kept does not mean valid. "many" as double precision and 1.5 as bigint give no misfit,
        // because the type's own input refuses them and nothing is changed silently. A wrong date
        // or time form is refused here instead, since the server might read it as something else.
        if (c.misfit)
            EXPECT_EQ(misfit, QString::fromUtf8(c.misfit)) << c.type << " " << c.text;
        else
            EXPECT_EQ(misfit, std::nullopt) << c.type << " " << c.text;
    }
    // judges() answers for the type alone, before any value is seen. Text keeps what it is given,
    // so there is nothing to judge.
    EXPECT_FALSE(ImportValueCheck(u"text"_qs).judges());
    // Plain numeric sets no limit on decimal places, unlike numeric(10,2), which refuses 1.235
    // above.
    EXPECT_FALSE(ImportValueCheck(u"numeric"_qs).judges());
    EXPECT_FALSE(ImportValueCheck(u"uuid"_qs).judges());
    // A precision or trailing words must not hide the type underneath; otherwise its values would
    // go to the server unchecked.
    EXPECT_TRUE(ImportValueCheck(u"timestamp(3) with time zone"_qs).judges());
    EXPECT_TRUE(ImportValueCheck(u"interval hour to minute"_qs).judges());
}

// A number type proposed from the sample takes only numbers written as it writes them, so a
// code further on in the file stops the load instead of losing its zeros, sign or form.
TEST(ImportValueCheckTest, AProposedTypeKeepsTheTextAsWritten)
{
    // In this mode the spelling is checked as well as the value. 1.5 as bigint passed in the test
    // before and is refused here, because a column proposed as bigint promises whole numbers
    // written plainly. A number in the right form can still fail on its value:
    // 12345678901234567890 is plain digits but exceeds bigint, so it gets the range message and
    // numeric as the suggestion.
    const struct {
        // The same text can pass for one type and fail for another. "-0" is kept by double
        // precision, which has a signed zero, and refused by bigint, which would write 0.
        // Inference draws the same line when it makes a column of 1 and -0 double precision.
        const char *type;
        // Not each difference in spelling counts. "1.50" passes as double precision although the
        // zero at its end is not written back, and a timestamp may have a blank before it, while "
        // 11" as bigint may not. NaN and -Infinity are accepted as the server writes them, but inf
        // would come back as Infinity and is refused.
        const char *text;
        // When just the spelling is at fault the suggestion is text, because a wider number type
        // would drop the same zeros or sign. Midnight after a date is refused here, though the
        // mode above keeps it, and timestamp is suggested since it has room for the time.
        const char *misfit; // none: kept
    } cases[] = {
        {"bigint", "0", nullptr},
        {"bigint", "-5", nullptr},
        {"double precision", "-0", nullptr},
        {"double precision", "1.5e-3", nullptr},
        {"double precision", "1.50", nullptr},
        {"numeric", "12345678901234567890.5E+2", nullptr},
        {"bigint", "01234", R"("01234" has leading zeros, which bigint does not keep; text would hold it)"},
        {"double precision", "-00.5",
         R"("-00.5" has leading zeros, which double precision does not keep; text would hold it)"},
        {"bigint", "+4915123456789",
         R"("+4915123456789" has a plus sign, which bigint does not keep; text would hold it)"},
        {"bigint", " 11", R"(" 11" has blanks around it, which bigint does not keep; text would hold it)"},
        {"bigint", "-0", R"("-0" is zero with a minus sign, which bigint does not keep; text would hold it)"},
        {"numeric", "-0.0", R"("-0.0" is zero with a minus sign, which numeric does not keep; text would hold it)"},
        {"double precision", "0x10", R"("0x10" is not written as double precision writes numbers; text would hold it)"},
        {"double precision", "0x1p3",
         R"("0x1p3" is not written as double precision writes numbers; text would hold it)"},
        {"bigint", "1_000", R"("1_000" is not written as bigint writes numbers; text would hold it)"},
        {"bigint", "1.5", R"("1.5" is not written as bigint writes numbers; text would hold it)"},
        {"double precision", "NaN", nullptr},
        {"numeric", "-Infinity", nullptr},
        {"double precision", "inf", R"("inf" is not written as double precision writes numbers; text would hold it)"},
        // What the type would change in the value is refused as before.
        {"bigint", "12345678901234567890",
         R"("12345678901234567890" is out of range for bigint; numeric would hold it)"},
        {"double precision", "9007199254740993",
         R"("9007199254740993" would become 9.007199254740992e+15 as double precision; numeric would hold it)"},
        {"uuid", "123e4567-E89B-12d3-a456-426614174000", nullptr},
        {"uuid", "123e4567e89b12d3a456426614174000",
         R"("123e4567e89b12d3a456426614174000" is not written as uuid writes it; text would hold it)"},
        // Dates and timestamps only in the form the proposal takes.
        {"timestamp with time zone", "2024-05-01T14:30:00+05:30", nullptr},
        {"timestamp with time zone", "2024-05-01 14:30:00 IST",
         R"("2024-05-01 14:30:00 IST" is not written as timestamp with time zone writes it; text would hold it)"},
        {"timestamp", "2024-05-01", R"("2024-05-01" is not written as timestamp writes it; text would hold it)"},
        {"date", "2024-05-01 00:00",
         R"("2024-05-01 00:00" has a time of day, which date does not keep; timestamp would hold it)"},
        {"timestamp", " 2024-01-01 10:00", nullptr},
        // A type without a check takes anything.
        {"text", "0x10", nullptr},
    };
    for (const auto &c : cases) {
        // Keep::Text suits a type guessed from a sample, where 01234 further down may be a code
        // and not a number. The default mode would store it as 1234 without a message.
        const ImportValueCheck check(QString::fromUtf8(c.type), ImportValueCheck::Keep::Text);
        const std::optional<QString> misfit = check.misfit(QString::fromUtf8(c.text));
        // A null misfit again stands for a value that is kept. Comparing the whole message also
        // fixes which reason is given and which type is suggested.
        if (c.misfit)
            EXPECT_EQ(misfit, QString::fromUtf8(c.misfit)) << c.type << " " << c.text;
        else
            EXPECT_EQ(misfit, std::nullopt) << c.type << " " << c.text;
    }
    // Plain numeric is judged in this mode although it is not in the default one: it holds the
    // value of -0.0 but loses the minus sign, so the spelling has to be looked at.
    EXPECT_TRUE(ImportValueCheck(u"numeric"_qs, ImportValueCheck::Keep::Text).judges());
}
