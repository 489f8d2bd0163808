#pragma once

#include "core/models/DBError.h"
#include "core/persistence/SecretKind.h"

#include <QList>
#include <QString>

namespace pelidor {

// A duplicate or delete of a saved connection refused, with nothing changed, because the keyring
// could not be reached for secrets the connection has there (or may have: a record whose file
// does not tell which it saved). A persistence DBError whose message is the keyring's failure
// and what was not done; it also names the secrets and the failure alone, for a question that
// offers to go on without them (ConnectionsStore::UnreachableSecrets::Leave).
class UnreachableSecretsError : public DBError
{
public:
    UnreachableSecretsError(QString message, QList<SecretKind> kinds, bool known, QString reason)
        : DBError(Stage::Persistence, std::move(message))
        , m_kinds(std::move(kinds))
        , m_known(known)
        , m_reason(std::move(reason))
    {}

    // The secrets not reached, in the order of allSecretKinds.
    const QList<SecretKind> &kinds() const { return m_kinds; }
    // Whether the program knows it saved them; else the keyring may hold them.
    bool areKnown() const { return m_known; }
    // The keyring's failure, without what was not done: "Keyring read failed: …".
    const QString &reason() const { return m_reason; }

private:
    QList<SecretKind> m_kinds;
    bool m_known;
    QString m_reason;
};

} // namespace pelidor
