#pragma once

#include "core/persistence/SecretKind.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

// Where the passwords and passphrases of saved connections live, apart from the connections
// file. Every secret is addressed by its connection's id and its kind.
//
// The plain operations block until the store has answered; a store backed by the desktop
// keyring must therefore be used that way only off the GUI thread (the connections store's
// own thread, a worker). The *Async forms never block their caller: the GUI thread awaits them
// and resumes on its own thread. Failures are DBError values of stage persistence.
class SecretsStore
{
public:
    virtual ~SecretsStore() = default;

    // The stored secret, or none when there is none.
    virtual std::optional<QString> readSecret(SecretKind kind, const QUuid &connectionID) = 0;
    // Creates the secret or replaces its value.
    virtual void writeSecret(SecretKind kind, const QUuid &connectionID, const QString &value) = 0;
    // Removing a secret that does not exist is no error.
    virtual void deleteSecret(SecretKind kind, const QUuid &connectionID) = 0;
    // Removes the three secrets of a connection in the order of allSecretKinds; the first
    // failure stops it.
    void deleteAllSecrets(const QUuid &connectionID);

    // By default these run the blocking forms in place, which suits stores that answer at once.
    virtual QCoro::Task<std::optional<QString>> readSecretAsync(SecretKind kind, QUuid connectionID);
    virtual QCoro::Task<> writeSecretAsync(SecretKind kind, QUuid connectionID, QString value);
    virtual QCoro::Task<> deleteSecretAsync(SecretKind kind, QUuid connectionID);
    QCoro::Task<> deleteAllSecretsAsync(QUuid connectionID);

    // The one name of a secret: the connection's upper-case UUID text, ".", the kind's raw text.
    static QString secretName(SecretKind kind, const QUuid &connectionID);
};

} // namespace pelidor
