#include "app/base/AppRoot.h"
#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/QueryHistoryStore.h"
#include "core/persistence/SessionStore.h"
#include "core/workspace/BackupStore.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/OpenInputs.h"
#include "core/workspace/RestoreStore.h"
#include "core/workspace/AppSession.h"
#include "core/workspace/SQLEditorStore.h"
#include "ShellTestHome.h"
#include "support/FileSizeLimit.h"
#include "support/SilentListener.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace pelidor;
using namespace pelidor::test;

namespace {

QString makeError(ShellTestHome &home, AppRoot::DriverList drivers = DriverRegistry::allDrivers())
{
    try {
        home.makeRoot(std::move(drivers));
    } catch (...) {
        return errorDescription(std::current_exception());
    }
    return {};
}

} // namespace

TEST(AppRootTest, StartFailsWithoutADriverOrWithUndecodableConnections)
{
    {
        ShellTestHome home;
        EXPECT_EQ(makeError(home, {}), QStringLiteral("persistence error: no database driver registered"));
    }
    {
        ShellTestHome home;
        ASSERT_TRUE(QDir().mkpath(home.appDirectory()));
        writeAll(home.appDirectory() + "/connections.json", "{\"connections\": 7");
        EXPECT_TRUE(makeError(home).startsWith(QStringLiteral("persistence error: connections.json is unreadable: ")))
            << makeError(home).toStdString();
    }
}

// Only listed connections that had tabs get a workspace; the session's buffers are read, an
// orphan is kept aside, nothing connects. The tabs of a connection missing from
// "connections.json" (edited by hand) are carried over unchanged in every session written,
// their buffers untouched, and every window says how many wait; once the connection is listed
// again, they come back with their texts.
TEST(AppRootTest, RestoresTheTabsOfSavedConnectionsAndCarriesTheMissingOnes)
{
    ShellTestHome home;
    const ConnectionConfig withTabs = ShellTestHome::connection("with tabs");
    const ConnectionConfig emptyEntry = ShellTestHome::connection("empty entry");
    const ConnectionConfig noEntry = ShellTestHome::connection("no entry");
    const ConnectionConfig missing = ShellTestHome::connection("missing");
    home.saveConnections({withTabs, emptyEntry, noEntry});
    const QUuid query = QUuid::createUuid();
    const QUuid table = QUuid::createUuid();
    const QUuid waiting = QUuid::createUuid();
    const QUuid orphan = QUuid::createUuid();
    SessionSnapshot session;
    session.connections.insert(uuidToJson(withTabs.id),
                               {{ShellTestHome::sqlTab(query), ShellTestHome::tableTab(table, "films")}, table});
    session.connections.insert(uuidToJson(emptyEntry.id), {});
    const ConnectionSessionState missingTabs{{ShellTestHome::tableTab(QUuid::createUuid(), "films"),
                                              ShellTestHome::sqlTab(waiting, QStringLiteral("Query 7"))},
                                             waiting};
    session.connections.insert(uuidToJson(missing.id), missingTabs);
    home.writeSession(session);
    ASSERT_TRUE(QDir().mkpath(home.buffersDirectory()));
    writeAll(home.bufferFile(query), "select 1");
    writeAll(home.bufferFile(waiting), "select 'waiting'");
    writeAll(home.bufferFile(orphan), "select 3");

    {
        const std::unique_ptr<AppRoot> root = home.makeRoot();

        ConnectionsManager *manager = root->manager();
        EXPECT_EQ(manager->connections().size(), 3);
        ASSERT_EQ(manager->workspaces().keys(), QList{withTabs.id});
        ConnectionWorkspace *workspace = manager->workspaces().value(withTabs.id);
        EXPECT_EQ(workspace->tabs().tabs().size(), 2);
        EXPECT_EQ(workspace->tabs().activeTabID(), table);
        EXPECT_EQ(workspace->ensureSQLStore(query)->text(), QStringLiteral("select 1"));
        EXPECT_EQ(root->sessionSnapshot().connections.value(uuidToJson(missing.id)), missingTabs);
        EXPECT_EQ(root->sessionSnapshot().connections.size(), 2);
        EXPECT_EQ(readAll(home.bufferFile(waiting)), "select 'waiting'");
        EXPECT_EQ(readAll(home.buffersDirectory() + QStringLiteral("/Tabs not restored/") + uuidToJson(orphan)
                          + QStringLiteral(".sql")),
                  "select 3");
        const QStringList notices = root->session()->notices();
        ASSERT_EQ(notices.size(), 2) << notices.join('\n').toStdString();
        EXPECT_TRUE(notices[1].startsWith(QStringLiteral("1 SQL tab(s) wait for 1 saved connection(s) missing from \"")
                                          + home.appDirectory() + QStringLiteral("/connections.json\"")))
            << notices[1].toStdString();
        for (const ConnectionConfig &config : manager->connections())
            EXPECT_EQ(manager->state(config.id).kind(), ConnectionStateMachine::State::Kind::Disconnected);
        EXPECT_FALSE(root->selectedConnectionID());
        EXPECT_EQ(root->activeWorkspace(), nullptr);

        // A change of the open tabs writes the session with the carried entry as it was.
        workspace->openSQLTab();
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<SessionSnapshot> written = await(SessionStore(home.sessionFile()).load());
            return written && written->connections.value(uuidToJson(withTabs.id)).tabs.size() == 3;
        }));
        EXPECT_EQ(await(SessionStore(home.sessionFile()).load())->connections.value(uuidToJson(missing.id)),
                  missingTabs);
        root->flushSessionNow();
    }

    home.saveConnections({withTabs, emptyEntry, noEntry, missing});
    const std::unique_ptr<AppRoot> root = home.makeRoot();
    ConnectionWorkspace *workspace = root->manager()->workspaces().value(missing.id);
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->tabs().tabs().size(), 2);
    EXPECT_EQ(workspace->tabs().activeTabID(), waiting);
    EXPECT_EQ(workspace->ensureSQLStore(waiting)->text(), QStringLiteral("select 'waiting'"));
    EXPECT_TRUE(root->session()->notices().isEmpty()) << root->session()->notices().join('\n').toStdString();
}

