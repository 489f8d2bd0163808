#include "core/persistence/InMemorySecretsStore.h"

#include <QMutexLocker>

namespace pelidor {

std::optional<QString> InMemorySecretsStore::readSecret(SecretKind kind, const QUuid &connectionID)
{
    const QString name = secretName(kind, connectionID);
    QMutexLocker locker(&m_lock);
    const auto it = m_storage.constFind(name);
    if (it == m_storage.cend())
        return std::nullopt;
    return *it;
}

void InMemorySecretsStore::writeSecret(SecretKind kind, const QUuid &connectionID, const QString &value)
{
    const QString name = secretName(kind, connectionID);
    QMutexLocker locker(&m_lock);
    m_storage.insert(name, value);
}

void InMemorySecretsStore::deleteSecret(SecretKind kind, const QUuid &connectionID)
{
    const QString name = secretName(kind, connectionID);
    QMutexLocker locker(&m_lock);
    m_storage.remove(name);
}

} // namespace pelidor
