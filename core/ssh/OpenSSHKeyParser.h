#pragma once

#include "core/ssh/SSHLibraryKey.h"
#include "core/ssh/SSHOpenSSLKey.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// Reading private keys in the OpenSSH format ("openssh-key-v1", one key). Decryption (KDF
// "bcrypt" with AES) is libssh's; the key type is read from the container's public part, which
// is never encrypted.
namespace pelidor::OpenSSHKeyParser {

enum class KeyType { Ed25519, Rsa, EcdsaP256, EcdsaP384, EcdsaP521 };

// The text is not a readable key of the kind asked for, or the decryption key is wrong. Carries
// no text of its own (nothing about a key file may reach a message but its path).
class ParseError : public std::exception
{
public:
    const char *what() const noexcept override;
};

// None when the text is not an OpenSSH private key of one of these types.
std::optional<KeyType> detectKeyType(const QString &text);

// Both take the whole armoured text and the passphrase's UTF-8 bytes (none for a key without
// one); both throw ParseError.
SSHOpenSSLKey parseEd25519(const QString &text, const std::optional<QByteArray> &decryptionKey);
SSHLibraryKey parseRsa(const QString &text, const std::optional<QByteArray> &decryptionKey);

} // namespace pelidor::OpenSSHKeyParser