// Buffers are cleared out only against a session that was read: without a session file they stay
// where they are; with one that could not be read they go with it, into a folder of their own.
TEST(AppRootTest, WithoutAReadableSessionEveryBufferStays)
{
    for (const QByteArray &sessionFile : {QByteArray(), QByteArray("{\"connections\": [")}) {
        ShellTestHome home;
        home.saveConnections({ShellTestHome::connection("a")});
        ASSERT_TRUE(QDir().mkpath(home.buffersDirectory()));
        if (!sessionFile.isNull())
            writeAll(home.sessionFile(), sessionFile);
        const QUuid buffer = QUuid::createUuid();
        writeAll(home.bufferFile(buffer), "select 1");

        const std::unique_ptr<AppRoot> root = home.makeRoot();

        EXPECT_TRUE(root->manager()->workspaces().isEmpty());
        const QString kept = sessionFile.isNull()
                                 ? home.bufferFile(buffer)
                                 : home.buffersDirectory() + QStringLiteral("/session.json.unreadable/")
                                       + QFileInfo(home.bufferFile(buffer)).fileName();
        EXPECT_EQ(readAll(kept), "select 1") << sessionFile.constData();
    }
}

// A file where the buffers' folder should be would fail every buffer write of the run: it is
// moved aside at start-up, every window says where it went, and the tabs write into a new
// folder.
TEST(AppRootTest, AFileInPlaceOfTheBuffersFolderIsMovedAsideAndTold)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    const QUuid query = home.writeOneSQLTabSession(config);
    writeAll(home.buffersDirectory(), "the user's notes");

    std::unique_ptr<AppRoot> root = home.makeRoot();

    const QString aside = home.buffersDirectory() + QStringLiteral(".unreadable");
    EXPECT_EQ(readAll(aside), "the user's notes");
    const QStringList notices = root->session()->notices();
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices[0].contains(QDir::toNativeSeparators(aside))) << notices[0].toStdString();
    SQLEditorStore *store = root->manager()->workspaces().value(config.id)->sqlStores().value(query);
    ASSERT_NE(store, nullptr);
    store->syncText(QStringLiteral("typed"));
    store->flushBufferNow();
    EXPECT_EQ(readAll(home.bufferFile(query)), "typed");
}

