#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pelidor {

// An Ed25519 signature made by the ssh-agent: the raw signature bytes, without algorithm name
// or length.
struct AgentEd25519Signature {
    QByteArray rawSignature;

    static QString signaturePrefix() { return QStringLiteral("ssh-ed25519"); }
    const QByteArray &rawRepresentation() const { return rawSignature; }

    // Appends the signature as an SSH string; returns the bytes written (4 plus its length).
    int write(QByteArray &buffer) const;
    // Consumes a 32-bit length and that many bytes at `position`; either missing throws
    // SSHAgentKeyError::malformedSignature().
    static AgentEd25519Signature read(QByteArrayView buffer, qsizetype &position);

    friend bool operator==(const AgentEd25519Signature &, const AgentEd25519Signature &) = default;
};

} // namespace pelidor
