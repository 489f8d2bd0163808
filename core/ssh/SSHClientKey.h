#pragma once

#include "core/ssh/SSHCustomPrivateKey.h"
#include "core/ssh/SSHLibraryKey.h"

#include <QByteArray>

#include <memory>
#include <variant>

namespace pelidor {

// A private key offered for SSH public-key authentication: one that our own code signs with
// (served to libssh by SSHInProcessAgent), or one that libssh holds and signs with itself.
class SSHClientKey
{
public:
    static SSHClientKey custom(std::shared_ptr<const SSHCustomPrivateKey> key);
    static SSHClientKey library(SSHLibraryKey key);

    // The SSH public-key blob the server sees.
    QByteArray publicKeyBlob() const;

    // Exactly one of these is set.
    std::shared_ptr<const SSHCustomPrivateKey> customKey() const;
    const SSHLibraryKey *libraryKey() const;

private:
    explicit SSHClientKey(std::variant<std::shared_ptr<const SSHCustomPrivateKey>, SSHLibraryKey> key);

    std::variant<std::shared_ptr<const SSHCustomPrivateKey>, SSHLibraryKey> m_key;
};

} // namespace pelidor