// A tab's buffer that is not UTF-8 (55 bytes of Latin-1 from another editor) is moved aside
// before the tab writes anything: typing in the tab, which starts empty, never costs the
// user those bytes, and the tab says where they are.
TEST(AppRootTest, AnUnreadableBufferIsKeptAsideBeforeItsTabWrites)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    const QUuid query = home.writeOneSQLTabSession(config);
    ASSERT_TRUE(QDir().mkpath(home.buffersDirectory()));
    const QByteArray latin1 = "SELECT 'caf\xe9', 'cr\xe8me br\xfbl\xe9"
                              "e' FROM menu WHERE id = 742;";
    ASSERT_EQ(latin1.size(), 55);
    writeAll(home.bufferFile(query), latin1);
    const QString aside = home.bufferFile(query) + QStringLiteral(".unreadable");

    std::unique_ptr<AppRoot> root = home.makeRoot();
    ConnectionWorkspace *workspace = root->manager()->workspaces().value(config.id);
    ASSERT_NE(workspace, nullptr);
    SQLEditorStore *store = workspace->sqlStores().value(query);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->text(), QString());
    EXPECT_EQ(readAll(aside), latin1);

    store->syncText(QStringLiteral("typed"));
    root->flushSessionNow();
    EXPECT_EQ(readAll(home.bufferFile(query)), "typed");
    EXPECT_EQ(readAll(aside), latin1);
    ASSERT_TRUE(store->bufferNotice());
    EXPECT_TRUE(store->bufferNotice()->contains(QStringLiteral("\"") + aside + QStringLiteral("\"")))
        << store->bufferNotice()->toStdString();
}

// A truncated session file is kept beside it before the first tab opened replaces it, and
// every window is told once.
TEST(AppRootTest, AnUnreadableSessionFileIsKeptBesideItBeforeItIsReplaced)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    const QByteArray truncated = R"({"connections":{")" + uuidToJson(config.id).toUtf8() + R"(":{"tabs":[{"id":")";
    writeAll(home.sessionFile(), truncated);
    const QString aside = home.sessionFile() + QStringLiteral(".unreadable");

    const std::unique_ptr<AppRoot> root = home.makeRoot();
    EXPECT_TRUE(root->manager()->workspaces().isEmpty());
    EXPECT_EQ(readAll(aside), truncated);
    const QStringList notices = root->session()->notices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("\"") + aside + QStringLiteral("\""))) << notices[0].toStdString();

    root->manager()->workspace(config.id)->openSQLTab();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.sessionFile()); }));
    const std::optional<SessionSnapshot> written = await(SessionStore(home.sessionFile()).load());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->connections.contains(uuidToJson(config.id)));
    EXPECT_EQ(readAll(aside), truncated);
}

// The texts of a session file that could not be read outlive the sessions after it: the user
// opens a tab (a new session file), quits, and starts twice more; no start moves them,
// and the first start said where they are.
TEST(AppRootTest, TheTextsOfAnUnreadableSessionOutliveTheNextSessions)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    const QUuid query = home.writeOneSQLTabSession(config);
    ASSERT_TRUE(QDir().mkpath(home.buffersDirectory()));
    writeAll(home.bufferFile(query), "select 'typed before'");
    const QByteArray session = readAll(home.sessionFile());
    writeAll(home.sessionFile(), session.left(session.size() - 3));
    const QString folder = home.buffersDirectory() + QStringLiteral("/session.json.unreadable");

    {
        const std::unique_ptr<AppRoot> root = home.makeRoot();
        EXPECT_TRUE(root->manager()->workspaces().isEmpty());
        const QStringList notices = root->session()->notices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(QStringLiteral("\"") + folder + QStringLiteral("\"")))
            << notices[0].toStdString();
        root->manager()->workspace(config.id)->openSQLTab();
        root->flushSessionNow();
    }
    for (int start = 0; start < 2; ++start) {
        const std::unique_ptr<AppRoot> root = home.makeRoot();
        EXPECT_EQ(root->manager()->workspace(config.id)->tabs().tabs().size(), 1);
        EXPECT_TRUE(root->session()->notices().isEmpty());
        root->flushSessionNow();
    }
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + uuidToJson(query) + QStringLiteral(".sql")), "select 'typed before'");
}

