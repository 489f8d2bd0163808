#include "app/sidebar/DestructiveConfirmation.h"

#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

DestructiveConfirmation::DestructiveConfirmation(ConnectionWorkspace *workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{}

void DestructiveConfirmation::ask(DestructiveAction action)
{
    m_pending = std::move(action);
    Q_EMIT pendingChanged();
}

bool DestructiveConfirmation::isProduction() const
{
    return m_workspace && m_workspace->environmentTag() == EnvironmentTag::Production;
}

void DestructiveConfirmation::confirm()
{
    std::optional<DestructiveAction> action = std::exchange(m_pending, std::nullopt);
    if (!action)
        return;
    Q_EMIT pendingChanged();
    run(this, m_workspace, std::move(*action));
}

void DestructiveConfirmation::cancel()
{
    if (!m_pending)
        return;
    m_pending.reset();
    Q_EMIT pendingChanged();
}

QCoro::Task<> DestructiveConfirmation::run(QPointer<DestructiveConfirmation> self,
                                           QPointer<ConnectionWorkspace> workspace, DestructiveAction action)
{
    if (!workspace)
        co_return;
    std::optional<QString> error;
    if (action.isDrop())
        error = co_await workspace->dropObject(action.object());
    else
        error = co_await workspace->truncateTable(action.table());
    if (error && self)
        self->setError(*error);
}

void DestructiveConfirmation::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void DestructiveConfirmation::clearError()
{
    setError(std::nullopt);
}

} // namespace pelidor
