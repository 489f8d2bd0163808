#include "app/sidebar/DestructiveConfirmation.h"

#include "app/base/WhenDone.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

DestructiveConfirmation::DestructiveConfirmation(ConnectionWorkspace *workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{}

void DestructiveConfirmation::ask(DestructiveAction action)
{
    // The typed confirmation opens over the tabs, and the drop or truncation reloads or closes
    // them: what their views hold typed is staged first, and a refused value asks nothing and
    // stays where it is typed, saying why.
    if (m_workspace && m_workspace->takeOpenInputs())
        return;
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
    if (!m_workspace)
        return;
    // The action runs to its end in the workspace; a failure becomes the error while this exists.
    QCoro::Task<std::optional<QString>> running = action->isDrop() ? m_workspace->dropObject(action->object())
                                                                   : m_workspace->truncateTable(action->table());
    whenDone(this, std::move(running), [](DestructiveConfirmation &confirmation, const std::optional<QString> &error) {
        if (error)
            confirmation.setError(*error);
    });
}

void DestructiveConfirmation::cancel()
{
    if (!m_pending)
        return;
    m_pending.reset();
    Q_EMIT pendingChanged();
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