// A tab bound to a file whose buffer cannot be read shows the file, its saved text, so what it
// saves next holds nothing the user has not seen; and it comes back so after a restart. When
// the file cannot be read either, the tab is no longer bound to it.
TEST(AppRootTest, ABoundTabWhoseBufferCannotBeReadOrIsMissingShowsItsFile)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    QTemporaryDir files;
    const QString report = files.filePath(QStringLiteral("report.sql"));
    const QString gone = files.filePath(QStringLiteral("gone.sql"));
    writeAll(report, "select * from report;");
    const QString opened = files.filePath(QStringLiteral("opened.sql"));
    writeAll(opened, "select 'opened';");
    const QUuid shown = QUuid::createUuid(), unbound = QUuid::createUuid(), unwritten = QUuid::createUuid();
    SessionTabState shownTab = ShellTestHome::sqlTab(shown, QStringLiteral("report.sql"));
    shownTab.boundFilePath = report;
    SessionTabState unboundTab = ShellTestHome::sqlTab(unbound, QStringLiteral("gone.sql"));
    unboundTab.boundFilePath = gone;
    // Opened a moment before the program ended: its buffer was never written.
    SessionTabState unwrittenTab = ShellTestHome::sqlTab(unwritten, QStringLiteral("opened.sql"));
    unwrittenTab.boundFilePath = opened;
    SessionSnapshot session;
    session.connections.insert(uuidToJson(config.id), {{shownTab, unboundTab, unwrittenTab}, shown});
    home.writeSession(session);
    ASSERT_TRUE(QDir().mkpath(home.buffersDirectory()));
    writeAll(home.bufferFile(shown), "select 'caf\xe9'");
    writeAll(home.bufferFile(unbound), "select 'caf\xe9'");

    {
        const std::unique_ptr<AppRoot> root = home.makeRoot();
        ConnectionWorkspace *workspace = root->manager()->workspaces().value(config.id);
        ASSERT_NE(workspace, nullptr);
        SQLEditorStore *store = workspace->sqlStores().value(shown);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->text(), QStringLiteral("select * from report;"));
        EXPECT_EQ(store->boundFileURL(), report);
        EXPECT_FALSE(store->hasUnsavedFileChanges());
        ASSERT_TRUE(store->bufferNotice());
        EXPECT_TRUE(store->bufferNotice()->contains(report)) << store->bufferNotice()->toStdString();

        SQLEditorStore *other = workspace->sqlStores().value(unbound);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->text(), QString());
        EXPECT_EQ(other->boundFileURL(), std::nullopt);
        ASSERT_TRUE(other->bufferNotice());
        EXPECT_TRUE(other->bufferNotice()->contains(gone)) << other->bufferNotice()->toStdString();

        SQLEditorStore *reopened = workspace->sqlStores().value(unwritten);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->text(), QStringLiteral("select 'opened';"));
        EXPECT_EQ(reopened->boundFileURL(), opened);
        EXPECT_FALSE(reopened->hasUnsavedFileChanges());

        store->syncText(QStringLiteral("select * from report;\nx"));
        EXPECT_TRUE(store->hasUnsavedFileChanges());
        root->flushSessionNow();
    }
    const std::unique_ptr<AppRoot> root = home.makeRoot();
    SQLEditorStore *store = root->manager()->workspaces().value(config.id)->sqlStores().value(shown);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->text(), QStringLiteral("select * from report;\nx"));
    EXPECT_EQ(store->boundFileURL(), report);
    EXPECT_EQ(store->bufferNotice(), std::nullopt);
    EXPECT_EQ(readAll(report), "select * from report;");
}

