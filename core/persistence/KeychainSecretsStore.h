#pragma once

#include "core/persistence/SecretsStore.h"

namespace pelidor {

// Secrets in the desktop keyring (the Secret Service), one item per secret under the service
// "com.vantrell.pelidor" with the secret name as its account. There is no plain-text fallback:
// without a keyring every write fails and nothing is stored anywhere else.
//
// Failures are DBError values of stage persistence, "Keyring <read|write|delete> failed: <why>",
// where why is in the user's words what stands in the way: "no keyring service is running on the
// session bus", "the keyring service has no default keyring", "the keyring is locked and its
// unlock prompt was dismissed", "the keyring is locked", or else the keyring library's own
// description. A missing item is never an error. A locked keyring is unlocked with its own
// prompt before an operation; a dismissed prompt fails the operation. The object has no state;
// all keyring work runs on one process-wide thread, one operation at a time.
class KeychainSecretsStore final : public SecretsStore
{
public:
    static inline const QString service = QStringLiteral("com.vantrell.pelidor");

    std::optional<QString> readSecret(SecretKind kind, const QUuid &connectionID) override;
    void writeSecret(SecretKind kind, const QUuid &connectionID, const QString &value) override;
    void deleteSecret(SecretKind kind, const QUuid &connectionID) override;

    QCoro::Task<std::optional<QString>> readSecretAsync(SecretKind kind, QUuid connectionID) override;
    QCoro::Task<> writeSecretAsync(SecretKind kind, QUuid connectionID, QString value) override;
    QCoro::Task<> deleteSecretAsync(SecretKind kind, QUuid connectionID) override;
};

} // namespace pelidor
