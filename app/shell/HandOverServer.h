#pragma once

#include "core/util/FileDescriptor.h"

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLocalSocket;

namespace pelidor {

// The running program's side of a second start over its data folder (DataFolderClaim): a
// local socket in the user's runtime folder (AppSupportPaths::handOverSocket), where such a
// start asks for a window. One program listens there, whether or not it holds the folder's lock:
// the one holding the socket's own lock file beside it ("<socket>.lock", under a kernel lock from
// listen() until this object goes, which is after the program's last write). The folder and the socket are private to the user, and a peer of
// another user is refused all the same. Each request opens one window and is answered once
// the window is shown; a request whose start has gone meanwhile (it gave up while this program
// was stopped or busy) opens none. From the moment the application is
// asked to quit until the event loop turns again (the quit may still be refused), requests
// wait; once it quits (aboutToQuit), the socket goes and waiting requests are dropped
// unanswered, so the asking start waits for this program to end and runs itself.
class HandOverServer : public QObject
{
    Q_OBJECT
public:
    // What a start sends, and what it is answered, each a line.
    static QByteArray request() { return QByteArrayLiteral("open-window\n"); }
    static QByteArray openedAnswer() { return QByteArrayLiteral("window-opened\n"); }

    HandOverServer(QString socketPath, std::function<void()> openWindow, QObject *parent = nullptr);
    ~HandOverServer() override;

    enum class Listening {
        Here,      // this object listens
        Elsewhere, // another program of the data folder listens, or is about to
        Failed     // the path cannot be listened on (errorString()): the program runs on unreached
    };

    // Listens, replacing a socket left behind by a program that did not end cleanly.
    Listening listen();
    // Why listen() failed, in the system's words.
    QString errorString() const;
    // Takes no more requests; those not answered yet are dropped. The socket's lock stays
    // until this object goes: a start meanwhile does not listen beside this program.
    void stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void acceptConnections();
    void read(QLocalSocket *socket);
    void serve(QLocalSocket *socket);
    void serveWaiting();

    const QString m_socketPath;
    const std::function<void()> m_openWindow;
    QLocalServer m_server;
    FileDescriptor m_lockDescriptor;
    QString m_lockError;
    bool m_stopped = false;
    bool m_quitAsked = false;
    QList<QPointer<QLocalSocket>> m_waiting;
};

} // namespace pelidor
