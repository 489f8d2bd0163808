#include "app/shell/MainWindow.h"

#include "app/base/DialogAlertAsker.h"
#include "app/base/DialogFocusReturn.h"
#include "app/base/FocusedValues.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/shell/MainWindowContent.h"
#include "app/shell/MenuCommands.h"
#include "core/postgres/LibpqVersion.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace pelidor {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("pelidor"));
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    resize(1200, 800);

    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    m_newWindowAction = fileMenu->addAction(QStringLiteral("New Window"));
    m_newWindowAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_newWindowAction, &QAction::triggered, this, &MainWindow::newWindowRequested);
    m_preferencesAction = fileMenu->addAction(QStringLiteral("Preferences…"));
    m_preferencesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_preferencesAction->setMenuRole(QAction::PreferencesRole);
    connect(m_preferencesAction, &QAction::triggered, this, &MainWindow::preferencesRequested);
    fileMenu->addSeparator();
    m_quitAction = fileMenu->addAction(QStringLiteral("Quit"));
    // The platform's own quit key; where it names none (a Windows key scheme, the offscreen
    // platform) Ctrl+Q, so the program can always be left from the keyboard.
    const QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    m_quitAction->setShortcuts(quitKeys.isEmpty() ? QList{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quitKeys);
    m_quitAction->setMenuRole(QAction::QuitRole);
    // Queued, so the shortcut or menu that triggered it has finished before windows close.
    connect(m_quitAction, &QAction::triggered, this, &MainWindow::quitRequested, Qt::QueuedConnection);

    new FocusedValues(this);
    // The commands' File group goes right after "New Window", their menus after File.
    m_menuCommands = new MenuCommands(this, fileMenu, m_preferencesAction);
    m_helpMenu = menuBar()->addMenu(QStringLiteral("Help"));
    m_aboutAction = m_helpMenu->addAction(QStringLiteral("About pelidor"));
    m_aboutAction->setMenuRole(QAction::AboutRole);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    new DialogFocusReturn(this);
    QWidget *progress = kit::busyView();
    progress->setObjectName(QStringLiteral("startupProgress"));
    setCentralWidget(progress);
}

void MainWindow::setSeams(AppSeams seams)
{
    m_seams = std::move(seams);
}

void MainWindow::showAbout()
{
    const AlertQuestion about{
        .title = QStringLiteral("About pelidor"),
        .text = QStringLiteral("Version %1\nQt %2\nlibpq %3")
                    .arg(QStringLiteral(PELIDOR_VERSION), QString::fromLatin1(qVersion()), libpqVersion()),
        .buttons = {{QStringLiteral("OK"), AlertButton::Role::Default}},
        .icon = AlertQuestion::Icon::Information,
    };
    const std::shared_ptr<AlertAsker> asker = m_seams.alertAsker ? m_seams.alertAsker
                                                                 : std::make_shared<DialogAlertAsker>();
    // Nothing waits for the answer.
    [](std::shared_ptr<AlertAsker> asker, QPointer<MainWindow> window, AlertQuestion question) -> QCoro::Task<> {
        co_await asker->ask(window, std::move(question));
    }(asker, this, about);
}

void MainWindow::showStartupFailure(const QString &error)
{
    auto *failure = new ContentUnavailableView("exclamationmark.triangle", QStringLiteral("pelidor Cannot Start"),
                                               error);
    failure->setObjectName(QStringLiteral("startupFailure"));
    setCentralWidget(failure);
}

void MainWindow::showContent(AppRoot *root, ShellViews views, AppSeams seams)
{
    m_seams = seams;
    m_menuCommands->setRoot(root, seams);
    m_content = new MainWindowContent(root, std::move(views), std::move(seams));
    setCentralWidget(m_content);
}

MainWindowContent *MainWindow::content() const
{
    return m_content;
}

void MainWindow::addCheckForUpdates(std::function<void()> check)
{
    auto *action = new QAction(QStringLiteral("Check for Updates…"), m_helpMenu);
    action->setMenuRole(QAction::ApplicationSpecificRole);
    connect(action, &QAction::triggered, this, std::move(check));
    m_helpMenu->insertAction(m_aboutAction, action);
    m_helpMenu->insertSeparator(m_aboutAction);
}

} // namespace pelidor
