/*
 * Sends one request line over a local socket and reduces whatever follows to a single yes or no.
 * The three signal handlers share one callback, and the first to use it empties it for the others.
 */
#include "app/shell/HandOverClient.h"

#include "app/shell/HandOverServer.h"

#include <QLocalSocket>

#include <memory>

namespace pelidor {

HandOverClient::HandOverClient(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{}

void HandOverClient::withdraw()
{
    if (!m_socket)
        return;
    // Must precede abort(), whose disconnected signal would otherwise answer false.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
}

void HandOverClient::ask(std::function<void(bool opened)> answered)
{
    withdraw();
    auto *socket = new QLocalSocket(this);
    m_socket = socket;
    // Whichever comes first (the answer, the end of the connection, an error) answers.
    auto answer = [socket, answered = std::make_shared<std::function<void(bool)>>(std::move(answered))](bool opened) {
        if (!*answered)
            return;
        // Emptied before the call, so a signal arriving during the callback finds nothing left to
        // answer.
        const std::function<void(bool)> call = std::exchange(*answered, nullptr);
        socket->deleteLater();
        call(opened);
    };
    const auto readAnswer = [socket, answer] {
        if (socket->canReadLine())
            answer(socket->readLine() == HandOverServer::openedAnswer());
    };
    connect(socket, &QLocalSocket::connected, this, [socket] { socket->write(HandOverServer::request()); });
    connect(socket, &QLocalSocket::readyRead, this, readAnswer);
    connect(socket, &QLocalSocket::disconnected, this, [readAnswer, answer] {
        // The answer may arrive together with the close; reading first lets true win, and the
        // false below then does nothing.
        readAnswer();
        answer(false);
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [readAnswer, answer] {
        readAnswer();
        answer(false);
    });
    // Comes last because a failure can be signalled before it returns.
    socket->connectToServer(m_socketPath);
}

} // namespace pelidor
