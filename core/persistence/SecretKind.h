#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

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

inline size_t qHash(SecretKind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

} // namespace pelidor
