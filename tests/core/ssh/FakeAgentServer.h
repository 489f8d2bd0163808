#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A scripted stand-in for an ssh-agent: listens on a UNIX socket path and runs a handler for each
// connection on its own thread, for the agent misbehaviours that a real agent never shows.
class FakeAgentServer
{
public:
    // The handler gets the accepted connection; the server closes it afterwards.
    using Handler = std::function<void(FakeAgentServer &server, int fd)>;

    FakeAgentServer(const QString &path, Handler handler);
    ~FakeAgentServer();

    const QString &path() const { return m_path; }
    int connectionCount() const { return m_connections; }
    // Each connection's request frame (length prefix included), as read by readRequest().
    QList<QByteArray> requests() const;
    // How many connections the client closed once it had its reply, counted after the handlers
    // of all accepted connections have finished.
    int closedByClient() const;

    // For handlers: reads one request frame, remembering it.
    QByteArray readRequest(int fd);
    // For handlers: waits (up to a few seconds) until the client closes, and counts it.
    void waitForClientClose(int fd);

    // Handlers for the usual cases.
    static Handler replyWith(QByteArray bytes);
    static Handler replyWithPayload(const QByteArray &payload);
    static Handler silent();

private:
    void run();

    QString m_path;
    Handler m_handler;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_closedByClient{0};
    std::atomic<int> m_handled{0};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

bool writeAllBytes(int fd, const QByteArray &bytes);
