#pragma once

#include <QByteArray>

#include <memory>

struct ssh_key_struct;

namespace pelidor {

// A private key that libssh holds and signs with itself. RSA keys read from OpenSSH files stay
// here: libssh's importer keeps no CRT parameters, so such a key cannot be exported to OpenSSL,
// and libssh picks rsa-sha2-256/512 by what the server announces. Copies share the one key.
class SSHLibraryKey
{
public:
    // Takes ownership of the key.
    explicit SSHLibraryKey(ssh_key_struct *key);

    // The SSH public-key blob ("ssh-rsa", exponent, modulus); empty if libssh cannot export it.
    QByteArray publicKeyBlob() const;
    ssh_key_struct *handle() const { return m_key.get(); }

private:
    std::shared_ptr<ssh_key_struct> m_key;
};

} // namespace pelidor
