/*
 * Checks how a workspace's query history is merged, capped, written to its file and announced. The
 * merge test passes lists straight to mergeHistory, while the fixture tests record through a
 * recorder taken from an offline workspace and compare its history with a store on the same file.
 * Lists run newest first, so expected values read in reverse of the recording order. File work
 * finishes later, so the tests wait or await before they look at a result that depends on it.
 */
#include "WorkspaceTestSupport.h"

#include "core/persistence/AppSupportPaths.h"
#include "core/persistence/QueryHistoryStore.h"

namespace pelidor::test {
namespace {

// The id is new on every call, so two entries with equal text still count as different ones; a
// duplicate has to be made by copying.
QueryHistoryEntry entry(const QString &sql, qint64 secondsSinceEpoch = 0)
{
    return QueryHistoryEntry{.id = QUuid::createUuid(),
                             .sql = sql,
                             .database = QStringLiteral("app"),
                             .executedAt = Instant::fromMicrosecondsSinceEpoch(secondsSinceEpoch * 1'000'000),
                             .durationMs = 3,
                             .rowCount = 1};
}

QStringList texts(const QList<QueryHistoryEntry> &entries)
{
    QStringList sql;
    for (const QueryHistoryEntry &e : entries)
        sql.append(e.sql);
    return sql;
}

TEST(WorkspaceHistoryMergeTest, RecordedEntriesStayInFrontAndWinOverTheirCopiesInTheFile)
{
    const QueryHistoryEntry a = entry(QStringLiteral("A")), b = entry(QStringLiteral("B")),
                            c = entry(QStringLiteral("C"));
    // The copy keeps c's id under another text, so the result tells which list won: "C" comes from
    // the recorded one.
    QueryHistoryEntry cInFile = c;
    cInFile.sql = QStringLiteral("C as written");
    const struct {
        QList<QueryHistoryEntry> recorded, loaded;
        // The cut comes after the merge and takes the old end: C, B, A under a limit of 2 leaves
        // C, B.
        qint64 limit;
        QStringList expected;
    } cases[] = {
        {{c, b}, {cInFile, a}, 1000, {"C", "B", "A"}},
        {{c, b}, {cInFile, a}, 2, {"C", "B"}},
        {{}, {c, b, a}, 2, {"C", "B"}},
        {{c, b}, {}, 1000, {"C", "B"}},
        // Repeats inside one list are kept; only the other list's copies go.
        {{b, b}, {b, a, a}, 1000, {"B", "B", "A", "A"}},
        {{c}, {a}, 0, {}},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(texts(ConnectionWorkspace::mergeHistory(test.recorded, test.loaded, test.limit)), test.expected)
            << test.limit;
    }
}

class WorkspaceHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    // A fixture member is destroyed after the test body, so the home outlasts the workspaces and
    // stores created there.
    TemporaryDataHome m_home;
};

TEST_F(WorkspaceHistoryTest, RecordingKeepsTheNewestUpToTheLimitAndAppendsToTheFile)
{
    const auto workspace = offlineWorkspace(AppPreferences{.historyLimit = 3});
    int announced = 0;
    QObject::connect(workspace.get(), &ConnectionWorkspace::historyChanged, [&] { ++announced; });
    const HistoryRecorder record = ConnectionWorkspaceTestAccess::historyRecorder(*workspace);
    for (const char *sql : {"one", "two", "three", "four"})
        record(entry(QString::fromLatin1(sql)));

    EXPECT_EQ(texts(workspace->history()), (QStringList{"four", "three", "two"}));
    // The fourth record announces too, although the length stays at 3 because "one" drops out.
    EXPECT_EQ(announced, 4);
    // The file keeps its own copy, under the same limit.
    QueryHistoryStore file(workspace->historyStore()->fileURL(), 3);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(file.fileURL()); }));
    EXPECT_EQ(texts(await(file.load())), (QStringList{"four", "three", "two"}));

    // A recorder outliving its workspace does nothing.
    auto gone = offlineWorkspace();
    const HistoryRecorder late = ConnectionWorkspaceTestAccess::historyRecorder(*gone);
    // The recorder is called after its workspace is destroyed; the check is that the call returns
    // normally.
    gone.reset();
    late(entry(QStringLiteral("late")));
}

TEST_F(WorkspaceHistoryTest, EntriesRecordedBeforeTheFileIsReadStayInFrontOfIt)
{
    const QUuid connectionID = QUuid::createUuid();
    const QString fileURL = QueryHistoryStore::fileURLFor(AppSupportPaths::historyDirectory(), connectionID);
    {
        QueryHistoryStore earlier(fileURL, 1000);
        await(earlier.append(entry(QStringLiteral("old 1"), 10)));
        await(earlier.append(entry(QStringLiteral("old 2"), 20)));
        // Flushed before the workspace opens the same path, so the old entries are already there
        // to be loaded.
        await(earlier.flush());
    }

    const auto workspace = offlineWorkspace({}, std::nullopt, connectionID);
    const HistoryRecorder record = ConnectionWorkspaceTestAccess::historyRecorder(*workspace);
    for (const char *sql : {"new 1", "new 2", "new 3"})
        record(entry(QString::fromLatin1(sql)));
    // Activation reads the file; the three have reached it by then, and are not doubled.
    workspace->activate();
    const QStringList expected{"new 3", "new 2", "new 1", "old 2", "old 1"};
    // Three new entries plus two old ones make 5; the history has 3 until the file is merged in.
    ASSERT_TRUE(waitUntil([&] { return workspace->history().size() == 5; }));
    EXPECT_EQ(texts(workspace->history()), expected);

    // Merging again adds nothing and announces nothing.
    int announced = 0;
    QObject::connect(workspace.get(), &ConnectionWorkspace::historyChanged, [&] { ++announced; });
    ASSERT_TRUE(waitUntil([&] { return workspace->phase().kind == LoadPhase::Kind::Failed; }));
    workspace->activate();
    // The condition never holds, so this gives a stray merge 200 ms to show itself.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(texts(workspace->history()), expected);
    EXPECT_EQ(announced, 0);
}

} // namespace
} // namespace pelidor::test
