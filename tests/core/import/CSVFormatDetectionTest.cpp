#include "ImportTestSupport.h"

#include "core/importexport/CSVFormatDetector.h"
#include "core/importexport/CSVTypeInference.h"

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

TEST(CSVFormatDetectorTest, DelimiterAndHeader)
{
    const struct {
        const char *name;
        QString sample;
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
    EXPECT_FALSE(CSVFormatDetector::looksLikeHeader(std::nullopt));
}

TEST(CSVTypeInferenceTest, ColumnTypes)
{
    const struct {
        QStringList values;
        const char *expected;
    } cases[] = {
        {{}, "text"},
        {{u"1"_qs, u"2"_qs, u"-3"_qs, u" +4 "_qs, u"007"_qs}, "bigint"},
        {{u"9223372036854775807"_qs, u"-9223372036854775808"_qs}, "bigint"},
        {{u"1"_qs, u"2.5"_qs}, "double precision"},
        {{u"1e3"_qs, u"-.5"_qs, u"0x1F"_qs}, "double precision"},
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
        {{u"0x1F"_qs, u"1234567890.0123456789"_qs}, "double precision"},
        {{u"inf"_qs, u"-Infinity"_qs, u"NaN"_qs}, "text"},
        {{u"1"_qs, u"inf"_qs}, "text"},
        {{u"1,5"_qs}, "text"},
        {{u"t"_qs, u"F"_qs, u"Yes"_qs, u" no "_qs, u"Y"_qs, u"n"_qs, u"TRUE"_qs}, "boolean"},
        {{u"1"_qs, u"0"_qs}, "bigint"},
        {{u"1"_qs, u"true"_qs}, "text"},
        {{u"123e4567-E89B-12d3-a456-426614174000"_qs}, "uuid"},
        {{u"{123e4567-e89b-12d3-a456-426614174000}"_qs}, "text"},
        {{u"2024-02-30"_qs, u"0000-99-99"_qs}, "date"},
        {{u"2024-2-3"_qs}, "text"},
        {{u"2024-01-01"_qs, u"2024-01-01 10:00"_qs}, "text"},
        {{u"2024-01-01T10:00"_qs, u"2024-01-01 25:61:00.123"_qs}, "timestamp"},
        {{u"2024-01-01 10:00:00.5+02:00"_qs, u"2024-01-01 10:00:00"_qs}, "timestamp with time zone"},
        {{u"2024-01-01T10:00Z"_qs, u"2024-01-01T10:00-05"_qs, u"2024-01-01T10:00:00+0530"_qs},
         "timestamp with time zone"},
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

TEST(CSVTypeInferenceTest, ColumnsOfRows)
{
    QList<CSVRow> rows{{f("1"), null, f("x")}, {f("2"), null}, {null, null, f("2024-01-01")}};
    EXPECT_EQ(CSVTypeInference::inferredTypes(rows, 4), (QStringList{u"bigint"_qs, u"text"_qs, u"text"_qs, u"text"_qs}));
    EXPECT_EQ(CSVTypeInference::inferredTypes(rows, 0), QStringList{});

    // Only the first 100 rows count.
    QList<CSVRow> many(100, CSVRow{f("1")});
    many.append(CSVRow{f("word")});
    EXPECT_EQ(CSVTypeInference::inferredTypes(many, 1), QStringList{u"bigint"_qs});
}
