#include "WorkspaceTestSupport.h"

#include "core/persistence/AppSupportPaths.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/QueryHistoryStore.h"
#include "core/persistence/SessionStore.h"
#include "core/persistence/SettingsUserDefaults.h"
#include "core/util/JsonReader.h"
#include "core/workspace/AppSession.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/SessionAutosaver.h"
#include "core/workspace/TableTabStore.h"
#include "support/AwaitTask.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>

namespace pelidor::test {
namespace {

// Long enough for a save that should not happen to have happened.
constexpr auto quiet = SessionAutosaver::debounce * 2;

class AppSessionTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        m_manager = makeManager(std::make_shared<PostgresDriver>());
        m_sessionStore = std::make_shared<SessionStore>(m_home.path() + QStringLiteral("/session.json"));
        m_session = std::make_unique<AppSession>(m_manager.get(), m_sessionStore);
    }

    QString sessionFile() const { return m_sessionStore->fileURL(); }
    // True when the session file is written, then removes it.
    bool takeWrite()
    {
        if (!waitUntil([&] { return QFile::exists(sessionFile()); }))
            return false;
        m_lastWritten = SessionSnapshot::fromJsonData(readAll(sessionFile()));
        QFile::remove(sessionFile());
        return true;
    }
    bool writesNothing()
    {
        waitUntil([] { return false; }, quiet);
        return !QFile::exists(sessionFile());
    }

    TemporaryDataHome m_home;
    std::unique_ptr<ConnectionsManager> m_manager;
    std::shared_ptr<SessionStore> m_sessionStore;
    std::unique_ptr<AppSession> m_session;
    SessionSnapshot m_lastWritten;
};

