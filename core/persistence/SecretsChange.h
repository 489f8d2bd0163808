#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/persistence/SecretKind.h"
#include "core/persistence/SecretsStore.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

// A change of one connection's secrets that can be taken back: it knows what was stored
// before, changes only the secrets that differ, and puts those back as they were when asked.
// Blocking, like the secrets store's plain operations: for the connections store's thread.
class SecretsChange
{
public:
    // Reads what is stored now of the kinds given, the only ones it changes (every kind
    // unless told); a failure (DBError) is thrown before anything has changed.
    SecretsChange(SecretsStore &store, const QUuid &connectionID,
                  QList<SecretKind> kinds = {allSecretKinds.begin(), allSecretKinds.end()});
    // What is stored is known already: nothing, for a connection id just made.
    SecretsChange(SecretsStore &store, const QUuid &connectionID, ConnectionSecrets before);

    // Makes the stored secrets of its kinds these: writes those that differ, deletes those that
    // are absent here. The first failure is thrown; the secrets changed before it stay changed
    // until putBack().
    void apply(const ConnectionSecrets &wanted);
    // Gives every secret apply() changed its value of before again (deleting it where there was
    // none). Nothing when all went back, else the failures in words.
    std::optional<QString> putBack() noexcept;

    // The field of ConnectionSecrets that holds a kind of secret.
    static std::optional<QString> ConnectionSecrets::*field(SecretKind kind);
    // The kinds the secrets hold a value of, in the order of allSecretKinds.
    static QList<SecretKind> kindsIn(const ConnectionSecrets &secrets);

private:
    void store(SecretKind kind, const std::optional<QString> &value);

    SecretsStore &m_store;
    QUuid m_id;
    QList<SecretKind> m_kinds;
    ConnectionSecrets m_before;
    QList<SecretKind> m_changed;
};

} // namespace pelidor