// A session of more than 100 tabs on one connection reopens the first 100; the texts of the
// others are never taken for orphans: they are kept in a folder of their own, and every window
// says where. The next start, whose session names only the 100, deletes none of them.
TEST(AppRootTest, TheTextsOfTabsPastTheLimitAreKeptAsideAndTold)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    ConnectionSessionState tabs;
    for (int i = 0; i < 102; ++i)
        tabs.tabs.append(ShellTestHome::sqlTab(QUuid::createUuid(), QStringLiteral("Query %1").arg(i + 1)));
    SessionSnapshot session;
    session.connections.insert(uuidToJson(config.id), tabs);
    ASSERT_TRUE(QDir().mkpath(home.buffersDirectory()));
    for (const int i : {0, 99, 100, 101})
        writeAll(home.bufferFile(tabs.tabs[i].id), QStringLiteral("select %1").arg(i + 1).toUtf8());
    home.writeSession(session);
    const QString folder = home.buffersDirectory() + QStringLiteral("/Tabs not restored");

    {
        const std::unique_ptr<AppRoot> root = home.makeRoot();
        ConnectionWorkspace *workspace = root->manager()->workspaces().value(config.id);
        ASSERT_NE(workspace, nullptr);
        EXPECT_EQ(workspace->tabs().tabs().size(), 100);
        EXPECT_EQ(workspace->ensureSQLStore(tabs.tabs[99].id)->text(), QStringLiteral("select 100"));
        const QStringList notices = root->session()->notices();
        ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
        EXPECT_TRUE(notices[0].contains(QStringLiteral("2 SQL tab(s)"))) << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(QStringLiteral("\"") + folder + QStringLiteral("\"")))
            << notices[0].toStdString();
        root->flushSessionNow();
    }
    const std::unique_ptr<AppRoot> again = home.makeRoot();
    EXPECT_TRUE(again->session()->notices().isEmpty());
    EXPECT_EQ(readAll(home.bufferFile(tabs.tabs[0].id)), "select 1");
    for (const int i : {100, 101})
        EXPECT_EQ(readAll(folder + QLatin1Char('/') + uuidToJson(tabs.tabs[i].id) + QStringLiteral(".sql")),
                  QStringLiteral("select %1").arg(i + 1).toUtf8());
}

// The session file could not be written at the end (the disk was full), but the buffer of a
// tab opened since was: the next start reads the older session, which does not name that tab,
// and keeps its text aside. So it does with a buffer the session left out long before, and
// whatever the session file's date says (here ahead of the clock, as after the clock was set
// back): no start deletes a text.
TEST(AppRootTest, ATabTheLastSessionCouldNotListKeepsItsText)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    home.writeOneSQLTabSession(config);

    QUuid opened;
    {
        const std::unique_ptr<AppRoot> root = home.makeRoot();
        ConnectionWorkspace *workspace = root->manager()->workspaces().value(config.id);
        ASSERT_NE(workspace, nullptr);
        opened = workspace->openSQLTab();
        SQLEditorStore *store = workspace->ensureSQLStore(opened);
        store->syncText(QStringLiteral("select 2"));
        store->flushBufferNow();
        FileSizeLimit fullDisk(8);
        ASSERT_TRUE(fullDisk.isActive());
        root->flushSessionNow();
    }
    EXPECT_EQ(readAll(home.bufferFile(opened)), "select 2");
    EXPECT_EQ(await(SessionStore(home.sessionFile()).load())->connections.value(uuidToJson(config.id)).tabs.size(), 1);
    const QUuid orphan = QUuid::createUuid();
    writeAll(home.bufferFile(orphan), "select 'closed long ago'");
    QFile session(home.sessionFile());
    ASSERT_TRUE(session.open(QIODevice::ReadWrite));
    ASSERT_TRUE(session.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
    session.close();

    const std::unique_ptr<AppRoot> root = home.makeRoot();
    EXPECT_EQ(root->manager()->workspaces().value(config.id)->tabs().tabs().size(), 1);
    const QString folder = home.buffersDirectory() + QStringLiteral("/Tabs not restored");
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + uuidToJson(opened) + QStringLiteral(".sql")), "select 2");
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + uuidToJson(orphan) + QStringLiteral(".sql")),
              "select 'closed long ago'");
    const QStringList notices = root->session()->notices();
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("The texts of 2 SQL tab(s)"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("\"") + folder + QStringLiteral("\""))) << notices[0].toStdString();
}

// A session file that lists one tab id under two connections and a tab with the null id:
// the tabs given an id of their own are saved under it at once, without waiting for a change.
TEST(AppRootTest, TabsGivenAnIDOfTheirOwnAreSavedAtOnce)
{
    ShellTestHome home;
    const ConnectionConfig first = ShellTestHome::connection("first");
    const ConnectionConfig second = ShellTestHome::connection("second");
    home.saveConnections({first, second});
    const QUuid shared = QUuid::createUuid();
    SessionSnapshot session;
    session.connections.insert(uuidToJson(first.id), {{ShellTestHome::sqlTab(shared), ShellTestHome::sqlTab({})}});
    session.connections.insert(uuidToJson(second.id), {{ShellTestHome::sqlTab(shared)}});
    home.writeSession(session);

    const std::unique_ptr<AppRoot> root = home.makeRoot();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<SessionSnapshot> written = await(SessionStore(home.sessionFile()).load());
        return written && *written == root->sessionSnapshot();
    }));
    QSet<QUuid> ids;
    for (const ConnectionSessionState &state : root->sessionSnapshot().connections) {
        for (const SessionTabState &tab : state.tabs)
            ids.insert(tab.id);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_FALSE(ids.contains(QUuid()));
}

