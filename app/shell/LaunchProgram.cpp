#include "app/shell/LaunchProgram.h"

#include "app/shell/HandOverClient.h"
#include "app/shell/HandOverServer.h"
#include "app/shell/MakeProgram.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/persistence/DataFolderClaim.h"
#include "core/persistence/DataFolderGuard.h"
#include "core/persistence/DataFolderLock.h"
#include "core/util/FileSystemError.h"
#include "core/util/PostedWork.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <optional>

namespace pelidor {

namespace {

// Ends the event loop once it runs: an outcome may come before it has started.
void exitLater(int code)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

// For a start from a desktop menu (no terminal) as much as for one from a shell.
void tellAlreadyRunning(const QString &message)
{
    std::fprintf(stderr, "pelidor: %s\n", qPrintable(message));
    // The exit code is the caller's, not that of the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("pelidor"), QStringLiteral("pelidor Is Already Running"),
                    QMessageBox::Ok);
    box.setInformativeText(message);
    box.exec();
}

// In the program's log (its standard error).
void logHandOverUnavailable(const QString &reason)
{
    std::fprintf(stderr, "pelidor: a second start over this data folder cannot ask this program for a window: %s\n",
                 qPrintable(reason));
}

} // namespace

int launchProgram(QApplication &application)
{
    QString lockPath;
    try {
        lockPath = AppSupportPaths::lockFile();
    } catch (const FileSystemError &) {
        // No folder to write: start-up fails and says why.
    }
    QString socketPath;
    std::optional<QString> socketUnavailable;
    if (!lockPath.isEmpty()) {
        try {
            socketPath = AppSupportPaths::handOverSocket();
        } catch (const FileSystemError &error) {
            socketUnavailable = error.description();
        }
    }
    // Declared first, so released last: after the program has written everything.
    DataFolderLock lock(lockPath);
    std::unique_ptr<PelidorApp> program;
    std::unique_ptr<HandOverServer> server;
    std::unique_ptr<DataFolderGuard> guard;
    HandOverClient client(socketPath);
    DataFolderClaim claim(lock, [&client](DataFolderClaim::Answer answer) { client.ask(std::move(answer)); });
    if (socketUnavailable) {
        claim.setHandOverUnavailable(*socketUnavailable);
    } else if (!socketPath.isEmpty()) {
        claim.setListen([&] {
            server = std::make_unique<HandOverServer>(socketPath, [&program] { program->openWindow(); });
            switch (server->listen()) {
            case HandOverServer::Listening::Here:
                return true;
            case HandOverServer::Listening::Elsewhere:
                server.reset();
                return false;
            case HandOverServer::Listening::Failed:
                logHandOverUnavailable(server->errorString());
                return true;
            }
            return true;
        });
    }

    QObject::connect(&claim, &DataFolderClaim::startHere, &application, [&] {
        if (socketUnavailable)
            logHandOverUnavailable(*socketUnavailable);
        guard = std::make_unique<DataFolderGuard>(lock);
        program = makeProgram(application, guard->unguardedReason());
        QObject::connect(guard.get(), &DataFolderGuard::unguardedReasonChanged, program.get(),
                         [&] { program->setDataFolderUnguarded(guard->unguardedReason()); });
        program->openWindow();
        program->start();
    });
    QObject::connect(&claim, &DataFolderClaim::handedOver, &application, [] { exitLater(0); });
    QObject::connect(&claim, &DataFolderClaim::refused, &application, [&client](const QString &message) {
        // The holder may yet get to the request (it was stopped, or busy): nobody would want
        // that window now.
        client.withdraw();
        tellAlreadyRunning(message);
        exitLater(1);
    });
    claim.start();
    const int code = QApplication::exec();
    program.reset();
    // The socket's lock goes after the program's last write: a start meanwhile waits for it.
    server.reset();
    guard.reset();
    // What the program's objects left queued on their way out (a cancelled wait, the answer of
    // a write their actor finished) runs now, so no coroutine is left suspended at exit.
    finishPostedWork(std::chrono::seconds(5));
    return code;
}

} // namespace pelidor
