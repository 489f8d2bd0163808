/*
 * Changes a connection's secrets with a way back. The constructor fills m_before, apply() compares
 * against it and notes in m_changed each kind it touches, and putBack() restores those kinds from
 * m_before. The loops reach a secret through field(), a pointer to member, so one body serves all
 * kinds.
 */
#include "core/persistence/SecretsChange.h"

#include "core/models/ErrorDescription.h"

#include <QStringList>

#include <exception>
#include <utility>

namespace pelidor {

SecretsChange::SecretsChange(SecretsStore &store, const QUuid &connectionID, QList<SecretKind> kinds)
    : m_store(store)
    , m_id(connectionID)
    , m_kinds(std::move(kinds))
{
    for (const SecretKind kind : std::as_const(m_kinds))
        m_before.*field(kind) = m_store.readSecret(kind, m_id);
}

// The values given must match what is stored, as apply() skips a kind whose value equals them and
// putBack() writes them.
SecretsChange::SecretsChange(SecretsStore &store, const QUuid &connectionID, ConnectionSecrets before)
    : m_store(store)
    , m_id(connectionID)
    , m_kinds(allSecretKinds.begin(), allSecretKinds.end())
    , m_before(std::move(before))
{}

std::optional<QString> ConnectionSecrets::*SecretsChange::field(SecretKind kind)
{
    switch (kind) {
    case SecretKind::SshPassword:
        return &ConnectionSecrets::sshPassword;
    case SecretKind::SshKeyPassphrase:
        return &ConnectionSecrets::sshKeyPassphrase;
    case SecretKind::DbPassword:
        break;
    }
    return &ConnectionSecrets::dbPassword;
}

QList<SecretKind> SecretsChange::kindsIn(const ConnectionSecrets &secrets)
{
    QList<SecretKind> kinds;
    for (const SecretKind kind : allSecretKinds) {
        if (secrets.*field(kind))
            kinds.push_back(kind);
    }
    return kinds;
}

// Only an absent value deletes; an empty text that is present is written.
void SecretsChange::store(SecretKind kind, const std::optional<QString> &value)
{
    if (value)
        m_store.writeSecret(kind, m_id, *value);
    else
        m_store.deleteSecret(kind, m_id);
}

void SecretsChange::apply(const ConnectionSecrets &wanted)
{
    for (const SecretKind kind : std::as_const(m_kinds)) {
        const std::optional<QString> &value = wanted.*field(kind);
        // With "a" and no SSH password before, and "a" and "b" wanted, the first is skipped and
        // "b" is written; putBack() then deletes the SSH password.
        if (value == m_before.*field(kind))
            continue;
        // Counted as changed before it is tried: a write that failed half-way is put back too.
        m_changed.push_back(kind);
        store(kind, value);
    }
}

std::optional<QString> SecretsChange::putBack() noexcept
{
    QStringList failures;
    // Taking the list empties it, so a second call does nothing, even for kinds that failed in the
    // first.
    for (const SecretKind kind : std::exchange(m_changed, {})) {
        try {
            store(kind, m_before.*field(kind));
        } catch (...) {
            // Caught for each kind, so one failure does not keep the others from going back and
            // nothing escapes the noexcept function.
            failures.push_back(errorMessage(std::current_exception()));
        }
    }
    if (failures.isEmpty())
        return std::nullopt;
    // One cause often fails several kinds with the same text, which is then told once.
    failures.removeDuplicates();
    return failures.join(QStringLiteral("; "));
}

} // namespace pelidor
