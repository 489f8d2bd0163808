// An ssh-agent's reply is outside input. Feeds arbitrary bytes to everything that reads one:
// the identity list, the sign response, and the key and signature blobs inside them.
// Seeds from a real agent: fuzz/ssh-seeds.sh DIR, then DIR/SSHAgentReplyFuzz as the corpus.
#include "core/ssh/AgentEd25519PublicKey.h"
#include "core/ssh/AgentEd25519Signature.h"
#include "core/ssh/SSHAgentKeyError.h"
#include "core/ssh/SSHAgentProtocol.h"
#include "core/ssh/SSHWire.h"

#include <cstddef>
#include <cstdint>

using namespace pelidor;

namespace {

void readKeyBlob(QByteArrayView blob)
{
    try {
        const AgentEd25519PublicKey key(blob);
        QByteArray body;
        key.write(body);
        qsizetype position = 0;
        AgentEd25519PublicKey::read(body, position);
        key.isValidSignature(AgentEd25519Signature{QByteArray(64, 's')}, blob);
    } catch (const SSHAgentKeyError &) {
    }
}

void readSignatureBlob(QByteArrayView blob)
{
    try {
        qsizetype position = 0;
        SSHWire::readString(blob, position);
        AgentEd25519Signature::read(blob, position);
    } catch (const SSHWire::WireError &) {
    } catch (const SSHAgentKeyError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView payload(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        for (const SSHAgentProtocol::Identity &identity : SSHAgentProtocol::parseIdentitiesAnswer(payload)) {
            (void)identity.algorithm();
            readKeyBlob(identity.keyBlob);
        }
    } catch (const SSHAgentProtocol::AgentError &) {
    }
    try {
        readSignatureBlob(SSHAgentProtocol::parseSignResponse(payload));
    } catch (const SSHAgentProtocol::AgentError &) {
    }
    readKeyBlob(payload);
    return 0;
}
