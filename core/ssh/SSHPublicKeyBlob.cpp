#include "core/ssh/SSHPublicKeyBlob.h"

#include "core/ssh/SSHWire.h"

#include <QCryptographicHash>

namespace pelidor {

namespace {

// The curve name that follows the type in an ECDSA blob, and the length of its uncompressed point.
struct EcdsaCurve {
    const char *name;
    qsizetype pointLength;
};

std::optional<EcdsaCurve> ecdsaCurve(const QByteArray &type)
{
    if (type == "ecdsa-sha2-nistp256" || type == "sk-ecdsa-sha2-nistp256@openssh.com")
        return EcdsaCurve{"nistp256", 65};
    if (type == "ecdsa-sha2-nistp384")
        return EcdsaCurve{"nistp384", 97};
    if (type == "ecdsa-sha2-nistp521")
        return EcdsaCurve{"nistp521", 133};
    return std::nullopt;
}

// OpenSSH refuses negative integers and takes leading zero bytes.
bool isNonNegativeInteger(const QByteArray &mpint)
{
    return mpint.isEmpty() || !(mpint[0] & 0x80);
}

// An integer in its shortest encoding: OpenSSH reads integers as numbers, so that keys whose
// integers only differ in leading zero bytes are one key.
QByteArray shortestInteger(const QByteArray &mpint)
{
    qsizetype zeros = 0;
    while (zeros < mpint.size() && mpint[zeros] == 0)
        ++zeros;
    QByteArray shortest = mpint.sliced(zeros);
    if (!shortest.isEmpty() && (shortest[0] & 0x80))
        shortest.prepend('\0');
    return shortest;
}

// Reads the fields of a key of type `type` at `position`, moves past them and appends them to
// `fields`, its integers in their shortest encoding; false unless they are those of such a key.
bool readFieldsOf(const QByteArray &type, const QByteArray &blob, qsizetype &position, QByteArray &fields)
{
    using SSHWire::appendString;
    using SSHWire::readString;
    const auto readIntegers = [&](int count) {
        for (int field = 0; field < count; ++field) {
            const QByteArray integer = readString(blob, position);
            if (!isNonNegativeInteger(integer))
                return false;
            appendString(shortestInteger(integer), fields);
        }
        return true;
    };
    if (type == "ssh-ed25519" || type == "sk-ssh-ed25519@openssh.com") {
        const QByteArray key = readString(blob, position);
        if (key.size() != 32)
            return false;
        appendString(key, fields);
    } else if (const auto curve = ecdsaCurve(type)) {
        if (readString(blob, position) != curve->name)
            return false;
        const QByteArray point = readString(blob, position);
        if (point.size() != curve->pointLength || point[0] != 0x04)
            return false;
        appendString(curve->name, fields);
        appendString(point, fields);
    } else if (type == "ssh-rsa") {
        if (!readIntegers(2))
            return false;
    } else if (type == "ssh-dss") {
        if (!readIntegers(4))
            return false;
    } else {
        return false;
    }
    if (type.startsWith("sk-"))
        appendString(readString(blob, position), fields); // the application, "ssh:" by default
    return true;
}

constexpr QByteArrayView certificateSuffix = "-cert-v01@openssh.com";

// The type of the key a certificate type certifies ("ssh-ed25519" for
// "ssh-ed25519-cert-v01@openssh.com"), or empty for a type that is not a certificate's.
QByteArray certifiedTypeOf(const QByteArray &certificateType)
{
    if (!certificateType.endsWith(certificateSuffix))
        return {};
    QByteArray type = certificateType.chopped(certificateSuffix.size());
    if (type.startsWith("sk-"))
        type += "@openssh.com";
    return type;
}

// The base64 text of a key line's key field, decoded; whitespace inside it is passed over, as
// OpenSSH's decoder does.
std::optional<QByteArray> decodeKeyText(QByteArrayView base64)
{
    QByteArray text;
    text.reserve(base64.size());
    for (const char c : base64) {
        if (c != '\r' && c != '\n' && c != '\v' && c != '\f')
            text.append(c);
    }
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// The key type a key line's type field names: the type itself, or for the names of RSA's SHA-2
// signature algorithms and of WebAuthn signatures, which OpenSSH also reads there, their key's.
QByteArrayView keyTypeOfName(QByteArrayView name)
{
    if (name == "rsa-sha2-256" || name == "rsa-sha2-512")
        return "ssh-rsa";
    if (name == "webauthn-sk-ecdsa-sha2-nistp256@openssh.com")
        return "sk-ecdsa-sha2-nistp256@openssh.com";
    if (name == "rsa-sha2-256-cert-v01@openssh.com" || name == "rsa-sha2-512-cert-v01@openssh.com")
        return "ssh-rsa-cert-v01@openssh.com";
    return name;
}

} // namespace

std::optional<SSHPublicKeyBlob> SSHPublicKeyBlob::fromBlob(const QByteArray &blob)
{
    try {
        qsizetype position = 0;
        QByteArray type = SSHWire::readString(blob, position);
        QByteArray key;
        SSHWire::appendString(type, key);
        if (!readFieldsOf(type, blob, position, key) || position != blob.size())
            return std::nullopt;
        return SSHPublicKeyBlob(std::move(type), std::move(key));
    } catch (const SSHWire::WireError &) {
        return std::nullopt;
    }
}

std::optional<SSHPublicKeyBlob> SSHPublicKeyBlob::fromText(QByteArrayView type, QByteArrayView base64)
{
    const auto decoded = decodeKeyText(base64);
    if (!decoded)
        return std::nullopt;
    auto key = fromBlob(*decoded);
    if (!key || key->type() != keyTypeOfName(type))
        return std::nullopt;
    return key;
}

std::optional<SSHPublicKeyBlob> SSHPublicKeyBlob::certifiedKeyFromText(QByteArrayView type, QByteArrayView base64)
{
    using SSHWire::readString;
    using SSHWire::readUInt32;
    const auto blob = decodeKeyText(base64);
    if (!blob)
        return std::nullopt;
    try {
        qsizetype position = 0;
        const QByteArray certificateType = readString(*blob, position);
        QByteArray keyType = certifiedTypeOf(certificateType);
        if (keyType.isEmpty() || certificateType != keyTypeOfName(type))
            return std::nullopt;
        readString(*blob, position); // the nonce
        QByteArray key;
        SSHWire::appendString(keyType, key);
        if (!readFieldsOf(keyType, *blob, position, key))
            return std::nullopt;
        readUInt32(*blob, position); // the serial number, 64 bits
        readUInt32(*blob, position);
        const quint32 role = readUInt32(*blob, position);
        if (role != 1 && role != 2) // a user's or a host's
            return std::nullopt;
        readString(*blob, position);         // the key ID
        readString(*blob, position);         // the principals
        for (int half = 0; half < 4; ++half) // valid after, valid before: 64 bits each
            readUInt32(*blob, position);
        readString(*blob, position);                // the critical options
        readString(*blob, position);                // the extensions
        readString(*blob, position);                // reserved
        if (!fromBlob(readString(*blob, position))) // the signing key
            return std::nullopt;
        readString(*blob, position); // the signature
        if (position != blob->size())
            return std::nullopt;
        return SSHPublicKeyBlob(std::move(keyType), std::move(key));
    } catch (const SSHWire::WireError &) {
        return std::nullopt;
    }
}

QString SSHPublicKeyBlob::fingerprint() const
{
    const QByteArray hash = QCryptographicHash::hash(m_blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") + QString::fromLatin1(hash.toBase64(QByteArray::OmitTrailingEquals));
}

QString SSHPublicKeyBlob::description() const
{
    return QString::fromLatin1(m_type) + QLatin1Char(' ') + fingerprint();
}

QByteArray SSHPublicKeyBlob::text() const
{
    return m_type + ' ' + m_blob.toBase64();
}

} // namespace pelidor
