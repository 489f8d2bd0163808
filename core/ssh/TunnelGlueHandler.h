#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
struct ssh_channel_callbacks_struct;
struct ssh_channel_struct;
struct ssh_session_struct;

namespace pelidor {

// Glue between one accepted local socket and its direct-tcpip channel: bytes read on one side
// are written to the other. Lives on the tunnel's thread, like the SSH session it uses, and is
// driven by the tunnel's pump (after any socket event) without ever blocking.
//
// Nothing is read from the local socket before the channel is open. Back-pressure: the local
// socket is read only while the bytes already read from it have all gone into the channel, and
// the channel's data is taken only while fewer than `localBufferLimit` bytes wait for the local
// socket; what libssh then keeps holds back the channel's window, so the server stops sending.
//
// Channel data reaches the handler through libssh's data callback, at the moment libssh reads it
// from the SSH socket, whichever call did the reading; so no byte can wait inside libssh for a
// socket event that will never come.
class TunnelGlueHandler
{
public:
    static constexpr qsizetype readChunk = 64 * 1024;
    static constexpr qsizetype localBufferLimit = 1024 * 1024;

    // Takes the accepted socket (non-blocking) and starts opening the channel. `wake` runs the
    // tunnel's pump; the handler calls it from its socket notifiers.
    TunnelGlueHandler(ssh_session_struct *session, int localSocket, QString targetHost, int targetPort,
                      QString originatorHost, int originatorPort, std::function<void()> wake);
    // Closes the channel and the local socket.
    ~TunnelGlueHandler();

    TunnelGlueHandler(const TunnelGlueHandler &) = delete;
    TunnelGlueHandler &operator=(const TunnelGlueHandler &) = delete;

    // Moves what it can in both directions. False once the pair is done (either side ended or
    // failed, or the channel could not be opened); the tunnel then destroys the handler.
    bool service();
    // Writes what waits for the local socket (data the callback took in after service()).
    void deliver();
    // The channel holds data that the local socket could take now: service() again.
    bool wantsService() const;
    // Set when opening the channel failed; the failure's text.
    const QString &openFailure() const { return m_openFailure; }

private:
    static int onChannelData(ssh_session_struct *session, ssh_channel_struct *channel, void *data, uint32_t length,
                             int isStderr, void *self);
    qsizetype waitingForLocal() const { return m_toLocal.size() - m_toLocalSent; }
    bool open();
    void readLocal();
    bool writeLocal();

    ssh_session_struct *m_session;
    ssh_channel_struct *m_channel = nullptr;
    std::unique_ptr<ssh_channel_callbacks_struct> m_callbacks;
    int m_socket;
    QString m_targetHost;
    int m_targetPort;
    QString m_originatorHost;
    int m_originatorPort;
    bool m_isOpen = false;
    bool m_channelHeldBack = false; // libssh may hold data we did not take
    bool m_localBlocked = false;    // the local socket is full; its write notifier waits
    bool m_localEnded = false;
    bool m_localFailed = false;
    QString m_openFailure;
    QByteArray m_toLocal;
    qsizetype m_toLocalSent = 0; // bytes of m_toLocal already written
    QByteArray m_toChannel;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::function<void()> m_wake;
};

} // namespace pelidor
