/*
 * Checks how JSON is written and read back, and how files are replaced on disk. The writer tests
 * fix the exact bytes of both layouts; the reader tests cover key paths in errors, UUIDs, dates
 * and the limits of 64-bit integers. Several tests send values out through the writer and in again
 * through the reader, so the two must agree on the stored form. The file tests then check that a
 * replacement either happens completely or leaves the old content in place.
 */
#include "core/util/AtomicFile.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <limits>
#include <optional>

using namespace pelidor;

TEST(JsonWriterTest, CompactAndPrettyLayouts)
{
    // The keys are given out of order on purpose: QJsonObject keeps them sorted, so "connections"
    // comes before "version" in the output.
    const QJsonObject doc{{QStringLiteral("version"), 1},
                          {QStringLiteral("connections"),
                           QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("a/b\"c\n")},
                                                  {QStringLiteral("at"), 739000000.25},
                                                  {QStringLiteral("empty"), QJsonObject{}}}}}};
    // The slash is written as \/, which JSON allows and which reads back as a plain slash.
    EXPECT_EQ(writeJson(doc, JsonStyle::Compact),
              R"({"connections":[{"at":739000000.25,"empty":{},"path":"a\/b\"c\n"}],"version":1})");
    EXPECT_EQ(writeJson(doc, JsonStyle::Pretty), "{\n"
                                                 "  \"connections\" : [\n"
                                                 "    {\n"
                                                 "      \"at\" : 739000000.25,\n"
                                                 "      \"empty\" : {},\n"
                                                 "      \"path\" : \"a\\/b\\\"c\\n\"\n"
                                                 "    }\n"
                                                 "  ],\n"
                                                 "  \"version\" : 1\n"
                                                 "}");
    // What we write reads back as the same document, non-ASCII text included.
    const QJsonObject unicode{{QStringLiteral("name"), QStringLiteral("Ŝtraße \U0001F418 \t")}};
    EXPECT_EQ(JsonReader::parseObject(writeJson(unicode, JsonStyle::Pretty)).object(), unicode);
}

TEST(JsonReaderTest, ReportsTheKeyPathOfAFault)
{
    const auto reader = JsonReader::parseObject(
        R"({"a":{"list":[{"n":"x"}]},"nothing":null,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})");
    // Upper-case digits are accepted on reading; QUuid prints them in lower case.
    EXPECT_EQ(reader.uuid(QStringLiteral("id")).toString(QUuid::WithoutBraces),
              QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    // The optional getter treats an explicit null and an absent key alike, while string() below
    // throws for both.
    EXPECT_FALSE(reader.optionalString(QStringLiteral("nothing")).has_value());
    EXPECT_FALSE(reader.optionalString(QStringLiteral("absent")).has_value());
    try {
        const auto a = reader.nested(QStringLiteral("a"));
        // Each step adds to the path: nested() gives "a", element() gives "list" and "Index 0",
        // and integer() gives "n".
        a.element(a.array(QStringLiteral("list")), 0, QStringLiteral("list")).integer(QStringLiteral("n"));
        FAIL() << "a string read as an integer";
    } catch (const DecodingError &e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::TypeMismatch);
        EXPECT_EQ(e.codingPath(), (QStringList{"a", "list", "Index 0", "n"}));
    }
    EXPECT_THROW(reader.string(QStringLiteral("nothing")), DecodingError);
    EXPECT_THROW(reader.string(QStringLiteral("absent")), DecodingError);
    EXPECT_THROW(JsonReader::parseObject("[1]"), DecodingError);
    EXPECT_THROW(JsonReader::parseObject("{"), DecodingError);
    // QUuid itself would accept the braces, so the reader has to refuse them by a check of its
    // own.
    EXPECT_THROW(JsonReader::parseObject(R"({"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"})").uuid(QStringLiteral("id")),
                 DecodingError);
}

