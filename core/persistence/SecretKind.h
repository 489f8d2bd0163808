#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

struct ConnectionConfig;

// The secrets a saved connection may have; each is one item in the secrets store.
enum class SecretKind {
    DbPassword,       // "dbPassword"
    SshPassword,      // "sshPassword"
    SshKeyPassphrase, // "sshKeyPassphrase"
};

inline constexpr std::array allSecretKinds{
    SecretKind::DbPassword,
    SecretKind::SshPassword,
    SecretKind::SshKeyPassphrase,
};

QString rawValue(SecretKind kind);
// Exact, case-sensitive match of a raw text.
std::optional<SecretKind> secretKindFromRawValue(const QString &raw);

// The secrets a connect of the record uses: the database password, and those of its tunnel's
// authentication (none for the agent).
QList<SecretKind> secretKindsUsedToConnect(const ConnectionConfig &config);
// How the user is told of secrets, in the order of allSecretKinds: "password", "password and SSH
// password", "password, SSH password and key passphrase".
QString secretKindsInWords(const QList<SecretKind> &kinds);

inline size_t qHash(SecretKind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

} // namespace pelidor
