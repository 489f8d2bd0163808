#include "app/shell/PelidorApp.h"
#include "app/shell/TerminationSignalWatcher.h"
#include "core/util/TLSLibrary.h"

#include <QApplication>

int main(int argc, char **argv)
{
    pelidor::initializeTLSLibrary();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("pelidor"));
    QApplication::setApplicationName(QStringLiteral("pelidor"));
    QApplication::setApplicationVersion(QStringLiteral(PELIDOR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pelidor"));

    // SIGTERM (a session logout, `kill`) and Ctrl+C quit through the event loop like the
    // Quit command does, so the session is written instead of the process dying mid-write.
    pelidor::TerminationSignalWatcher terminationWatcher;
    QObject::connect(&terminationWatcher, &pelidor::TerminationSignalWatcher::terminationRequested, &app,
                     [] { QCoreApplication::quit(); });

    // Destroyed before the application object: its root's manager finishes the history writes.
    pelidor::PelidorApp program({});
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &program, &pelidor::PelidorApp::terminate);
    program.openWindow();
    program.start();
    return QApplication::exec();
}
