/*
 * Checks the main window from the user's side: its title and size limits, the menus it builds, the
 * quit key and the About message. Each test builds its own MainWindow and reaches commands through
 * menuCommands(), so triggering an action runs the same path as picking the menu item. Outcomes
 * are read from a signal spy, a counting callback or the recording seams. Tests that depend on
 * exposure or activation wait for it first.
 */
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "core/postgres/LibpqVersion.h"
#include "support/app/RecordingSeams.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using C = AppCommands::Command;

QStringList itemTitles(const QMenu *menu)
{
    QStringList items;
    // Separators become "-", so a comparison checks the grouping and order of items as well as
    // their titles.
    for (const QAction *item : menu->actions())
        items.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return items;
}

} // namespace

TEST(MainWindowTest, ShowsWithItsTitleAndMinimumSize)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("pelidor"));
    EXPECT_GE(window.minimumSize().width(), 760);
    EXPECT_GE(window.minimumSize().height(), 480);

    // Qt holds a resize to the minimum size, so asking for 300 by 200 must still leave at least
    // 760 by 480.
    window.resize(300, 200);
    EXPECT_GE(window.width(), 760);
    EXPECT_GE(window.height(), 480);
}

TEST(MainWindowTest, MenuBarHoldsFileWithNewWindowPreferencesAndQuit)
{
    MainWindow window;
    const QList<QAction *> menus = window.menuBar()->actions();
    // Stops the test on a wrong count, because indexes 0 and 6 are read next.
    ASSERT_EQ(menus.size(), 7); // File, the command menus, Help
    EXPECT_EQ(menus[0]->text(), QStringLiteral("File"));
    EXPECT_EQ(menus[6]->text(), QStringLiteral("Help"));
    ASSERT_NE(menus[0]->menu(), nullptr);
    EXPECT_EQ(itemTitles(menus[0]->menu()),
              (QStringList{"New Window", "-", "New SQL Tab", "Close Tab", "Reopen Closed Tab", "-", "Open SQL File…",
                           "Save", "Save As…", "-", "Preferences…", "-", "Quit"}));
    // Some platforms bind no standard key to Quit; the list is then empty and Ctrl+Q is expected
    // instead.
    const QList<QKeySequence> platformKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    EXPECT_EQ(window.menuCommands()->action(C::Quit)->shortcuts(),
              platformKeys.isEmpty() ? QList{QKeySequence(Qt::CTRL | Qt::Key_Q)} : platformKeys);
    EXPECT_EQ(itemTitles(menus[6]->menu()), QStringList{"About pelidor"}) << "no update feed";
}

// An installation that names an update feed offers the check in Help, before "About pelidor".
TEST(MainWindowTest, AnUpdateFeedPutsCheckForUpdatesBeforeAbout)
{
    // Declared before the window, whose callback holds a reference to it.
    int checks = 0;
    MainWindow window([&] { ++checks; });
    const QMenu *help = window.menuBar()->actions().last()->menu();
    EXPECT_EQ(itemTitles(help), (QStringList{"Check for Updates…", "-", "About pelidor"}));
    window.menuCommands()->action(C::CheckForUpdates)->trigger();
    EXPECT_EQ(checks, 1);
}

// The quit key asks the program to quit, from the running loop as a user types it.
TEST(MainWindowTest, QuitKeyAsksTheProgramToQuit)
{
    MainWindow window;
    window.show();
    window.activateWindow();
    // A window's shortcuts fire only while it is active, so the key must not be sent earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QKeySequence quitKey = window.menuCommands()->action(C::Quit)->shortcut();
    ASSERT_FALSE(quitKey.isEmpty());
    QSignalSpy quit(&window, &MainWindow::quitRequested);
    QTest::keySequence(&window, quitKey);
    EXPECT_EQ(quit.size(), 1);
}

// Help › "About pelidor" names the version and the Qt and libpq the program runs with.
TEST(MainWindowTest, AboutNamesTheVersionsItRunsWith)
{
    MainWindow window;
    RecordingSeams seams;
    // Set before the trigger, so that the About question is recorded and can be read back below.
    window.setSeams(seams.seams());
    window.menuCommands()->action(C::About)->trigger();
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    const AlertQuestion &about = seams.alertAsker->questions[0];
    EXPECT_EQ(about.title, QStringLiteral("About pelidor"));
    // qVersion() gives the Qt loaded at run time, which can differ from the one compiled against.
    EXPECT_EQ(about.text, QStringLiteral("Version %1\nQt %2\nlibpq %3")
                              .arg(QStringLiteral(PELIDOR_VERSION), QString::fromLatin1(qVersion()), libpqVersion()));
    EXPECT_EQ(window.menuBar()->actions().last()->menu()->actions().last(), window.menuCommands()->action(C::About));
}
