/*
 * Drives the application object through a failed start, a run with two windows, and a long
 * restored session. Saved connections and sessions are written to a ShellTestHome before start(),
 * then a window is opened and the test polls until a root or a startup error appears. From there
 * the checks read the widgets under that window, and the first two tests end with terminate() to
 * see what reaches the home's files. options() supplies the settings, views, seams and drivers, so
 * a test swaps just the part it is about.
 */
#include "app/kit/BusyIndicator.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MainWindowContent.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/PelidorApp.h"
#include "app/sidebar/ConnectionRunView.h"
#include "app/sidebar/ConnectionsSidebarView.h"
#include "app/sidebar/SidebarRowBand.h"
#include "app/tabs/TabContentView.h"
#include "app/tabs/TabItemView.h"
#include "app/tabs/TabStripView.h"
#include "app/tabs/WorkspaceView.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/SQLEditorStore.h"
#include "ShellTestHome.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"
#include "support/app/ShellPlaceholders.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTest>

#include <algorithm>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// The default passes every registered driver; an explicit empty list is how a test provokes a
// startup error. The views are placeholders, so a test that inspects the real widgets must replace
// them before constructing the app.
PelidorApp::Options options(const ShellTestHome &home, AppRoot::DriverList drivers = DriverRegistry::allDrivers())
{
    // Designated initializers have to follow the order in which Options declares its members.
    return PelidorApp::Options{
        .defaults = std::make_shared<SettingsUserDefaults>(home.settingsFile()),
        .views = ShellPlaceholders::views(),
        .seams = RecordingSeams().seams(),
        .drivers = std::move(drivers),
    };
}

// True for either outcome, so a failed start ends the wait at once instead of running into the
// timeout. Callers must still check which of the two they got.
bool started(const PelidorApp &app)
{
    return app.root() || app.startupError();
}

} // namespace

// The window shows progress, then the failure with the error's text and no way to retry; the
// quit that follows writes nothing.
TEST(PelidorAppTest, AFailedStartShowsWhyAndQuittingWritesNothing)
{
    ShellTestHome home;
    // The braces make an empty driver list; they do not select the default argument.
    PelidorApp app(options(home, {}));
    // Opened before start(), so the progress state can be checked while no outcome can have
    // replaced it yet.
    MainWindow *window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("pelidor"));
    EXPECT_EQ(window->minimumSize(), QSize(760, 480));
    ASSERT_NE(window->centralWidget(), nullptr);
    EXPECT_EQ(window->centralWidget()->objectName(), QStringLiteral("startupProgress"));
    const auto *busy = window->centralWidget()->findChild<kit::BusyIndicator *>();
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isSpinning());
    saveScreenshot(window, QStringLiteral("shell-startup-progress"));
    // A build that names no update feed never starts the updater and offers no check.
    EXPECT_FALSE(app.updater().isStarted());
    // findChildren searches all descendants, so actions nested below the window's menus are
    // covered too.
    for (const QAction *action : window->findChildren<QAction *>())
        EXPECT_NE(action->text(), QStringLiteral("Check for Updates…"));

    app.start();
    ASSERT_TRUE(waitUntil([&] { return started(app); }));
    EXPECT_EQ(app.root(), nullptr);
    // The central widget is fetched again because the failure view takes the place of the progress
    // widget. The cast yields null for any other type, which the assertion below catches.
    auto *failure = qobject_cast<ContentUnavailableView *>(window->centralWidget());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->title(), QStringLiteral("pelidor Cannot Start"));
    EXPECT_EQ(failure->description(), QStringLiteral("persistence error: no database driver registered"));
    EXPECT_TRUE(failure->findChildren<QAbstractButton *>().isEmpty()) << "no retry";
    saveScreenshot(window, QStringLiteral("shell-startup-failure"));

    app.terminate();
    EXPECT_FALSE(QFile::exists(home.sessionFile()));
}

TEST(PelidorAppTest, WindowsShareTheRootAndQuittingWritesTheSession)
{
    ShellTestHome home;
    const ConnectionConfig config = ShellTestHome::connection(QStringLiteral("films"));
    home.saveConnections({config, ShellTestHome::connection(QStringLiteral("orders"))});
    // The returned id names the SQL tab; it later finds both the tab's editor store and its buffer
    // file.
    const QUuid query = home.writeOneSQLTabSession(config);

    PelidorApp app(options(home));
    MainWindow *first = app.openWindow();
    app.start();
    ASSERT_TRUE(waitUntil([&] { return started(app); }));
    ASSERT_NE(app.root(), nullptr) << app.startupError().value_or(QString()).toStdString();
    ASSERT_NE(first->content(), nullptr);
    EXPECT_EQ(first->content()->root(), app.root());

    // New Window shows the main window at once over the same root.
    first->menuCommands()->action(AppCommands::Command::NewWindow)->trigger();
    // Checked without waiting, so the new window has to be listed by the time trigger() returns,
    // and listed last.
    ASSERT_EQ(app.windows().size(), 2);
    MainWindow *second = app.windows().constLast();
    ASSERT_NE(second->content(), nullptr);
    EXPECT_EQ(second->content()->root(), app.root());

    // Preferences… shows one window however often it is asked for.
    first->menuCommands()->action(AppCommands::Command::Preferences)->trigger();
    QWidget *preferences = app.preferencesWindow();
    ASSERT_NE(preferences, nullptr);
    // Asked from the other window this time: the preferences window belongs to the app, not to the
    // window whose menu opened it.
    second->menuCommands()->action(AppCommands::Command::Preferences)->trigger();
    EXPECT_EQ(app.preferencesWindow(), preferences);
    EXPECT_TRUE(preferences->isVisible());

    app.root()->setSelectedConnectionID(config.id);
    first->resize(1000, 640);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    // The widget is looked up afresh on each poll, since it may not exist yet when the selection
    // changes.
    ASSERT_TRUE(waitUntil([&] {
        const QWidget *tabs = first->findChild<QWidget *>(QStringLiteral("workspacePlaceholder"));
        return tabs && tabs->isVisible();
    }));
    saveScreenshot(first, QStringLiteral("shell-main-window"));

    // Typed just now: the quit writes it without waiting for the autosaver.
    ConnectionWorkspace *workspace = app.root()->manager()->workspaces().value(config.id);
    ASSERT_NE(workspace, nullptr);
    workspace->ensureSQLStore(query)->setText(QStringLiteral("select 'just typed'"));
    // The setup already wrote a session file. Without removing it, the last check would pass even
    // if the quit wrote nothing.
    QFile::remove(home.sessionFile());
    app.terminate();
    EXPECT_EQ(readAll(home.bufferFile(query)), "select 'just typed'");
    EXPECT_TRUE(QFile::exists(home.sessionFile()));
}

