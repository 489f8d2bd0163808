#include "app/app/MainWindow.h"

#include <QAction>
#include <QCoreApplication>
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
    QAction *quitAction = fileMenu->addAction(QStringLiteral("Quit"));
    // The platform's own quit key; where it names none (a Windows key scheme, the offscreen
    // platform) Ctrl+Q, so the program can always be left from the keyboard.
    const QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    quitAction->setShortcuts(quitKeys.isEmpty() ? QList{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quitKeys);
    quitAction->setMenuRole(QAction::QuitRole);
    // Queued, so the shortcut or menu that triggered it has finished before windows close.
    connect(
        quitAction, &QAction::triggered, this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

} // namespace pelidor
