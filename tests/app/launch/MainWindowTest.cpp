#include "app/shell/MainWindow.h"
#include "core/postgres/LibpqVersion.h"
#include "support/app/RecordingSeams.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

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

TEST(MainWindowTest, QuitShortcutEndsTheEventLoop)
{
    MainWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QKeySequence quitKey = window.quitAction()->shortcut();
    ASSERT_FALSE(quitKey.isEmpty());
    bool aboutToQuit = false;
    const QMetaObject::Connection seen = QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                                                          [&] { aboutToQuit = true; });
    // Typed from inside the running loop, as a user would; the guard only stops a hang.
    QTimer::singleShot(0, &window, [&] { QTest::keySequence(&window, quitKey); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(30'000);

    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(aboutToQuit);
    EXPECT_FALSE(window.isVisible()) << "quitting closes the windows";
    QObject::disconnect(seen);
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