// Two runs without the data folder's lock (it could not be made) share the folder: each says
// once that the folder is not guarded, and neither moves the other's texts at its start. After
// both quit (the second writing last), the next, guarded start keeps the first run's text
// aside: the session the second run wrote did not know of it.
TEST(AppRootTest, RunsWithoutTheLockNeverMoveEachOthersTexts)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    home.writeSession(SessionSnapshot{});
    const auto typeInNewTab = [&](AppRoot &root, const QString &text) {
        ConnectionWorkspace *workspace = root.manager()->workspace(config.id);
        const QUuid tab = workspace->openSQLTab();
        SQLEditorStore *store = workspace->ensureSQLStore(tab);
        store->syncText(text);
        store->flushBufferNow();
        return tab;
    };

    std::unique_ptr<AppRoot> first = home.makeUnguardedRoot();
    const QUuid firstTab = typeInNewTab(*first, QStringLiteral("select 'first'"));
    std::unique_ptr<AppRoot> second = home.makeUnguardedRoot();
    EXPECT_EQ(readAll(home.bufferFile(firstTab)), "select 'first'");
    for (const AppRoot *root : {first.get(), second.get()}) {
        const QStringList notices = root->session()->notices();
        ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
        EXPECT_TRUE(notices[0].contains(QStringLiteral("is not guarded"))) << notices[0].toStdString();
    }
    const QUuid secondTab = typeInNewTab(*second, QStringLiteral("select 'second'"));
    first->flushSessionNow();
    first.reset();
    second->flushSessionNow();
    second.reset();
    EXPECT_EQ(readAll(home.bufferFile(firstTab)), "select 'first'");

    const std::unique_ptr<AppRoot> guarded = home.makeRoot();
    ConnectionWorkspace *workspace = guarded->manager()->workspaces().value(config.id);
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->tabs().tabs().size(), 1);
    EXPECT_EQ(workspace->ensureSQLStore(secondTab)->text(), QStringLiteral("select 'second'"));
    const QString folder = home.buffersDirectory() + QStringLiteral("/Tabs not restored");
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + uuidToJson(firstTab) + QStringLiteral(".sql")), "select 'first'");
    const QStringList notices = guarded->session()->notices();
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices[0].contains(folder)) << notices[0].toStdString();
}

// The termination flush writes the text typed a moment ago, the statement run a moment ago and
// the session, without waiting for the autosaver's or the history's delay.
TEST(AppRootTest, FlushWritesDirtyBuffersHistoriesAndTheSessionAtOnce)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    const QUuid query = home.writeOneSQLTabSession(config);
    std::unique_ptr<AppRoot> root = home.makeRoot();
    ConnectionWorkspace *workspace = root->manager()->workspaces().value(config.id);
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(QFile::remove(home.sessionFile()));
    ASSERT_NE(workspace->historyStore(), nullptr);
    const QString historyFile = workspace->historyStore()->fileURL();

    workspace->ensureSQLStore(query)->setText(QStringLiteral("select 'edited'"));
    workspace->retitleTab(query, QStringLiteral("Renamed"));
    await(workspace->historyStore()->append(
        QueryHistoryEntry{.id = QUuid::createUuid(), .sql = QStringLiteral("select 'ran'"), .database = "app"}));
    root->flushSessionNow();
    root.reset(); // as at termination: the history's last write is done once its store is gone

    EXPECT_EQ(readAll(home.bufferFile(query)), "select 'edited'");
    const std::optional<SessionSnapshot> written = await(SessionStore(home.sessionFile()).load());
    ASSERT_TRUE(written);
    ASSERT_TRUE(written->connections.contains(uuidToJson(config.id)));
    EXPECT_EQ(written->connections.value(uuidToJson(config.id)).tabs.value(0).title, QStringLiteral("Renamed"));
    QueryHistoryStore history(historyFile, 10);
    const QList<QueryHistoryEntry> entries = await(history.load());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].sql, QStringLiteral("select 'ran'"));
}

