#include "app/shell/MainWindow.h"
#include "core/postgres/LibpqVersion.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace pelidor;
using namespace pelidor::test;

TEST(MainWindowTest, ShowsWithItsTitleAndMinimumSize)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("pelidor"));
    EXPECT_GE(window.minimumSize().width(), 760);
    EXPECT_GE(window.minimumSize().height(), 480);

    window.resize(300, 200);
    EXPECT_GE(window.width(), 760);
    EXPECT_GE(window.height(), 480);
}

TEST(MainWindowTest, MenuBarHoldsFileWithNewWindowPreferencesAndQuit)
{
    MainWindow window;
    const QList<QAction *> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 7); // File, the command menus, Help
    EXPECT_EQ(menus[0]->text(), QStringLiteral("File"));
    EXPECT_EQ(menus[6]->text(), QStringLiteral("Help"));
    ASSERT_NE(menus[0]->menu(), nullptr);
    QStringList items;
    for (const QAction *item : menus[0]->menu()->actions()) {
        if (!item->isSeparator())
            items.append(item->text());
    }
    EXPECT_EQ(items, (QStringList{"New Window", "New SQL Tab", "Close Tab", "Reopen Closed Tab", "Open SQL File…",
                                  "Save", "Save As…", "Preferences…", "Quit"}));
    const QList<QKeySequence> platformKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    EXPECT_EQ(window.quitAction()->shortcuts(),
              platformKeys.isEmpty() ? QList{QKeySequence(Qt::CTRL | Qt::Key_Q)} : platformKeys);
}

// The window only asks: the program decides whether it ends (PelidorAppTest).
TEST(MainWindowTest, QuitShortcutRequestsTheQuit)
{
    MainWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QKeySequence quitKey = window.quitAction()->shortcut();
    ASSERT_FALSE(quitKey.isEmpty());
    int requests = 0;
    QObject::connect(&window, &MainWindow::quitRequested, [&] { ++requests; });
    QTest::keySequence(&window, quitKey);
    EXPECT_EQ(requests, 0) << "after the key's own handling";
    ASSERT_TRUE(waitUntil([&] { return requests == 1; }));
    EXPECT_TRUE(window.isVisible());
}

// Help › "About pelidor" names the version and the Qt and libpq the program runs with.
TEST(MainWindowTest, AboutNamesTheVersionsItRunsWith)
{
    MainWindow window;
    RecordingSeams seams;
    window.setSeams(seams.seams());
    window.aboutAction()->trigger();
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    const AlertQuestion &about = seams.alertAsker->questions[0];
    EXPECT_EQ(about.title, QStringLiteral("About pelidor"));
    EXPECT_EQ(about.text, QStringLiteral("Version %1\nQt %2\nlibpq %3")
                              .arg(QStringLiteral(PELIDOR_VERSION), QString::fromLatin1(qVersion()), libpqVersion()));
    EXPECT_EQ(window.menuBar()->actions().last()->menu()->actions().last(), window.aboutAction());
}
