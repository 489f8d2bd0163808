/*
 * Holds the state of one reconnect prompt and turns its answers into a connect or into signals for
 * the window. The connection is kept by its ID and looked up in the manager, while the message,
 * the connecting flag and the typed secrets live here; their setters emit changed() only when the
 * value differs. retry() does not set the connecting flag, so the owner has to report progress
 * through setConnecting().
 */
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

QList<SecretKind> ReconnectPromptModel::secretsToType() const
{
    return m_root->manager()->secretsToType(m_connectionID);
}

QString ReconnectPromptModel::typingNote() const
{
    const QList<SecretKind> kinds = secretsToType();
    if (kinds.isEmpty())
        return {};
    return QStringLiteral("Retry sends the %1 typed here, for this connect only; left empty, it asks the keyring "
                          "again.")
        .arg(secretKindsInWords(kinds));
}

void ReconnectPromptModel::setTyped(const SecretValues &typed)
{
    if (m_typed == typed)
        return;
    m_typed = typed;
    Q_EMIT changed();
}

void ReconnectPromptModel::retry()
{
    // Only secrets it asks for: a field hidden since keeps nothing to send.
    const QList<SecretKind> asked = secretsToType();
    // The exchange empties m_typed before the connect starts, so typed secrets go out once: a
    // second retry() with nothing typed in between sends none.
    ConnectionSecrets typed = std::exchange(m_typed, {}).connectionSecrets();
    // If only the SSH password is asked for, a database password typed earlier is dropped here and
    // the SSH one goes through.
    if (!asked.contains(SecretKind::DbPassword))
        typed.dbPassword.reset();
    if (!asked.contains(SecretKind::SshPassword))
        typed.sshPassword.reset();
    if (!asked.contains(SecretKind::SshKeyPassphrase))
        typed.sshKeyPassphrase.reset();
    m_root->manager()->connectWith(m_connectionID, std::move(typed));
    Q_EMIT changed();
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