// A long list and a long session as the user meets them: the rows come in stored order until
// every connection is listed, and selecting the connection whose tabs were restored shows all
// of them in order with the restored active tab's content, wherever that tab stands.
TEST(PelidorAppTest, ALongListAndSessionAreShownWholeAndInOrder)
{
    ShellTestHome home;
    QList<ConnectionConfig> connections;
    // Padding to three digits, as in "server 007", makes name order and list order agree.
    for (int i = 1; i <= 100; ++i)
        connections.append(ShellTestHome::connection(QStringLiteral("server %1").arg(i, 3, 10, QLatin1Char('0'))));
    home.saveConnections(connections);
    ConnectionSessionState state;
    for (int i = 1; i <= 50; ++i)
        state.tabs.append(ShellTestHome::tableTab(QUuid::createUuid(), QStringLiteral("table_%1").arg(i)));
    // Names count from 1 and indexes from 0, so index 40 is table_41; the checks at the end rely
    // on both numbers.
    state.activeTabID = state.tabs[40].id; // far to the right of the strip
    SessionSnapshot session;
    session.connections.insert(uuidToJson(connections.front().id), state);
    home.writeSession(session);

    PelidorApp::Options standard = options(home);
    // The real views are needed here, as the test looks for the sidebar, the tab strip and the tab
    // content.
    standard.views = ShellViews::standard();
    PelidorApp app(std::move(standard));
    MainWindow *window = app.openWindow();
    window->resize(1000, 640);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return started(app); }));
    ASSERT_NE(app.root(), nullptr) << app.startupError().value_or(QString()).toStdString();
    auto *sidebar = window->findChild<ConnectionsSidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    ConnectionRunView *run = sidebar->ungroupedRun();

    // Whenever a row is there, so are those above it.
    const auto rowsInOrder = [&] {
        // Counts the unbroken run of rows from the top, then expects none after it. If row 30 were
        // missing but row 31 present, made would stop at 30 and the second loop would fail at 31.
        qsizetype made = 0;
        for (const ConnectionConfig &config : std::as_const(connections)) {
            if (!run->row(config.id))
                break;
            ++made;
        }
        for (qsizetype i = made; i < connections.size(); ++i)
            EXPECT_EQ(run->row(connections[i].id), nullptr) << "row " << i << " before row " << made;
        return made;
    };
    // Some rows must be there as soon as the start is done, before any further waiting.
    EXPECT_GT(rowsInOrder(), 0);
    // Each poll repeats the order check, so a gap that is filled later still fails the test.
    ASSERT_TRUE(waitUntil([&] { return rowsInOrder() == connections.size(); }));
    // Bands are stacked without gaps from the top of the run: the one at index 3 starts at three
    // slot heights.
    for (qsizetype i = 0; i < connections.size(); ++i)
        EXPECT_EQ(run->band(connections[i].id)->y(), int(i) * run->slotHeight()) << i;

    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The click goes to the run itself, so the point must be in its coordinates; geometry() is
    // relative to the band's parent.
    QTest::mouseClick(run, Qt::LeftButton, {}, run->band(connections.front().id)->geometry().center());
    EXPECT_EQ(app.root()->selectedConnectionID(), connections.front().id);
    WorkspaceView *workspace = nullptr;
    // Waits for the whole strip, because the loop below looks up an item for every tab.
    ASSERT_TRUE(waitUntil([&] {
        workspace = window->findChild<WorkspaceView *>();
        return workspace && workspace->strip() && workspace->strip()->hasEveryItem();
    }));
    TabStripView *strip = workspace->strip();
    QLayout *row = strip->scrollArea()->widget()->layout();
    for (qsizetype i = 0; i < state.tabs.size(); ++i) {
        TabItemView *item = strip->item(state.tabs[i].id);
        ASSERT_NE(item, nullptr) << i;
        // indexOf gives -1 for a widget outside the layout, so this proves membership as well as
        // position.
        EXPECT_EQ(row->indexOf(item), int(i));
        EXPECT_EQ(item->isActive(), i == 40) << i;
    }
    // The content names the active tab's table.
    ASSERT_TRUE(waitUntil([&] {
        const QWidget *content = workspace->tabContent()->content();
        if (!content)
            return false;
        // Among table_1 to table_50 just one name contains "table_41", so a substring match is
        // enough.
        const QList<QLabel *> labels = content->findChildren<QLabel *>();
        return std::any_of(labels.cbegin(), labels.cend(),
                           [](const QLabel *label) { return label->text().contains(QStringLiteral("table_41")); });
    }));
}
