/*
 * Checks how a workspace turns its tabs into a session state and builds them again from one. The
 * first test carries a state through the JSON bytes of a SessionSnapshot into a second workspace
 * and compares the two. The others hand-build states with too many tabs, a repeated id, unknown
 * colours or unreadable buffers, and look at what restoreSession() makes of them. The texts of SQL
 * tabs travel apart from the state, in a SessionBuffers keyed by tab id. Restoring must come
 * before a tab is opened, because a workspace that has tabs ignores the call.
 */
#include "WorkspaceTestSupport.h"
#include "support/TestFiles.h"

#include "core/persistence/SessionSnapshot.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace pelidor::test {
namespace {

const TableIdentifier customers{QStringLiteral("public"), QStringLiteral("customers")};

// Each call gives a fresh id, so two states share one only where a test copies it. The colour is
// plain text, as in the saved state, which lets a test pass names that no TabColor has.
SessionTabState sqlTabState(const QString &title, std::optional<QString> color = std::nullopt)
{
    return SessionTabState{.id = QUuid::createUuid(),
                           .kind = SessionTabState::Kind::sql(),
                           .database = QStringLiteral("app"),
                           .title = title,
                           .color = std::move(color)};
}

// The workspaces here are made offline, so these tests need no database server. The folders are
// members and the workspaces are locals of the test bodies, so the folders are removed after the
// workspaces are gone.
class WorkspaceSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works with a
        // folder that could not be made.
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_buffers.isValid());
    }

    // Each call makes another workspace over the same buffer folder. A tab id therefore leads to
    // the same buffer path before and after a restore.
    std::unique_ptr<ConnectionWorkspace> workspace() { return offlineWorkspace({}, m_buffers.path()); }

    TemporaryDataHome m_home;
    QTemporaryDir m_buffers;
};

