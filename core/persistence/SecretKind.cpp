#include "core/persistence/SecretKind.h"

namespace pelidor {

QString rawValue(SecretKind kind)
{
    switch (kind) {
    case SecretKind::DbPassword:
        return QStringLiteral("dbPassword");
    case SecretKind::SshPassword:
        return QStringLiteral("sshPassword");
    case SecretKind::SshKeyPassphrase:
        return QStringLiteral("sshKeyPassphrase");
    }
    Q_UNREACHABLE();
}

std::optional<SecretKind> secretKindFromRawValue(const QString &raw)
{
    for (const SecretKind kind : allSecretKinds) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace pelidor
