/*
 * Names the application, builds the program and ties its end to termination signals and to the
 * application's own quitting.
 */
#include "app/shell/MakeProgram.h"

#include "app/shell/TerminationSignalWatcher.h"

#include <QApplication>

namespace pelidor {

std::unique_ptr<PelidorApp> makeProgram(QApplication &application, std::optional<QString> dataFolderUnguarded)
{
    // Set before the program is constructed, since Qt's settings and standard paths are built from
    // these names.
    QApplication::setOrganizationName(QStringLiteral("pelidor"));
    QApplication::setApplicationName(QStringLiteral("pelidor"));
    QApplication::setApplicationVersion(QStringLiteral(PELIDOR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pelidor"));

    PelidorApp::Options options;
    options.dataFolderUnguarded = std::move(dataFolderUnguarded);
    auto program = std::make_unique<PelidorApp>(std::move(options));
    // The watcher goes with the program, after the program has written what it must.
    auto *watcher = new TerminationSignalWatcher(program.get());
    // The program is the context of both connections, so they end with it and neither can call a
    // destroyed program.
    QObject::connect(watcher, &TerminationSignalWatcher::terminationRequested, program.get(),
                     [program = program.get()] { program->quitNow(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, program.get(), &PelidorApp::terminate);
    return program;
}

} // namespace pelidor
