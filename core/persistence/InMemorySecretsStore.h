#pragma once

#include "core/persistence/SecretsStore.h"

#include <QHash>
#include <QMutex>

namespace pelidor {

// Secrets kept in memory for the life of the object, never in the keyring. Safe to use from
// several threads at once; never fails.
class InMemorySecretsStore final : public SecretsStore
{
public:
    std::optional<QString> readSecret(SecretKind kind, const QUuid &connectionID) override;
    void writeSecret(SecretKind kind, const QUuid &connectionID, const QString &value) override;
    void deleteSecret(SecretKind kind, const QUuid &connectionID) override;

private:
    QMutex m_lock;
    QHash<QString, QString> m_storage; // secret name -> secret
};

} // namespace pelidor
