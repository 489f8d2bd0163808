/*
 * Supplies what stores share on top of the three blocking operations: deleting all of a
 * connection's secrets, default awaitable forms and the naming of a secret.
 */
#include "core/persistence/SecretsStore.h"

#include "core/util/JsonReader.h"

namespace pelidor {

void SecretsStore::deleteAllSecrets(const QUuid &connectionID)
{
    for (const SecretKind kind : allSecretKinds)
        deleteSecret(kind, connectionID);
}

// There is no suspension inside, so the work is done in the caller's thread, and an exception
// reaches the caller when it awaits the task.
QCoro::Task<std::optional<QString>> SecretsStore::readSecretAsync(SecretKind kind, QUuid connectionID)
{
    co_return readSecret(kind, connectionID);
}

QCoro::Task<> SecretsStore::writeSecretAsync(SecretKind kind, QUuid connectionID, QString value)
{
    writeSecret(kind, connectionID, value);
    co_return;
}

QCoro::Task<> SecretsStore::deleteSecretAsync(SecretKind kind, QUuid connectionID)
{
    deleteSecret(kind, connectionID);
    co_return;
}

QCoro::Task<> SecretsStore::deleteAllSecretsAsync(QUuid connectionID)
{
    // Goes through the virtual form, so an override's waiting is used; a failure leaves the later
    // kinds stored.
    for (const SecretKind kind : allSecretKinds)
        co_await deleteSecretAsync(kind, connectionID);
}

QString SecretsStore::secretName(SecretKind kind, const QUuid &connectionID)
{
    return uuidToJson(connectionID) + QLatin1Char('.') + rawValue(kind);
}

} // namespace pelidor