// The indices into state.tabs below depend on the order in which the tabs are opened and then
// moved here.
TEST_F(WorkspaceSessionTest, TheTabsComeBackInAFreshWorkspaceThroughTheSessionFile)
{
    const auto before = workspace();
    // These values differ from the defaults, so a field dropped while saving or reading shows up
    // when the states are compared.
    const TableTabSessionState browsing{
        .sort = SortDescriptor{QStringLiteral("total"), false},
        .predicates = {FilterPredicate{QStringLiteral("total"), FilterOperator::GreaterThan, QStringLiteral("10"),
                                       true}},
        .rawWhere = QStringLiteral("id > 2"),
        .hiddenColumns = {QStringLiteral("B"), QStringLiteral("a")},
        .pageIndex = 3,
    };
    before->openTable(orders);
    const QUuid tableTab = *before->tabs().activeTabID();
    before->tableStores().value(tableTab)->restoreBrowseState(browsing);
    const QUuid fileTab = before->openSQLFile(QStringLiteral("/srv/scripts/report.sql"), QStringLiteral("SELECT 1;"));
    const QUuid definitionTab = before->openSQLTab();
    before->sqlStores().value(definitionTab)->setText(QStringLiteral("CREATE OR REPLACE VIEW …"));
    before->sqlStores().value(definitionTab)->bindDefinition(QStringLiteral("sales.recent_orders"));
    const QUuid newTableTab = before->openNewTable(QStringLiteral("sales"));
    // A table tab whose view never asked for its store.
    QUuid storeless;
    // Opening the table on the strip itself bypasses the workspace's openTable(), which would have
    // made a store at once.
    before->mutateTabs([&](TabStrip &tabs) {
        storeless = tabs.openTable(customers, QStringLiteral("other"));
        tabs.setColor(TabColor::Purple, storeless);
        tabs.setColor(TabColor::Red, fileTab);
        // The tabs were opened as table, file, definition, new table, customers. This move puts
        // the new table first, giving new table, table, file, definition, customers: indices 0 to
        // 4 below.
        tabs.move(newTableTab, tableTab);
        tabs.activate(fileTab);
    });

    const ConnectionSessionState state = before->sessionState();
    // Fatal, because the checks below index up to state.tabs[4].
    ASSERT_EQ(state.tabs.size(), 5);
    EXPECT_EQ(state.activeTabID, fileTab);
    const SessionTabState &newTable = state.tabs[0];
    EXPECT_EQ(newTable.id, newTableTab);
    EXPECT_EQ(newTable.kind, SessionTabState::Kind::newTable(QStringLiteral("sales")));
    EXPECT_EQ(newTable.title, QStringLiteral("New Table"));
    EXPECT_FALSE(newTable.table || newTable.boundFilePath || newTable.boundDefinitionName || newTable.color);
    EXPECT_EQ(state.tabs[1].kind, SessionTabState::Kind::table(QStringLiteral("sales"), QStringLiteral("orders")));
    EXPECT_EQ(state.tabs[1].table, browsing);
    EXPECT_EQ(state.tabs[2].boundFilePath, QStringLiteral("/srv/scripts/report.sql"));
    EXPECT_EQ(state.tabs[2].color, QStringLiteral("red"));
    EXPECT_EQ(state.tabs[3].boundDefinitionName, QStringLiteral("sales.recent_orders"));
    EXPECT_EQ(state.tabs[3].boundFilePath, std::nullopt);
    EXPECT_EQ(state.tabs[4].database, QStringLiteral("other"));
    // The browse state is read from the table store; a tab without one has nothing to save.
    EXPECT_EQ(state.tabs[4].table, std::nullopt);
    EXPECT_EQ(state.tabs[4].color, QStringLiteral("purple"));

    // Through the file's bytes, as the next start reads them.
    const SessionSnapshot written{{{QStringLiteral("K"), state}}};
    // If the key were lost in the bytes, value() would give a default state without tabs, and the
    // comparisons below would fail.
    const ConnectionSessionState read = SessionSnapshot::fromJsonData(written.toJsonData()).connections.value("K");
    // The texts are handed over directly, keyed by tab id, instead of being read from the buffer
    // folder. The "…" also takes a character outside ASCII through the restore.
    const QHash<QUuid, QString> buffers{{fileTab, QStringLiteral("SELECT 1;")},
                                        {definitionTab, QStringLiteral("CREATE OR REPLACE VIEW …")}};
    const auto after = workspace();
    after->restoreSession(read, SessionBuffers{.texts = buffers});

    EXPECT_EQ(after->tabs().tabs(), before->tabs().tabs());
    EXPECT_EQ(after->tabs().activeTabID(), fileTab);
    // Every tab has its store now, so the store-less table tab has the default browse state.
    ConnectionSessionState expected = state;
    expected.tabs[4].table = TableTabSessionState{};
    EXPECT_EQ(after->sessionState(), expected);
    const TableTabStore *table = after->tableStores().value(tableTab);
    EXPECT_EQ(table->predicates(), browsing.predicates);
    EXPECT_EQ(table->pageIndex(), 3);
    // Restoring sets the filters and the page but starts no load.
    EXPECT_EQ(table->phase().kind, TableTabStore::Phase::Kind::Idle);
    const SQLEditorStore *file = after->sqlStores().value(fileTab);
    EXPECT_EQ(file->text(), QStringLiteral("SELECT 1;"));
    EXPECT_EQ(file->boundFileURL(), QStringLiteral("/srv/scripts/report.sql"));
    EXPECT_FALSE(file->hasUnsavedFileChanges());
    // The path is made of the buffer folder and the tab id, and both are the same in the two
    // workspaces.
    EXPECT_EQ(file->bufferFileURL(), before->sqlStores().value(fileTab)->bufferFileURL());
    EXPECT_EQ(after->sqlStores().value(definitionTab)->text(), QStringLiteral("CREATE OR REPLACE VIEW …"));
    EXPECT_TRUE(after->structureStores().contains(newTableTab));
    // Numbering goes on after the restored "Query 2" (the file's tab took number 1).
    after->openSQLTab();
    EXPECT_EQ(after->tabs().activeTab()->title, QStringLiteral("Query 3"));
}

