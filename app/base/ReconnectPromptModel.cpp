#include "app/base/ReconnectPromptModel.h"

#include "app/base/AppRoot.h"
#include "core/workspace/ConnectionsManager.h"

namespace pelidor {

ReconnectPromptModel::ReconnectPromptModel(AppRoot *root, const QUuid &connectionID, QString message, bool isConnecting,
                                           QObject *parent)
    : QObject(parent)
    , m_root(root)
    , m_connectionID(connectionID)
    , m_message(std::move(message))
    , m_isConnecting(isConnecting)
{}

QString ReconnectPromptModel::connectionName() const
{
    const std::optional<ConnectionConfig> config = m_root->manager()->connection(m_connectionID);
    if (!config)
        return {};
    return config->nameOrHost();
}

void ReconnectPromptModel::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT changed();
}

void ReconnectPromptModel::setConnecting(bool connecting)
{
    if (m_isConnecting == connecting)
        return;
    m_isConnecting = connecting;
    Q_EMIT changed();
}

void ReconnectPromptModel::retry()
{
    m_root->manager()->connect(m_connectionID);
}

void ReconnectPromptModel::edit()
{
    Q_EMIT editRequested();
}

void ReconnectPromptModel::close()
{
    Q_EMIT closeRequested();
}

} // namespace pelidor
