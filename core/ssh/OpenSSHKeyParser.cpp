/*
 * Recognises OpenSSH private keys and turns them into usable key objects. detectKeyType reads the
 * container's public part and so needs no passphrase, while both parse functions go through
 * importKey, where libssh decrypts and the key type is checked. An RSA key stays a libssh object;
 * an Ed25519 key is exported again without encryption, decoded and cut down to its seed, from
 * which an OpenSSL key is built.
 */
#include "core/ssh/OpenSSHKeyParser.h"

#include "core/ssh/GenericErrorDescription.h"
#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/SSHWire.h"

#include <libssh/libssh.h>

#include <openssl/crypto.h>

#include <cstring>
#include <memory>

namespace pelidor::OpenSSHKeyParser {

namespace {

// The explicit length keeps the closing NUL, which belongs to the magic: 14 characters plus that
// byte make 15.
constexpr QByteArrayView magic("openssh-key-v1\0", 15);

struct Container {
    quint32 keyCount = 0;
    QByteArray publicKey;
    QByteArray privateSection;
};

// The container's fields; throws SSHWire::WireError when they do not fit.
std::optional<Container> readContainer(QByteArrayView bytes)
{
    if (!bytes.startsWith(magic))
        return std::nullopt;
    qsizetype position = magic.size();
    Container container;
    // These three reads are made only to move position forward; each field's start is known only
    // from the length of the one before.
    SSHWire::readString(bytes, position); // cipher name
    SSHWire::readString(bytes, position); // KDF name
    SSHWire::readString(bytes, position); // KDF options
    container.keyCount = SSHWire::readUInt32(bytes, position);
    container.publicKey = SSHWire::readString(bytes, position);
    container.privateSection = SSHWire::readString(bytes, position);
    return container;
}

// Lets unique_ptr release libssh keys, so a throw after the import leaks nothing.
struct KeyFree {
    void operator()(ssh_key_struct *key) const { ssh_key_free(key); }
};
using LibraryKey = std::unique_ptr<ssh_key_struct, KeyFree>;

// libssh's import, which decrypts; the key must come out of the expected type.
LibraryKey importKey(const QString &text, const std::optional<QByteArray> &decryptionKey, ssh_keytypes_e expected)
{
    // libssh takes C strings: a NUL inside would cut the text or the passphrase short, and a
    // shortened passphrase must never unlock a key.
    QByteArray armoured = text.toUtf8();
    if (armoured.contains('\0') || (decryptionKey && decryptionKey->contains('\0'))) {
        wipe(armoured);
        throw ParseError();
    }
    ssh_key_struct *imported = nullptr;
    const int rc = ssh_pki_import_privkey_base64(armoured.constData(),
                                                 decryptionKey ? decryptionKey->constData() : nullptr, nullptr, nullptr,
                                                 &imported);
    wipe(armoured);
    // Takes ownership before the checks, so a key of the wrong type is freed when ParseError is
    // thrown.
    LibraryKey key(imported);
    if (rc != SSH_OK || !key || ssh_key_type(key.get()) != expected || !ssh_key_is_private(key.get()))
        throw ParseError();
    return key;
}

// The seed of the one Ed25519 key in an unencrypted container; empty when it is not there.
QByteArray ed25519Seed(QByteArrayView bytes)
{
    try {
        std::optional<Container> container = readContainer(bytes);
        if (!container || container->keyCount != 1)
            return {};
        const QByteArray &section = container->privateSection;
        qsizetype position = 0;
        const quint32 check1 = SSHWire::readUInt32(section, position);
        const quint32 check2 = SSHWire::readUInt32(section, position);
        const QByteArray name = SSHWire::readString(section, position);
        SSHWire::readString(section, position);                     // public key
        QByteArray secret = SSHWire::readString(section, position); // seed, then public key
        QByteArray seed;
        // A 64-byte secret is the 32-byte seed followed by the 32-byte public key, so the first
        // half is kept. Unequal check numbers, another key name or another size leave the seed
        // empty.
        if (check1 == check2 && name == "ssh-ed25519" && secret.size() == 64)
            seed = QByteArray(secret.constData(), 32);
        wipe(secret);
        wipe(container->privateSection);
        return seed;
    } catch (const SSHWire::WireError &) {
        return {};
    }
}

} // namespace

const char *ParseError::what() const noexcept
{
    // Built once and kept until the program ends, so the returned pointer stays valid after the
    // exception object is gone.
    static const QByteArray text = genericErrorDescription("OpenSSHKeyParser.ParseError", 0);
    return text.constData();
}

std::optional<KeyType> detectKeyType(const QString &text)
{
    const std::optional<QByteArray> body = decodeArmouredBody(text);
    if (!body)
        return std::nullopt;
    try {
        const std::optional<Container> container = readContainer(*body);
        if (!container)
            return std::nullopt;
        // The public key blob opens with its type name; nothing after the name is looked at here.
        qsizetype position = 0;
        const QByteArray name = SSHWire::readString(container->publicKey, position);
        if (name == "ssh-ed25519")
            return KeyType::Ed25519;
        if (name == "ssh-rsa")
            return KeyType::Rsa;
        if (name == "ecdsa-sha2-nistp256")
            return KeyType::EcdsaP256;
        if (name == "ecdsa-sha2-nistp384")
            return KeyType::EcdsaP384;
        if (name == "ecdsa-sha2-nistp521")
            return KeyType::EcdsaP521;
        return std::nullopt;
    } catch (const SSHWire::WireError &) {
        return std::nullopt;
    }
}

SSHOpenSSLKey parseEd25519(const QString &text, const std::optional<QByteArray> &decryptionKey)
{
    const LibraryKey key = importKey(text, decryptionKey, SSH_KEYTYPE_ED25519);

    // libssh keeps Ed25519 keys to itself; its unencrypted export is the one way to the seed.
    char *exported = nullptr;
    if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &exported) != SSH_OK || !exported)
        throw ParseError();
    // A copy is taken so that libssh's buffer, which holds the private key unencrypted, can be
    // wiped and freed at once. The wipe must come before the free, while the memory still belongs
    // to this code.
    QString exportedText = QString::fromLatin1(exported);
    OPENSSL_cleanse(exported, std::strlen(exported));
    ssh_string_free_char(exported);
    std::optional<QByteArray> body = decodeArmouredBody(exportedText);
    wipe(exportedText);
    QByteArray seed = body ? ed25519Seed(*body) : QByteArray();
    if (body)
        wipe(*body);

    std::optional<SSHOpenSSLKey> result = SSHOpenSSLKey::fromEd25519Seed(seed);
    // The seed is wiped before the result is tested, so the throw below does not skip it.
    wipe(seed);
    if (!result)
        throw ParseError();
    return *result;
}

SSHLibraryKey parseRsa(const QString &text, const std::optional<QByteArray> &decryptionKey)
{
    // release() hands the raw key over to SSHLibraryKey, so the deleter of LibraryKey no longer
    // frees it.
    return SSHLibraryKey(importKey(text, decryptionKey, SSH_KEYTYPE_RSA).release());
}

} // namespace pelidor::OpenSSHKeyParser
