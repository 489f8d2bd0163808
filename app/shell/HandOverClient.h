#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLocalSocket;

namespace pelidor {

// A second start's side of the hand-over (HandOverServer): asks the program listening on the
// data folder's socket to open a window.
class HandOverClient : public QObject
{
    Q_OBJECT
public:
    explicit HandOverClient(QString socketPath, QObject *parent = nullptr);

    // Connects and asks; calls `answered` once, on this thread, with true when the window was
    // opened, and false when nothing listens or the program closed the connection unanswered.
    // A new ask drops the one before it unanswered.
    void ask(std::function<void(bool opened)> answered);
    // Drops the ask under way unanswered, closing its connection: a program that reads the
    // request only now (it was stopped) opens no window for it.
    void withdraw();

private:
    const QString m_socketPath;
    QPointer<QLocalSocket> m_socket;
};

} // namespace pelidor
