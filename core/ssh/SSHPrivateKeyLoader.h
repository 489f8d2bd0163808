#pragma once

#include "core/ssh/SSHClientKey.h"
#include "core/ssh/SSHLibraryKey.h"
#include "core/ssh/SSHOpenSSLKey.h"

#include <QString>

#include <optional>
#include <variant>

// Turns the text of a private-key file into a key for SSH public-key authentication. Accepted:
// OpenSSH-format Ed25519 and RSA keys, with or without a passphrase, and PEM ECDSA keys on P-256,
// P-384 and P-521 (SEC1 or PKCS#8). Every other kind is refused with a message that names the
// file and, for legacy PEM RSA and OpenSSH ECDSA keys, the ssh-keygen command that converts it.
// Nothing here reads a file or logs.
namespace pelidor::SSHPrivateKeyLoader {

class LoadedKey
{
public:
    enum class Kind { Ed25519, Rsa, P256, P384, P521 };

    static LoadedKey ed25519(SSHOpenSSLKey key);
    static LoadedKey rsa(SSHLibraryKey key);
    static LoadedKey p256(SSHOpenSSLKey key);
    static LoadedKey p384(SSHOpenSSLKey key);
    static LoadedKey p521(SSHOpenSSLKey key);

    Kind kind() const { return m_kind; }
    // "ed25519", "rsa", "ecdsa-p256", "ecdsa-p384", "ecdsa-p521".
    QString typeDescription() const;

    // Set for Ed25519 and the three ECDSA kinds.
    const SSHOpenSSLKey *openSSLKey() const { return std::get_if<SSHOpenSSLKey>(&m_key); }
    // Set for RSA.
    const SSHLibraryKey *libraryKey() const { return std::get_if<SSHLibraryKey>(&m_key); }

private:
    LoadedKey(Kind kind, std::variant<SSHOpenSSLKey, SSHLibraryKey> key) : m_kind(kind), m_key(std::move(key)) {}

    Kind m_kind;
    std::variant<SSHOpenSSLKey, SSHLibraryKey> m_key;
};

// Throws SSHKeyFileError only. `path` is used in messages only; `passphrase` is the stored key
// passphrase, none when there is none.
LoadedKey load(const QString &contents, const QString &path, const std::optional<QString> &passphrase);

// The key as offered to the SSH server.
SSHClientKey sshClientKey(const LoadedKey &key);

// Whether an OpenSSH-format key text names a cipher other than "none".
bool isEncryptedOpenSSHKey(const QString &text);

} // namespace pelidor::SSHPrivateKeyLoader
