#include "core/ssh/SSHTunnel.h"

#include "core/ssh/SSHTunnelCore.h"
#include "core/util/ActorThread.h"

namespace pelidor {

SSHTunnel::SSHTunnel(SSHConfig ssh, QString targetHost, qint64 targetPort, ConnectionSecrets secrets,
                     SSHAuthEnvironment environment)
    : m_ssh(ssh)
    , m_targetHost(targetHost)
    , m_targetPort(targetPort)
    , m_thread(std::make_unique<ActorThread>(QStringLiteral("pelidor-ssh-tunnel")))
    , m_core(std::make_shared<SSHTunnelCore>(std::move(ssh), std::move(targetHost), targetPort,
                                             std::move(secrets), std::move(environment)))
{
}

SSHTunnel::~SSHTunnel()
{
    // The core's sockets and notifiers belong to the tunnel's thread: it is let go there, and
    // the thread is joined after that.
    m_thread->post([core = std::move(m_core)]() mutable {
        core->close();
        core.reset();
    });
    m_thread.reset();
}

QCoro::Task<int> SSHTunnel::start(std::stop_token token)
{
    co_return co_await m_thread->call([core = m_core, token] { return core->start(token); });
}

QCoro::Task<void> SSHTunnel::close()
{
    co_await m_thread->call([core = m_core] { core->close(); });
}

void SSHTunnel::setOnUnexpectedClose(std::function<void()> callback)
{
    m_core->setOnUnexpectedClose(std::move(callback));
}

std::optional<QString> SSHTunnel::authDescription() const
{
    return m_core->authDescription();
}

std::optional<int> SSHTunnel::localPort() const
{
    return m_core->localPort();
}

} // namespace pelidor
