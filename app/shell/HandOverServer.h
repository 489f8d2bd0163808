#pragma once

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
// start asks for a window. The folder and the socket are private to the user, and a peer of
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

    // Listens, replacing a socket left behind by a program that did not end cleanly (only the
    // holder of the folder's lock listens). False when the path cannot be listened on: the
    // program runs on, and a second start says that it is already running.
    bool listen();
    // Why listen() failed, in the system's words.
    QString errorString() const;
    // Takes no more requests; those not answered yet are dropped.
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
    bool m_stopped = false;
    bool m_quitAsked = false;
    QList<QPointer<QLocalSocket>> m_waiting;
};

} // namespace pelidor