TEST(AppRootTest, OneToolSheetAtATimeForSavedConnectionsOnly)
{
    ShellTestHome home;
    ConnectionConfig production = ShellTestHome::connection("prod");
    const ConnectionConfig other = ShellTestHome::connection("other");
    home.saveConnections({production, other});
    const std::unique_ptr<AppRoot> root = home.makeRoot();
    QSignalSpy sheets(root.get(), &AppRoot::toolSheetsChanged);

    root->presentBackup(QUuid::createUuid());
    EXPECT_EQ(sheets.count(), 0);
    EXPECT_FALSE(root->selectedConnectionID());
    EXPECT_TRUE(root->manager()->workspaces().isEmpty());

    // Another connection shown, a value typed in its tab that refuses to be staged: showing a
    // sheet, and the sheet's connection in the window, would drop it; nothing is shown.
    root->setSelectedConnectionID(other.id);
    ConnectionWorkspace *shown = root->manager()->workspace(other.id);
    const QUuid typedIn = shown->openSQLTab();
    std::optional<QString> refusal = QStringLiteral("not a number");
    const OpenInputs::Handle typed = shown->sqlStores().value(typedIn)->openInputs()->add(
        {.isChanged = [] { return true; }, .take = [&] { return refusal; }});
    root->presentBackup(production.id);
    EXPECT_EQ(root->backupStore(), nullptr);
    EXPECT_EQ(root->selectedConnectionID(), other.id);
    EXPECT_EQ(sheets.count(), 0);
    refusal.reset();

    root->presentBackup(production.id);
    ASSERT_NE(root->backupStore(), nullptr);
    EXPECT_EQ(root->toolSheetConfig(), production);
    EXPECT_EQ(root->selectedConnectionID(), production.id);
    EXPECT_TRUE(root->manager()->workspaces().contains(production.id));
    EXPECT_EQ(sheets.count(), 1);

    // A second request, for either sheet, changes nothing.
    BackupStore *backup = root->backupStore();
    root->presentRestore(other.id);
    root->presentBackup(other.id);
    EXPECT_EQ(root->backupStore(), backup);
    EXPECT_EQ(root->restoreStore(), nullptr);
    EXPECT_EQ(root->selectedConnectionID(), production.id);
    EXPECT_EQ(sheets.count(), 1);

    root->dismissToolSheets();
    EXPECT_EQ(root->backupStore(), nullptr);
    EXPECT_FALSE(root->toolSheetConfig());
    EXPECT_EQ(sheets.count(), 2);

    // A re-tagged connection reaches the open sheet at once.
    root->presentRestore(production.id);
    ASSERT_NE(root->restoreStore(), nullptr);
    production.environmentTag = EnvironmentTag::Production;
    try {
        await(root->manager()->save(production, {}));
    } catch (...) {
        // Without a keyring the secrets fail; the record is saved all the same.
    }
    ASSERT_TRUE(root->toolSheetConfig());
    EXPECT_EQ(root->toolSheetConfig()->environmentTag, EnvironmentTag::Production);

    QPointer<RestoreStore> restore = root->restoreStore();
    root->dismissToolSheets();
    EXPECT_EQ(root->restoreStore(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return restore.isNull(); })) << "the store is let go once torn down";
    // Presenting a sheet connected its connection (to a closed port): let that attempt end
    // before the root goes.
    EXPECT_TRUE(waitUntil([&] {
        return root->manager()->state(production.id).kind() != ConnectionStateMachine::State::Kind::Connecting;
    }));
}

// The keyring stores are made but never asked: over a session bus that accepts and never
// answers, start-up (restoring tabs included) still finishes long before a D-Bus time-out.
TEST(AppRootTest, StartUpNeverWaitsOnTheKeyring)
{
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    SilentListener silentBus;
    ASSERT_NE(silentBus.port(), 0);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "tcp:host=127.0.0.1,port=" + QByteArray::number(silentBus.port()));
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection("a");
    home.saveConnections({config});
    home.writeOneSQLTabSession(config);

    std::unique_ptr<AppRoot> root;
    EXPECT_NO_THROW(root = await(AppRoot::make(home.preferences.get()), 15'000));
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->manager()->workspaces().contains(config.id));
}
