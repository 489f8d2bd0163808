#include "core/models/FormatterOptions.h"
#include "core/models/QueryHistoryEntry.h"
#include "core/models/SavedQueryNode.h"
#include "core/util/JsonWriter.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

// 2024-05-01T12:30:00.25Z is 736259400.25 s after 2001-01-01T00:00:00Z.
constexpr qint64 sampleUnixMicroseconds = 1714566600'250000;

QueryHistoryEntry sampleEntry()
{
    return QueryHistoryEntry{QUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")),
                             QStringLiteral("SELECT * FROM \"a/b\""),
                             QStringLiteral("shop"),
                             Instant::fromMicrosecondsSinceEpoch(sampleUnixMicroseconds),
                             12,
                             3,
                             false};
}

QueryHistoryEntry decodeEntry(const QByteArray &json)
{
    return QueryHistoryEntry::fromJson(JsonReader::parseObject(json));
}

} // namespace

TEST(QueryHistoryEntryTest, JsonFormWithReferenceDate)
{
    const QByteArray withCount =
        R"({"database":"shop","durationMs":12,"executedAt":736259400.25,)"
        R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","isError":false,"rowCount":3,"sql":"SELECT * FROM \"a\/b\""})";
    EXPECT_EQ(writeJson(sampleEntry().toJson(), JsonStyle::Compact), withCount);
    EXPECT_EQ(decodeEntry(withCount), sampleEntry());

    QueryHistoryEntry noCount = sampleEntry();
    noCount.rowCount.reset();
    noCount.isError = true;
    const QByteArray withoutCount =
        R"({"database":"shop","durationMs":12,"executedAt":736259400.25,)"
        R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","isError":true,"sql":"SELECT * FROM \"a\/b\""})";
    EXPECT_EQ(writeJson(noCount.toJson(), JsonStyle::Compact), withoutCount);
    EXPECT_EQ(decodeEntry(withoutCount), noCount);

    // A null count reads as absent; unknown keys are ignored.
    QByteArray nullCount = withoutCount;
    nullCount.replace("\"isError\":true", "\"isError\":true,\"rowCount\":null,\"tab\":\"x\"");
    EXPECT_EQ(decodeEntry(nullCount), noCount);
}

TEST(QueryHistoryEntryTest, MicrosecondsSurviveTheFile)
{
    for (const qint64 us :
         {qint64(0), qint64(978307200'000001), sampleUnixMicroseconds + 1, qint64(1714566600'999999), qint64(-1)}) {
        QueryHistoryEntry entry = sampleEntry();
        entry.executedAt = Instant::fromMicrosecondsSinceEpoch(us);
        EXPECT_EQ(decodeEntry(writeJson(entry.toJson(), JsonStyle::Compact)), entry) << us;
    }
}

TEST(QueryHistoryEntryTest, MalformedEntriesFail)
{
    const char *cases[] = {
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","sql":"","database":"","executedAt":1,"isError":false})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","sql":"","database":"","executedAt":1,"durationMs":"5","isError":false})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","sql":"","database":"","executedAt":"2024-05-01T12:30:00Z","durationMs":5,"isError":false})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","sql":"","database":"","executedAt":1,"durationMs":5,"rowCount":1.5,"isError":false})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","sql":null,"database":"","executedAt":1,"durationMs":5,"isError":false})",
        R"({"id":"x","sql":"","database":"","executedAt":1,"durationMs":5,"isError":false})",
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","sql":"","database":"","executedAt":1,"durationMs":5})",
    };
    for (const char *json : cases)
        EXPECT_THROW(decodeEntry(json), DecodingError) << json;
}

TEST(QueryHistoryEntryTest, EqualityAndHashCoverEveryField)
{
    const QueryHistoryEntry base = sampleEntry();
    EXPECT_EQ(qHash(base), qHash(sampleEntry()));
    struct Change {
        const char *name;
        void (*apply)(QueryHistoryEntry &);
    };
    const Change changes[] = {
        {"id", [](QueryHistoryEntry &e) { e.id = QUuid::createUuid(); }},
        {"sql", [](QueryHistoryEntry &e) { e.sql += QLatin1Char(' '); }},
        {"database", [](QueryHistoryEntry &e) { e.database = QStringLiteral("Shop"); }},
        {"executedAt",
         [](QueryHistoryEntry &e) { e.executedAt = Instant::fromMicrosecondsSinceEpoch(sampleUnixMicroseconds + 1); }},
        {"durationMs", [](QueryHistoryEntry &e) { e.durationMs = 13; }},
        {"rowCount absent", [](QueryHistoryEntry &e) { e.rowCount.reset(); }},
        {"rowCount", [](QueryHistoryEntry &e) { e.rowCount = 0; }},
        {"isError", [](QueryHistoryEntry &e) { e.isError = true; }},
    };
    for (const auto &change : changes) {
        QueryHistoryEntry changed = base;
        change.apply(changed);
        EXPECT_NE(changed, base) << change.name;
        EXPECT_NE(qHash(changed), qHash(base)) << change.name;
    }
}

TEST(SavedQueryNodeTest, IdentityIsTheLocation)
{
    const QUrl folderUrl = QUrl::fromLocalFile(QStringLiteral("/q/reports"));
    const SavedQueryNode query{QUrl::fromLocalFile(QStringLiteral("/q/reports/daily.sql")),
                               QStringLiteral("daily"),
                               SavedQueryNode::Kind::Query,
                               {}};
    const SavedQueryNode folder{folderUrl, QStringLiteral("reports"), SavedQueryNode::Kind::Folder, {query}};

    SavedQueryNode renamed = folder;
    renamed.name = QStringLiteral("Reports");
    EXPECT_EQ(renamed.id(), folder.id());
    EXPECT_NE(renamed, folder);

    // Children are compared and hashed all the way down.
    SavedQueryNode deeper = folder;
    deeper.children[0].name = QStringLiteral("weekly");
    EXPECT_NE(deeper, folder);
    EXPECT_NE(qHash(deeper), qHash(folder));
    EXPECT_EQ(qHash(SavedQueryNode(folder)), qHash(folder));

    SavedQueryNode asQuery = folder;
    asQuery.kind = SavedQueryNode::Kind::Query;
    EXPECT_NE(asQuery, folder);
}

TEST(FormatterOptionsTest, DefaultsAndKeywordCases)
{
    EXPECT_EQ(FormatterOptions::defaultOptions(), (FormatterOptions{FormatterOptions::KeywordCase::Upper, 2}));
    EXPECT_NE((FormatterOptions{FormatterOptions::KeywordCase::Upper, 4}), FormatterOptions::defaultOptions());
    EXPECT_EQ((FormatterOptions{FormatterOptions::KeywordCase::Lower, -3}).indentWidth, -3);

    QStringList raws;
    for (const auto keywordCase : FormatterOptions::allKeywordCases) {
        raws << FormatterOptions::rawValue(keywordCase);
        EXPECT_EQ(FormatterOptions::keywordCaseFromRawValue(raws.last()), keywordCase);
    }
    EXPECT_EQ(raws, (QStringList{"upper", "lower", "preserve"}));
    EXPECT_FALSE(FormatterOptions::keywordCaseFromRawValue(QStringLiteral("PRESERVE")).has_value());
    EXPECT_FALSE(FormatterOptions::keywordCaseFromRawValue(QString()).has_value());
}
