/*
 * Reads, checks and writes raw Ed25519 public keys, and verifies signatures with them through
 * OpenSSL. Only the raw bytes are kept; an OpenSSL key is built from them whenever one is needed.
 */
#include "core/ssh/AgentEd25519PublicKey.h"

#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/SSHAgentKeyError.h"
#include "core/ssh/SSHWire.h"

#include <openssl/evp.h>

#include <memory>

namespace pelidor {

namespace {

struct EVPKeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct EVPMDContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// Null when OpenSSL refuses the bytes, for instance when there are not exactly 32.
std::unique_ptr<EVP_PKEY, EVPKeyFree> ed25519PublicKey(QByteArrayView raw)
{
    return std::unique_ptr<EVP_PKEY, EVPKeyFree>(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const uchar *>(raw.data()),
                                    size_t(raw.size())));
}

} // namespace

AgentEd25519PublicKey::AgentEd25519PublicKey(QByteArrayView agentKeyBlob)
{
    qsizetype position = 0;
    QByteArray name;
    try {
        name = SSHWire::readString(agentKeyBlob, position);
    } catch (const SSHWire::WireError &) {
        throw SSHAgentKeyError::malformedBlob();
    }
    const std::optional<QString> algorithm = decodeStrictUtf8(name);
    // A name that is not UTF-8 is none here and so differs as well; the error then carries no
    // name.
    if (algorithm != publicKeyPrefix())
        throw SSHAgentKeyError::notEd25519(algorithm);
    try {
        m_raw = SSHWire::readString(agentKeyBlob, position);
    } catch (const SSHWire::WireError &) {
        throw SSHAgentKeyError::malformedBlob();
    }
    // Built only as a check and freed at once.
    if (!ed25519PublicKey(m_raw))
        throw SSHAgentKeyError::malformedBlob();
}

bool AgentEd25519PublicKey::isValidSignature(const AgentEd25519Signature &signature, QByteArrayView data) const
{
    const auto key = ed25519PublicKey(m_raw);
    const std::unique_ptr<EVP_MD_CTX, EVPMDContextFree> context(EVP_MD_CTX_new());
    // Ed25519 hashes internally, so no digest is named and the data must be verified in one call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // A mismatch gives 0 and a failure may give a negative number, so only 1 counts as valid.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const uchar *>(signature.rawSignature.constData()),
                            size_t(signature.rawSignature.size()), reinterpret_cast<const uchar *>(data.data()),
                            size_t(data.size()))
           == 1;
}

int AgentEd25519PublicKey::write(QByteArray &buffer) const
{
    SSHWire::appendString(m_raw, buffer);
    return int(4 + m_raw.size());
}

AgentEd25519PublicKey AgentEd25519PublicKey::read(QByteArrayView buffer, qsizetype &position)
{
    QByteArray raw;
    try {
        raw = SSHWire::readString(buffer, position);
    } catch (const SSHWire::WireError &) {
        throw SSHAgentKeyError::malformedBlob();
    }
    // Rebuilding the whole blob sends the key through the constructor's checks. By then `position`
    // is already past the key, even if the constructor throws.
    QByteArray blob;
    SSHWire::appendString(publicKeyPrefix().toUtf8(), blob);
    SSHWire::appendString(raw, blob);
    return AgentEd25519PublicKey(blob);
}

} // namespace pelidor
