#include "core/ssh/SSHTunnel.h"

#include "core/ssh/SSHTunnelCore.h"
#include "core/util/ActorThread.h"
#include "core/util/CancellationError.h"
#include "core/util/Promise.h"

namespace pelidor {

SSHTunnel::SSHTunnel(SSHConfig ssh, QString targetHost, qint64 targetPort, ConnectionSecrets secrets,
                     SSHAuthEnvironment environment)
    : m_ssh(ssh)
    , m_targetHost(targetHost)
    , m_targetPort(targetPort)
    , m_thread(std::make_unique<ActorThread>(QStringLiteral("pelidor-ssh-tunnel")))
    , m_core(std::make_shared<SSHTunnelCore>(std::move(ssh), std::move(targetHost), targetPort, std::move(secrets),
                                             std::move(environment)))
{}

SSHTunnel::~SSHTunnel()
{
    // A login still under way ends at once. The core's sockets and notifiers belong to the
    // tunnel's thread: it is closed and let go there, and nothing here waits for that (closing
    // can wait on a dead link).
    m_core->interrupt();
    m_thread->post([core = std::move(m_core)]() mutable {
        core->close();
        core.reset();
    });
    ActorThread::retire(std::move(m_thread));
}

QCoro::Task<int> SSHTunnel::start(std::stop_token token)
{
    // The stop request answers the caller at once, whatever the login is waiting for (the agent,
    // a name look-up); the core sees it too and closes what it opened.
    Promise<int> started;
    m_thread->post([core = m_core, token, started]() mutable {
        try {
            started.resolve(core->start(token));
        } catch (...) {
            started.reject(std::current_exception());
        }
    });
    const std::stop_callback onStop(token, [started]() mutable {
        started.reject(std::make_exception_ptr(CancellationError()));
    });
    co_return co_await started;
}

QCoro::Task<void> SSHTunnel::close()
{
    co_await m_thread->call([core = m_core] { core->close(); });
}

void SSHTunnel::setOnUnexpectedClose(std::function<void()> callback)
{
    m_core->setOnUnexpectedClose(std::move(callback));
}

bool SSHTunnel::hasEnded() const
{
    return m_core->hasEnded();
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
