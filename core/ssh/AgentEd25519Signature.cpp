/*
 * Carries a raw signature to and from the SSH string form without checking its length.
 */
#include "core/ssh/AgentEd25519Signature.h"

#include "core/ssh/SSHAgentKeyError.h"
#include "core/ssh/SSHWire.h"

namespace pelidor {

int AgentEd25519Signature::write(QByteArray &buffer) const
{
    SSHWire::appendString(rawSignature, buffer);
    // The 4 is the length prefix: 64 signature bytes give 68.
    return int(4 + rawSignature.size());
}

AgentEd25519Signature AgentEd25519Signature::read(QByteArrayView buffer, qsizetype &position)
{
    try {
        return AgentEd25519Signature{SSHWire::readString(buffer, position)};
    } catch (const SSHWire::WireError &) {
        throw SSHAgentKeyError::malformedSignature();
    }
}

} // namespace pelidor
