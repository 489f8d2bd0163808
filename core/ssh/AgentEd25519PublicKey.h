#pragma once

#include "core/ssh/AgentEd25519Signature.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pelidor {

// The Ed25519 public key of a key that stays inside the user's ssh-agent.
class AgentEd25519PublicKey
{
public:
    // Reads the blob's algorithm name and key. Throws SSHAgentKeyError: notEd25519 when the
    // name is not "ssh-ed25519", malformedBlob when a string is missing or the key is not a
    // valid Ed25519 public key. Bytes after the key are ignored.
    explicit AgentEd25519PublicKey(QByteArrayView agentKeyBlob);

    static QString publicKeyPrefix() { return QStringLiteral("ssh-ed25519"); }
    // The key's 32 raw bytes.
    const QByteArray &rawRepresentation() const { return m_raw; }

    bool isValidSignature(const AgentEd25519Signature &signature, QByteArrayView data) const;

    // Appends the raw key as an SSH string; returns the bytes written (36).
    int write(QByteArray &buffer) const;
    // Consumes a 32-bit length and that many bytes at `position` (either missing:
    // malformedBlob) and reads them as the key of an "ssh-ed25519" blob.
    static AgentEd25519PublicKey read(QByteArrayView buffer, qsizetype &position);

    friend bool operator==(const AgentEd25519PublicKey &, const AgentEd25519PublicKey &) = default;

private:
    QByteArray m_raw;
};

} // namespace pelidor