TEST_F(WorkspaceSessionTest, RestoringTakesTheFirstHundredTabsOnlyIntoAnEmptyWorkspace)
{
    ConnectionSessionState many;
    for (int i = 0; i < 120; ++i)
        many.tabs.append(sqlTabState(QStringLiteral("Query %1").arg(i + 1)));
    // Index 110 lies past the 100 tabs that are kept, so the active id names a tab that will not
    // be restored.
    many.activeTabID = many.tabs[110].id;

    const auto restored = workspace();
    restored->restoreSession(many, {});
    ASSERT_EQ(restored->tabs().tabs().size(), ConnectionWorkspace::restoredTabLimit);
    // Of indices 0 to 119 the first 100 stay, so index 99 is the last.
    EXPECT_EQ(restored->tabs().tabs().last().id, many.tabs[99].id);
    // With the saved active tab cut off, the first tab becomes active.
    EXPECT_EQ(restored->tabs().activeTabID(), many.tabs[0].id);
    EXPECT_EQ(restored->sqlStores().size(), 100);
    // A restored numbering stops at the highest title kept.
    restored->openSQLTab();
    // Titles 1 to 100 were kept, so the next is 101 and not 121, although the state went up to
    // "Query 120".
    EXPECT_EQ(restored->tabs().activeTab()->title, QStringLiteral("Query 101"));

    // A workspace that has a tab keeps it as it is.
    const auto busy = workspace();
    busy->openSQLTab();
    // A copy, so that it still holds the strip from before the restore when the two are compared.
    const TabStrip tabs = busy->tabs();
    busy->restoreSession(many, {});
    EXPECT_EQ(busy->tabs(), tabs);
    EXPECT_EQ(busy->sqlStores().size(), 1);
}

TEST_F(WorkspaceSessionTest, ColoursBuffersAndRepeatedIdsOfASavedStateAreTakenWithCare)
{
    SessionTabState unbuffered = sqlTabState(QStringLiteral("kept"), QStringLiteral("red"));
    unbuffered.boundFilePath = QStringLiteral("/nowhere/missing.sql");
    unbuffered.boundDefinitionName = QStringLiteral("public.v");
    SessionTabState repeated = sqlTabState(QStringLiteral("repeat"), QStringLiteral("blue"));
    // The same id as the first tab, while title and colour differ, which shows below which of the
    // two was kept.
    repeated.id = unbuffered.id;
    const ConnectionSessionState state{
        .tabs = {unbuffered, sqlTabState(QStringLiteral("upper"), QStringLiteral("Red")),
                 sqlTabState(QStringLiteral("unknown"), QStringLiteral("crimson")), repeated},
        .activeTabID = unbuffered.id,
    };

    const auto restored = workspace();
    restored->restoreSession(state, {});
    const QList<WorkspaceTab> &tabs = restored->tabs().tabs();
    // Four tabs go in and three come out: the later one with the repeated id is dropped, and the
    // first keeps its title and colour.
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs[0].color, TabColor::Red);
    EXPECT_EQ(tabs[0].title, QStringLiteral("kept"));
    // Colour names are matched by case: "red" is known and "Red" is not. An unknown name costs the
    // tab its colour, not its place.
    EXPECT_EQ(tabs[1].color, std::nullopt);
    EXPECT_EQ(tabs[2].color, std::nullopt);
    const SQLEditorStore *store = restored->sqlStores().value(unbuffered.id);
    EXPECT_EQ(store->text(), QString());
    // Neither its buffer nor its file was there to show: no longer bound, a save cannot write
    // over a file the user has not seen in the tab.
    EXPECT_EQ(store->boundFileURL(), std::nullopt);
    // Only the file binding is dropped; the definition name stays.
    EXPECT_EQ(store->boundDefinitionName(), QStringLiteral("public.v"));
}

