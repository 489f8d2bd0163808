/*
 * Translates kinds of secret into the texts that are stored, the list a connect needs and the
 * words a user reads. Reading a stored text back goes through rawValue(), so both directions share
 * one table. Apart from the choice by authentication mode, the loops follow allSecretKinds, which
 * fixes their order.
 */
#include "core/persistence/SecretKind.h"

#include "core/models/ConnectionConfig.h"

#include <QStringList>

namespace pelidor {

// These texts stand in the saved JSON and end the names made by SecretsStore::secretName(), so a
// changed text no longer matches what was stored under the old one.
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

QList<SecretKind> secretKindsUsedToConnect(const ConnectionConfig &config)
{
    QList<SecretKind> kinds{SecretKind::DbPassword};
    if (!config.ssh)
        return kinds;
    switch (config.ssh->auth.kind()) {
    case SSHAuthMode::Kind::Agent:
        break;
    case SSHAuthMode::Kind::Password:
        kinds.push_back(SecretKind::SshPassword);
        break;
    case SSHAuthMode::Kind::KeyFile:
        kinds.push_back(SecretKind::SshKeyPassphrase);
        break;
    // Either secret may be needed here, so both are listed: with the database password that makes
    // three.
    case SSHAuthMode::Kind::Automatic:
        kinds.push_back(SecretKind::SshPassword);
        kinds.push_back(SecretKind::SshKeyPassphrase);
        break;
    }
    return kinds;
}

QString secretKindsInWords(const QList<SecretKind> &kinds)
{
    QStringList words;
    for (const SecretKind kind : allSecretKinds) {
        if (!kinds.contains(kind))
            continue;
        switch (kind) {
        case SecretKind::DbPassword:
            words.push_back(QStringLiteral("password"));
            break;
        case SecretKind::SshPassword:
            words.push_back(QStringLiteral("SSH password"));
            break;
        case SecretKind::SshKeyPassphrase:
            words.push_back(QStringLiteral("key passphrase"));
            break;
        }
    }
    // No kinds give an empty text, and one kind gives its words alone.
    if (words.size() < 2)
        return words.join(QString());
    // Three kinds leave "password, SSH password" after takeLast(), and " and key passphrase" is
    // then added.
    const QString last = words.takeLast();
    return words.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace pelidor