TEST_F(AppSessionTest, TheSnapshotHoldsTheWorkspacesWithTabsUnderTheirUpperCaseIds)
{
    const QUuid withTabs = QUuid::createUuid(), without = QUuid::createUuid();
    ConnectionWorkspace *workspace = m_manager->workspace(withTabs);
    workspace->openSQLTab();
    workspace->openTable(orders);
    m_manager->workspace(without);

    const SessionSnapshot snapshot = m_session->sessionSnapshot();
    ASSERT_EQ(snapshot.connections.keys(), QStringList{uuidToJson(withTabs)});
    EXPECT_EQ(snapshot.connections.firstKey(), withTabs.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(snapshot.connections.first(), workspace->sessionState());

    m_manager.reset();
    EXPECT_EQ(m_session->sessionSnapshot(), SessionSnapshot{});
}

TEST_F(AppSessionTest, AutosavingWritesWhatTheSnapshotIsMadeOfAndNothingElse)
{
    // Restored before autosaving starts: nothing is written for it.
    const QUuid connection = QUuid::createUuid();
    ConnectionWorkspace *workspace = m_manager->workspace(connection);
    const QUuid tableTab = QUuid::createUuid(), sqlTab = QUuid::createUuid();
    workspace->restoreSession(
        ConnectionSessionState{.tabs = {SessionTabState{.id = tableTab,
                                                        .kind = SessionTabState::Kind::table(orders.schema, orders.name),
                                                        .database = QStringLiteral("app"),
                                                        .title = QStringLiteral("orders")},
                                        SessionTabState{.id = sqlTab,
                                                        .kind = SessionTabState::Kind::sql(),
                                                        .database = QStringLiteral("app"),
                                                        .title = QStringLiteral("report.sql"),
                                                        .boundFilePath = QStringLiteral("/srv/report.sql")}},
                               .activeTabID = sqlTab},
        SessionBuffers{.texts = {{sqlTab, QStringLiteral("SELECT 1")}}});
    m_session->startSessionAutosaving();
    m_session->startSessionAutosaving();
    ASSERT_TRUE(m_session->autosaver());
    EXPECT_TRUE(writesNothing());

    // Typing in an SQL tab (which also marks its file unsaved) and running nothing: no write.
    SQLEditorStore *sql = workspace->sqlStores().value(sqlTab);
    sql->syncText(QStringLiteral("SELECT 2"));
    ASSERT_TRUE(sql->hasUnsavedFileChanges());
    EXPECT_TRUE(writesNothing());

    // A table tab's browse state: one write for a burst, with the last state.
    TableTabStore *table = workspace->tableStores().value(tableTab);
    table->setPredicates({FilterPredicate{QStringLiteral("id"), FilterOperator::Equals, QStringLiteral("1"), true}},
                         std::nullopt);
    table->setPredicates({}, QStringLiteral("id > 1"));
    ASSERT_TRUE(takeWrite());
    EXPECT_EQ(m_lastWritten, m_session->sessionSnapshot());
    EXPECT_EQ(m_lastWritten.connections.first().tabs[0].table->rawWhere, QStringLiteral("id > 1"));
    EXPECT_TRUE(writesNothing());

    // A change undone before it is looked at is no change.
    workspace->mutateTabs([&](TabStrip &tabs) { tabs.activate(tableTab); });
    workspace->mutateTabs([&](TabStrip &tabs) { tabs.activate(sqlTab); });
    EXPECT_TRUE(writesNothing());

    // Tabs, and the stores made after the start.
    const QUuid added = workspace->openSQLTab();
    ASSERT_TRUE(takeWrite());
    EXPECT_EQ(m_lastWritten.connections.first().tabs.size(), 3);
    workspace->sqlStores().value(added)->bindDefinition(QStringLiteral("sales.recent_orders"));
    ASSERT_TRUE(takeWrite());
    EXPECT_EQ(m_lastWritten.connections.first().tabs[2].boundDefinitionName, QStringLiteral("sales.recent_orders"));

    // A workspace made after the start.
    const QUuid other = QUuid::createUuid();
    m_manager->workspace(other)->openTable(orders);
    ASSERT_TRUE(takeWrite());
    EXPECT_TRUE(m_lastWritten.connections.contains(uuidToJson(other)));

    // Stopped at termination: nothing more.
    m_session->autosaver()->stop();
    workspace->closeTab(added);
    EXPECT_TRUE(writesNothing());
}

// The session file never names an SQL tab whose text is not in the tab's buffer. A closed tab's
// buffer goes only once a file that does not name it is written, also for a tab of the file
// read at start-up closed before the first save; a tab opened with text is saved half a second
// later, before its own delayed write, so the save writes the buffer first.
TEST_F(AppSessionTest, TheSessionFileNamesAnSQLTabOnlyWithItsTextOnDisk)
{
    const QUuid connection = QUuid::createUuid();
    const QUuid restored = QUuid::createUuid();
    const ConnectionSessionState state{.tabs = {SessionTabState{.id = restored,
                                                                .kind = SessionTabState::Kind::sql(),
                                                                .database = QStringLiteral("app"),
                                                                .title = QStringLiteral("Query 1")}},
                                       .activeTabID = restored};
    writeAll(sessionFile(), SessionSnapshot{{{uuidToJson(connection), state}}}.toJsonData());
    ASSERT_TRUE(await(m_sessionStore->load()));
    ConnectionWorkspace *workspace = m_manager->workspace(connection);
    const QString restoredBuffer = *workspace->sqlBufferDirectory() + QLatin1Char('/') + bufferFileName(restored);
    writeAll(restoredBuffer, "SELECT 'restored'");
    workspace->restoreSession(state, SessionBuffers{.texts = {{restored, QStringLiteral("SELECT 'restored'")}}});
    m_session->startSessionAutosaving();
    const auto named = [&](const QUuid &tab) { return readAll(sessionFile()).contains(uuidToJson(tab).toUtf8()); };

    workspace->closeTab(restored);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(restoredBuffer); }));
    EXPECT_FALSE(named(restored));

    const QUuid opened = workspace->openSQLScript(QStringLiteral("sales"));
    const SQLEditorStore *store = workspace->sqlStores().value(opened);
    ASSERT_TRUE(store && store->bufferFileURL());
    const QString buffer = *store->bufferFileURL();
    const QByteArray text = store->text().toUtf8();
    ASSERT_TRUE(waitUntil([&] { return named(opened); }));
    EXPECT_EQ(readAll(buffer), text);

    workspace->closeTab(opened);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(buffer); }));
    EXPECT_FALSE(named(opened));
}