TEST(JsonReaderTest, ReferenceDatesAndUuidsInStoredForm)
{
    // 978307200 seconds separate the 1970 epoch from the reference date, so this instant lies 1.5
    // seconds after the latter.
    const Instant at = Instant::fromMicrosecondsSinceEpoch(978307200'000000 + 1'500000);
    EXPECT_DOUBLE_EQ(instantToJson(at), 1.5);
    EXPECT_EQ(Instant::fromSecondsSinceReferenceDate(instantToJson(at)), at);
    EXPECT_EQ(uuidToJson(QUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"))),
              QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

TEST(JsonReaderTest, IntegersAreExactTo64Bits)
{
    // 9007199254740993 is 2^53 + 1, the first positive whole number a double cannot hold; a detour
    // through double would turn it into 9007199254740992.
    const QByteArray written = writeJson(QJsonObject{{QStringLiteral("max"), std::numeric_limits<qint64>::max()},
                                                     {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
                                                     {QStringLiteral("odd"), qint64(9007199254740993)}},
                                         JsonStyle::Compact);
    EXPECT_EQ(written, R"({"max":9223372036854775807,"min":-9223372036854775808,"odd":9007199254740993})");
    const auto reader = JsonReader::parseObject(written);
    EXPECT_EQ(reader.integer(QStringLiteral("max")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reader.integer(QStringLiteral("min")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(reader.integer(QStringLiteral("odd")), 9007199254740993);

    // Whole doubles are integers while they are exact; fractions and what 64 bits cannot hold
    // are not.
    const auto numbers = JsonReader::parseObject(
        R"({"whole":5.0, "exp":1e3, "frac":2.5, "huge":1e300, "beyond":9223372036854775808})");
    EXPECT_EQ(numbers.integer(QStringLiteral("whole")), 5);
    EXPECT_EQ(numbers.integer(QStringLiteral("exp")), 1000);
    // The last key holds 2^63, one more than the largest qint64.
    for (const char *key : {"frac", "huge", "beyond"})
        EXPECT_THROW(numbers.integer(QString::fromLatin1(key)), DecodingError) << key;
}

TEST(JsonReaderTest, InstantsOutOfRangeAreDecodingErrors)
{
    // 4.7e12 seconds are 4.7e18 microseconds, which 64 bits could still hold, so the accepted
    // range is narrower than the integer type.
    const auto reader = JsonReader::parseObject(R"({"far":1e300, "before":-1e300, "edge":4.7e12, "fine":-3e9})");
    for (const char *key : {"far", "before", "edge"}) {
        try {
            reader.referenceDate(QString::fromLatin1(key));
            ADD_FAILURE() << key << " was read";
        } catch (const DecodingError &e) {
            // The value is a number, so this is not a type mismatch; only its size is wrong.
            EXPECT_EQ(e.kind(), DecodingError::Kind::DataCorrupted);
            EXPECT_EQ(e.codingPath(), QStringList{QString::fromLatin1(key)});
        }
    }
    EXPECT_EQ(reader.referenceDate(QStringLiteral("fine")).floorSeconds(), 978307200 - 3000000000);
    // NaN compares false with everything, so a check for too small or too large alone would let it
    // through.
    EXPECT_EQ(Instant::fromSecondsSinceReferenceDate(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(Instant::fromSecondsSinceReferenceDate(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(AtomicFileTest, ReplacesWholeFileWithPrivatePermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    // The function returns the error text, so an empty optional means success.
    ASSERT_FALSE(writeFileAtomically(path, "old").has_value());
    ASSERT_FALSE(writeFileAtomically(path, "new content").has_value());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new content");
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary file left

    // A missing parent directory is not created; the write fails with a message.
    const auto failure = writeFileAtomically(dir.filePath(QStringLiteral("missing/f.json")), "x");
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
}

// A disk that fills up during the write, whether the bytes go at once or at the close: the
// write fails in the system's words and the old file stays whole, with no copy left beside it.
TEST(AtomicFileTest, AWriteCutShortByAFullDiskFailsAndLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    ASSERT_FALSE(writeFileAtomically(path, "old").has_value());
    // Both sizes exceed the limit of 100 bytes set below, so neither write can succeed.
    for (const qsizetype size : {300, 40'000}) {
        SCOPED_TRACE(size);
        std::optional<QString> failure;
        {
            // The limit lives only in this block, so it is gone before the results are checked.
            pelidor::test::FileSizeLimit fullDisk(100);
            ASSERT_TRUE(fullDisk.isActive());
            failure = writeFileAtomically(path, QByteArray(size, 'x'));
        }
        EXPECT_EQ(failure, pelidor::test::FileSizeLimit::reason());
        EXPECT_EQ(pelidor::test::readAll(path), "old");
        // Hidden files are listed as well, since a leftover temporary file could have a name
        // starting with a dot.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("f.json")});
    }
}
