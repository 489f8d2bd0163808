#pragma once

#include "core/ssh/AgentEd25519PublicKey.h"
#include "core/ssh/AgentEd25519Signature.h"
#include "core/ssh/SSHAgentClient.h"
#include "core/ssh/SSHAgentProtocol.h"
#include "core/ssh/SSHCustomPrivateKey.h"

#include <QByteArray>
#include <QString>

namespace pelidor {

// An Ed25519 key that stays inside the user's ssh-agent: every signature is made by the agent.
// Only "ssh-ed25519" identities can be used this way.
class AgentBackedKey : public SSHCustomPrivateKey
{
public:
    // Throws SSHAgentKeyError (notEd25519, malformedBlob) from reading the identity's blob.
    // The identity's comment is not kept.
    AgentBackedKey(const SSHAgentProtocol::Identity &identity, SSHAgentClient agent);

    static QString keyPrefix() { return QStringLiteral("ssh-ed25519"); }
    const SSHAgentClient &agent() const { return m_agent; }
    // Exactly as the agent listed it; sent back unchanged in every sign request.
    const QByteArray &keyBlob() const { return m_keyBlob; }
    const AgentEd25519PublicKey &publicKey() const { return m_agentPublicKey; }

    // Asks the agent to sign. Its errors (DBError of stage Tunnel, SSHAgentProtocol::AgentError)
    // pass through; a reply that is not an Ed25519 signature throws
    // SSHAgentKeyError::malformedSignature(). The signature is not verified here.
    AgentEd25519Signature signature(QByteArrayView data) const;

    QByteArray publicKeyBlob() const override;
    QByteArray signatureBlob(QByteArrayView data, quint32 agentFlags) const override;

private:
    SSHAgentClient m_agent;
    QByteArray m_keyBlob;
    AgentEd25519PublicKey m_agentPublicKey;
};

} // namespace pelidor