TEST_F(AppSessionTest, FlushingTheHistoriesPutsTheLastStatementsInTheirFiles)
{
    const QUuid connection = QUuid::createUuid();
    ConnectionWorkspace *workspace = m_manager->workspace(connection);
    const QString historyFile = workspace->historyStore()->fileURL();
    ConnectionWorkspaceTestAccess::historyRecorder (*workspace)(
        QueryHistoryEntry{.id = QUuid::createUuid(), .sql = QStringLiteral("SELECT 'last'"), .database = "app"});

    // Quitting at once: the delayed write has not come due, the flush writes.
    m_session->flushQueryHistories();
    m_session.reset();
    m_manager.reset();
    QueryHistoryStore reread(historyFile, 1000);
    const QList<QueryHistoryEntry> entries = await(reread.load());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].sql, QStringLiteral("SELECT 'last'"));
}

// Every window shows these lines: the settings' first, then the session file's, each naming
// where the file was kept. They are taken once; a dismissed line is gone.
TEST_F(AppSessionTest, StartupNoticesTellOfTheStoredFilesThatCouldNotBeRead)
{
    const QString settingsFile = m_home.path() + QStringLiteral("/pelidor.json");
    writeAll(settingsFile, R"({"preferences.gridPageSize": 5)");
    writeAll(sessionFile(), QByteArray("\x00\x01\xfe binary", 11));
    PreferencesStore preferences(std::make_shared<SettingsUserDefaults>(settingsFile));
    ASSERT_EQ(await(m_sessionStore->load()), std::nullopt);

    QSignalSpy changes(m_session.get(), &AppSession::noticesChanged);
    m_session->collectStartupNotices(&preferences);
    m_session->collectStartupNotices(&preferences);
    const QStringList notices = m_session->notices();
    ASSERT_EQ(notices.size(), 2) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices[0].contains(UnreadableFile::copyPath(settingsFile))) << notices[0].toStdString();
    EXPECT_TRUE(notices[1].contains(UnreadableFile::copyPath(sessionFile()))) << notices[1].toStdString();
    EXPECT_EQ(changes.size(), 1);

    m_session->dismissNotice(2);
    m_session->dismissNotice(0);
    EXPECT_EQ(m_session->notices(), QStringList{notices[1]});
    EXPECT_EQ(changes.size(), 2);

    // Readable files, or none, give nothing to tell.
    writeAll(settingsFile, R"({"preferences.gridPageSize": 5})");
    PreferencesStore readable(std::make_shared<SettingsUserDefaults>(settingsFile));
    auto missing = std::make_shared<SessionStore>(m_home.path() + QStringLiteral("/missing.json"));
    ASSERT_EQ(await(missing->load()), std::nullopt);
    AppSession quiet(m_manager.get(), missing);
    quiet.collectStartupNotices(&readable);
    EXPECT_EQ(quiet.notices(), QStringList());
}

