#pragma once

#include "core/ssh/SSHCustomPrivateKey.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

struct evp_pkey_st;

namespace pelidor {

// An Ed25519, ECDSA (P-256, P-384, P-521) or RSA private key held in OpenSSL, which signs in the
// SSH formats. Copies share the one key.
class SSHOpenSSLKey : public SSHCustomPrivateKey
{
public:
    enum class Algorithm { Ed25519, EcdsaP256, EcdsaP384, EcdsaP521, Rsa };

    // The agent protocol's sign-request flags that pick an RSA signature algorithm.
    static constexpr quint32 rsaSha2_256Flag = 2;
    static constexpr quint32 rsaSha2_512Flag = 4;

    // From the 32-byte private seed; the public key is derived.
    static std::optional<SSHOpenSSLKey> fromEd25519Seed(QByteArrayView seed);
    // From the raw private scalar of an ECDSA curve (32, 48 or 66 bytes, 0 < d < order); the
    // public key is derived.
    static std::optional<SSHOpenSSLKey> fromEcdsaPrivateScalar(Algorithm curve, QByteArrayView scalar);
    // From an unencrypted PEM private key (SEC1, PKCS#8 or PKCS#1). EC keys must be on one of
    // the three named curves; their public key is derived from the private scalar.
    static std::optional<SSHOpenSSLKey> fromPEM(QByteArrayView pem);

    Algorithm algorithm() const { return m_algorithm; }

    QByteArray publicKeyBlob() const override { return m_publicKeyBlob; }
    // Ed25519 signs the data itself, ECDSA its SHA-256/384/512 digest by curve; RSA signs with
    // rsa-sha2-256 or rsa-sha2-512 when the flags ask for it (256 first, as OpenSSH's agent
    // does) and with ssh-rsa (SHA-1) otherwise.
    QByteArray signatureBlob(QByteArrayView data, quint32 agentFlags) const override;

private:
    SSHOpenSSLKey(Algorithm algorithm, std::shared_ptr<evp_pkey_st> key);

    Algorithm m_algorithm;
    std::shared_ptr<evp_pkey_st> m_key;
    QByteArray m_publicKeyBlob;
};

} // namespace pelidor
