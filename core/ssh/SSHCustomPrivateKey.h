#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace pelidor {

// A private key that our own code signs with, for SSH public-key authentication. libssh has no
// signing callback, so such a key reaches it through SSHInProcessAgent, which answers libssh's
// agent requests with this key's public blob and signatures.
class SSHCustomPrivateKey
{
public:
    virtual ~SSHCustomPrivateKey() = default;

    // The SSH public-key blob the server sees: the algorithm name as a string, then the body.
    virtual QByteArray publicKeyBlob() const = 0;
    // A signature over `data` in the SSH encoding: the signature algorithm's name as a string,
    // then the signature as a string. `agentFlags` are the sign request's flags; only RSA keys
    // look at them. Throws whatever the signer fails with.
    virtual QByteArray signatureBlob(QByteArrayView data, quint32 agentFlags) const = 0;

protected:
    SSHCustomPrivateKey() = default;
    SSHCustomPrivateKey(const SSHCustomPrivateKey &) = default;
    SSHCustomPrivateKey &operator=(const SSHCustomPrivateKey &) = default;
};

} // namespace pelidor