// A buffer that start-up could not read: moved aside, its tab writes as usual; left in place
// (it could not be moved), its tab never writes over it nor deletes it. Both tabs say where the
// bytes are, until the user dismisses the line.
TEST_F(WorkspaceSessionTest, AnUnreadableBufferIsNeverWrittenOver)
{
    const SessionTabState movedTab = sqlTabState(QStringLiteral("moved"));
    const SessionTabState stuckTab = sqlTabState(QStringLiteral("stuck"));
    // Builds the name the workspace gives a buffer file: the id in upper case without braces.
    // Another spelling would make the checks look at a different file.
    const auto bufferPath = [&](const SessionTabState &tab) {
        return m_buffers.filePath(tab.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".sql"));
    };
    // The byte E9 is a letter in Latin-1, but followed by a quote it is not valid UTF-8.
    const QByteArray latin1 = "select 'caf\xe9'";
    // Only the stuck tab has a file on disk. The moved tab's path is free, as it is after its file
    // was put aside.
    writeAll(bufferPath(stuckTab), latin1);
    const QString aside = UnreadableFile::copyPath(bufferPath(movedTab));
    SessionBuffers buffers;
    // The two entries differ in one field: keptAs names the copy of a moved file, keepFailure says
    // why a file had to stay where it was.
    buffers.unreadable.insert(movedTab.id, UnreadableFile{.path = bufferPath(movedTab), .keptAs = aside});
    buffers.unreadable.insert(stuckTab.id, UnreadableFile{.path = bufferPath(stuckTab),
                                                          .keepFailure = QStringLiteral("Is a directory")});

    const auto restored = workspace();
    restored->restoreSession(ConnectionSessionState{.tabs = {movedTab, stuckTab}, .activeTabID = movedTab.id}, buffers);
    SQLEditorStore *moved = restored->sqlStores().value(movedTab.id);
    SQLEditorStore *stuck = restored->sqlStores().value(stuckTab.id);
    ASSERT_TRUE(moved && stuck);
    ASSERT_TRUE(moved->bufferNotice() && stuck->bufferNotice());
    EXPECT_TRUE(moved->bufferNotice()->contains(QStringLiteral("\"") + aside + QStringLiteral("\"")))
        << moved->bufferNotice()->toStdString();
    EXPECT_TRUE(stuck->bufferNotice()->contains(QStringLiteral("\"") + bufferPath(stuckTab) + QStringLiteral("\"")))
        << stuck->bufferNotice()->toStdString();
    EXPECT_EQ(moved->text(), QString());
    EXPECT_EQ(stuck->text(), QString());

    // Both stores get the same text and the same flush, so the difference on disk can only come
    // from how their buffers were reported.
    for (SQLEditorStore *store : {moved, stuck}) {
        store->syncText(QStringLiteral("typed"));
        store->flushBufferNow();
    }
    EXPECT_EQ(readAll(bufferPath(movedTab)), "typed");
    EXPECT_EQ(readAll(bufferPath(stuckTab)), latin1);

    QSignalSpy noticeChanges(stuck, &SQLEditorStore::bufferNoticeChanged);
    stuck->dismissBufferNotice();
    EXPECT_EQ(stuck->bufferNotice(), std::nullopt);
    // The notice went once, so it is announced once.
    EXPECT_EQ(noticeChanges.size(), 1);

    // Closing both: the moved tab's buffer goes as every closed tab's does, the other stays.
    restored->closeTab(stuckTab.id);
    // Closed second, so that a wrong deletion of the stuck buffer has a chance to show while the
    // wait below runs.
    restored->closeTab(movedTab.id);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(bufferPath(movedTab)); }));
    EXPECT_EQ(readAll(bufferPath(stuckTab)), latin1);
}

} // namespace
} // namespace pelidor::test