// What cannot be written while the program runs is said in every window, in the system's
// words: an SQL tab's buffer (once for tabs that fail alike) and the session file. Each line is
// taken down when its file is written again; the session's failure is kept for the quit
// question until then.
TEST_F(AppSessionTest, WriteFailuresAreToldInTheWindowsUntilTheFileIsWrittenAgain)
{
    ConnectionWorkspace *workspace = m_manager->workspace(QUuid::createUuid());
    SQLEditorStore *first = workspace->ensureSQLStore(workspace->openSQLTab());
    SQLEditorStore *second = workspace->ensureSQLStore(workspace->openSQLTab());
    m_session->startSessionAutosaving();
    ASSERT_TRUE(first->bufferFileURL());
    const QString folder = QFileInfo(*first->bufferFileURL()).path();

    // A disk that fills up: both buffers fail alike, then the session file.
    QStringList notices;
    {
        FileSizeLimit fullDisk(8);
        ASSERT_TRUE(fullDisk.isActive());
        for (SQLEditorStore *store : {first, second}) {
            store->syncText(QStringLiteral("SELECT 'longer than the disk has room for'"));
            store->flushBufferNow();
        }
        EXPECT_EQ(first->bufferWriteFailure(), FileSizeLimit::reason());
        EXPECT_EQ(second->bufferWriteFailure(), FileSizeLimit::reason());
        notices = m_session->notices();
        ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
        EXPECT_TRUE(notices[0].contains(QDir::toNativeSeparators(folder))) << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(FileSizeLimit::reason())) << notices[0].toStdString();

        workspace->openSQLTab();
        ASSERT_TRUE(waitUntil([&] { return m_session->notices().size() == 2; }));
    }
    notices = m_session->notices();
    EXPECT_TRUE(notices[1].contains(QDir::toNativeSeparators(sessionFile()))) << notices[1].toStdString();
    EXPECT_TRUE(notices[1].contains(FileSizeLimit::reason())) << notices[1].toStdString();
    EXPECT_FALSE(QFile::exists(sessionFile())) << "a cut copy of the session was put in place";
    EXPECT_EQ(m_session->sessionSaveFailure(), FileSizeLimit::reason());

    // Room again. The buffers' line stays while one tab still fails, and goes with the last.
    first->flushBufferNow();
    EXPECT_EQ(first->bufferWriteFailure(), std::nullopt);
    EXPECT_EQ(m_session->notices().size(), 2);
    second->flushBufferNow();
    EXPECT_EQ(m_session->notices(), QStringList{notices[1]});

    // The session's line goes with the next save that writes the file.
    workspace->openSQLTab();
    ASSERT_TRUE(waitUntil([&] { return m_session->notices().isEmpty(); }));
    EXPECT_TRUE(QFile::exists(sessionFile()));
    EXPECT_EQ(m_session->sessionSaveFailure(), std::nullopt);
}

// Files found unreadable while the program runs are told in the same list as at start-up: a
// connection's history file, moved aside before its first write, and the settings file, broken
// by hand and moved aside before the next change is written.
TEST_F(AppSessionTest, NoticesTellOfStoredFilesFoundUnreadableWhileRunning)
{
    const QString settingsFile = m_home.path() + QStringLiteral("/pelidor.json");
    writeAll(settingsFile, R"({"preferences.gridPageSize": 500})");
    PreferencesStore preferences(std::make_shared<SettingsUserDefaults>(settingsFile));
    m_session->collectStartupNotices(&preferences);
    ASSERT_EQ(m_session->notices(), QStringList());

    const QUuid connection = QUuid::createUuid();
    const QString historyFile = QueryHistoryStore::fileURLFor(AppSupportPaths::historyDirectory(), connection);
    writeAll(historyFile, "[{\"id\":");
    ConnectionWorkspace *workspace = m_manager->workspace(connection);
    ConnectionWorkspaceTestAccess::historyRecorder (*workspace)(
        QueryHistoryEntry{.id = QUuid::createUuid(), .sql = QStringLiteral("SELECT 1"), .database = "app"});
    m_session->flushQueryHistories();
    ASSERT_TRUE(waitUntil([&] { return m_session->notices().size() == 1; }));
    EXPECT_TRUE(m_session->notices()[0].contains(UnreadableFile::copyPath(historyFile)))
        << m_session->notices()[0].toStdString();

    writeAll(settingsFile, R"({"preferences.gridPageSize": 500,})");
    preferences.update([](AppPreferences &settings) { settings.resultRowCap = 900; });
    ASSERT_TRUE(waitUntil([&] { return m_session->notices().size() == 2; }));
    EXPECT_TRUE(m_session->notices()[1].contains(UnreadableFile::copyPath(settingsFile)))
        << m_session->notices()[1].toStdString();
}

} // namespace
} // namespace pelidor::test
