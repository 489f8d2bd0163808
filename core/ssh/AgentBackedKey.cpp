/*
 * Lets an agent identity serve as a private key. The public half is read from the identity's blob
 * once, at construction; each signature is a new request to the agent, and both are written out as
 * an algorithm name followed by the raw bytes.
 */
#include "core/ssh/AgentBackedKey.h"

#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/SSHAgentKeyError.h"
#include "core/ssh/SSHWire.h"

namespace pelidor {

AgentBackedKey::AgentBackedKey(const SSHAgentProtocol::Identity &identity, SSHAgentClient agent)
    : m_agent(std::move(agent))
    , m_keyBlob(identity.keyBlob)
    , m_agentPublicKey(identity.keyBlob)
{}

AgentEd25519Signature AgentBackedKey::signature(QByteArrayView data) const
{
    const QByteArray blob = m_agent.sign(m_keyBlob, data);
    try {
        qsizetype position = 0;
        // A name that is not valid UTF-8 decodes to none, which equals no string, so it is refused
        // here too.
        if (decodeStrictUtf8(SSHWire::readString(blob, position)) != AgentEd25519Signature::signaturePrefix())
            throw SSHAgentKeyError::malformedSignature();
        return AgentEd25519Signature{SSHWire::readString(blob, position)};
    } catch (const SSHWire::WireError &) {
        throw SSHAgentKeyError::malformedSignature();
    }
}

QByteArray AgentBackedKey::publicKeyBlob() const
{
    QByteArray blob;
    SSHWire::appendString(keyPrefix().toUtf8(), blob);
    m_agentPublicKey.write(blob);
    return blob;
}

QByteArray AgentBackedKey::signatureBlob(QByteArrayView data, quint32 /*agentFlags*/) const
{
    QByteArray blob;
    SSHWire::appendString(AgentEd25519Signature::signaturePrefix().toUtf8(), blob);
    // Agent flags choose among RSA hashes and have no meaning for Ed25519.
    signature(data).write(blob);
    return blob;
}

} // namespace pelidor
