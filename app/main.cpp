#include "app/app/MainWindow.h"
#include "app/app/TerminationSignalWatcher.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("pelidor"));
    QApplication::setApplicationName(QStringLiteral("pelidor"));
    QApplication::setApplicationVersion(QStringLiteral(PELIDOR_VERSION));

    // SIGTERM (a session logout, `kill`) and Ctrl+C quit through the event loop like the
    // Quit command does, so shutdown work runs instead of the process dying mid-write.
    pelidor::TerminationSignalWatcher terminationWatcher;
    QObject::connect(&terminationWatcher, &pelidor::TerminationSignalWatcher::terminationRequested, &app,
                     [] { QCoreApplication::quit(); });

    pelidor::MainWindow window;
    window.show();
    return QApplication::exec();
}
