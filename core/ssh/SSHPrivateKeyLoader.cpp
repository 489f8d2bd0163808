#include "core/ssh/SSHPrivateKeyLoader.h"

#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/MinimalDERReader.h"
#include "core/ssh/OpenSSHKeyParser.h"
#include "core/ssh/SSHKeyFileError.h"
#include "core/ssh/SSHWire.h"

namespace pelidor::SSHPrivateKeyLoader {

namespace {

const QString openSSHArmour = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
const QString sec1Armour = QStringLiteral("-----BEGIN EC PRIVATE KEY-----");
const QString pkcs8Armour = QStringLiteral("-----BEGIN PRIVATE KEY-----");
const QString pkcs1Armour = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----");

std::optional<LoadedKey> ecdsaKey(std::optional<SSHOpenSSLKey> key)
{
    if (!key)
        return std::nullopt;
    switch (key->algorithm()) {
    case SSHOpenSSLKey::Algorithm::EcdsaP256:
        return LoadedKey::p256(std::move(*key));
    case SSHOpenSSLKey::Algorithm::EcdsaP384:
        return LoadedKey::p384(std::move(*key));
    case SSHOpenSSLKey::Algorithm::EcdsaP521:
        return LoadedKey::p521(std::move(*key));
    case SSHOpenSSLKey::Algorithm::Ed25519:
    case SSHOpenSSLKey::Algorithm::Rsa:
        break;
    }
    return std::nullopt;
}

// For SEC1 keys whose curve is given by explicit parameters instead of a name: only the private
// scalar is read, and its length picks the curve.
std::optional<LoadedKey> loadSEC1ExplicitParameters(const QString &text)
{
    std::optional<QByteArray> body = decodeArmouredBody(text);
    if (!body)
        return std::nullopt;
    MinimalDERReader reader(std::move(*body));
    QByteArray scalar;
    try {
        if (reader.readTag() == 0x30 && reader.readTag() == 0x02) {
            reader.offset += reader.pendingValueLength;
            if (reader.readTag() == 0x04)
                scalar = reader.bytes.mid(reader.offset, reader.pendingValueLength);
        }
    } catch (const MinimalDERReader::DERError &) {
    }
    wipe(reader.bytes);

    std::optional<SSHOpenSSLKey> key;
    switch (scalar.size()) {
    case 32:
        key = SSHOpenSSLKey::fromEcdsaPrivateScalar(SSHOpenSSLKey::Algorithm::EcdsaP256, scalar);
        break;
    case 48:
        key = SSHOpenSSLKey::fromEcdsaPrivateScalar(SSHOpenSSLKey::Algorithm::EcdsaP384, scalar);
        break;
    case 66:
        key = SSHOpenSSLKey::fromEcdsaPrivateScalar(SSHOpenSSLKey::Algorithm::EcdsaP521, scalar);
        break;
    default:
        break;
    }
    wipe(scalar);
    return ecdsaKey(std::move(key));
}

LoadedKey loadOpenSSH(const QString &text, const QString &path, const std::optional<QString> &passphrase)
{
    const std::optional<OpenSSHKeyParser::KeyType> type = OpenSSHKeyParser::detectKeyType(text);
    const bool encrypted = isEncryptedOpenSSHKey(text);
    if (encrypted && !passphrase)
        throw SSHKeyFileError::needsPassphrase(path);

    if (!type)
        throw SSHKeyFileError::unsupported(QStringLiteral("cannot determine the key type of ") + path);
    switch (*type) {
    case OpenSSHKeyParser::KeyType::EcdsaP256:
    case OpenSSHKeyParser::KeyType::EcdsaP384:
    case OpenSSHKeyParser::KeyType::EcdsaP521:
        throw SSHKeyFileError::unsupported(QStringLiteral("OpenSSH-format ECDSA key at ") + path
                                           + QStringLiteral(" is not supported; convert with: ssh-keygen -p -m PEM -f ")
                                           + path + QStringLiteral(" \u2014 or use an ed25519 key"));
    case OpenSSHKeyParser::KeyType::Ed25519:
    case OpenSSHKeyParser::KeyType::Rsa:
        break;
    }

    std::optional<QByteArray> decryptionKey;
    if (passphrase)
        decryptionKey = passphrase->toUtf8();
    try {
        LoadedKey key = *type == OpenSSHKeyParser::KeyType::Ed25519
                            ? LoadedKey::ed25519(OpenSSHKeyParser::parseEd25519(text, decryptionKey))
                            : LoadedKey::rsa(OpenSSHKeyParser::parseRsa(text, decryptionKey));
        if (decryptionKey)
            wipe(*decryptionKey);
        return key;
    } catch (const OpenSSHKeyParser::ParseError &) {
        if (decryptionKey)
            wipe(*decryptionKey);
        if (encrypted)
            throw SSHKeyFileError::badPassphraseOrCorrupt(path);
        throw SSHKeyFileError::unsupported(QStringLiteral("cannot parse the key at ") + path);
    }
}

} // namespace

LoadedKey LoadedKey::ed25519(SSHOpenSSLKey key)
{
    return LoadedKey(Kind::Ed25519, std::move(key));
}

LoadedKey LoadedKey::rsa(SSHLibraryKey key)
{
    return LoadedKey(Kind::Rsa, std::move(key));
}

LoadedKey LoadedKey::p256(SSHOpenSSLKey key)
{
    return LoadedKey(Kind::P256, std::move(key));
}

LoadedKey LoadedKey::p384(SSHOpenSSLKey key)
{
    return LoadedKey(Kind::P384, std::move(key));
}

LoadedKey LoadedKey::p521(SSHOpenSSLKey key)
{
    return LoadedKey(Kind::P521, std::move(key));
}

QString LoadedKey::typeDescription() const
{
    switch (m_kind) {
    case Kind::Ed25519:
        return QStringLiteral("ed25519");
    case Kind::Rsa:
        return QStringLiteral("rsa");
    case Kind::P256:
        return QStringLiteral("ecdsa-p256");
    case Kind::P384:
        return QStringLiteral("ecdsa-p384");
    case Kind::P521:
        return QStringLiteral("ecdsa-p521");
    }
    Q_UNREACHABLE();
}

LoadedKey load(const QString &contents, const QString &path, const std::optional<QString> &passphrase)
{
    const QString text = contents.trimmed();

    if (text.startsWith(openSSHArmour))
        return loadOpenSSH(text, path, passphrase);

    const bool sec1 = text.startsWith(sec1Armour);
    if (sec1 || text.startsWith(pkcs8Armour)) {
        // A passphrase plays no part here: a protected PEM key is not readable.
        QByteArray pem = text.toUtf8();
        std::optional<LoadedKey> key = ecdsaKey(SSHOpenSSLKey::fromPEM(pem));
        wipe(pem);
        if (!key && sec1)
            key = loadSEC1ExplicitParameters(text);
        if (key)
            return std::move(*key);
        throw SSHKeyFileError::unsupported(QStringLiteral("the PEM key at ") + path
                                           + QStringLiteral(" is not a readable ECDSA key"));
    }

    if (text.startsWith(pkcs1Armour)) {
        throw SSHKeyFileError::unsupported(QStringLiteral("legacy PEM RSA key at ") + path
                                           + QStringLiteral("; convert to OpenSSH format with: ssh-keygen -p -f ")
                                           + path);
    }
    throw SSHKeyFileError::unsupported(QStringLiteral("unrecognized private key format at ") + path);
}

SSHClientKey sshClientKey(const LoadedKey &key)
{
    if (const SSHLibraryKey *library = key.libraryKey())
        return SSHClientKey::library(*library);
    return SSHClientKey::custom(std::make_shared<SSHOpenSSLKey>(*key.openSSLKey()));
}

bool isEncryptedOpenSSHKey(const QString &text)
{
    static constexpr QByteArrayView magic("openssh-key-v1\0", 15);
    const std::optional<QByteArray> body = decodeArmouredBody(text);
    if (!body || body->size() <= magic.size() || !body->startsWith(magic))
        return false;
    try {
        qsizetype position = magic.size();
        const QByteArray cipher = SSHWire::readString(*body, position);
        return decodeStrictUtf8(cipher) != QStringLiteral("none");
    } catch (const SSHWire::WireError &) {
        return false;
    }
}

} // namespace pelidor::SSHPrivateKeyLoader
