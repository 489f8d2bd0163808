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

// Whether the fields after the type are those of a key of that type, and nothing more.
bool hasFieldsOf(const QByteArray &type, const QByteArray &blob, qsizetype position)
{
    using SSHWire::readString;
    if (type == "ssh-ed25519" || type == "sk-ssh-ed25519@openssh.com") {
        if (readString(blob, position).size() != 32)
            return false;
    } else if (const auto curve = ecdsaCurve(type)) {
        if (readString(blob, position) != curve->name)
            return false;
        const QByteArray point = readString(blob, position);
        if (point.size() != curve->pointLength || point[0] != 0x04)
            return false;
    } else if (type == "ssh-rsa") {
        for (int field = 0; field < 2; ++field) {
            if (!isNonNegativeInteger(readString(blob, position)))
                return false;
        }
    } else if (type == "ssh-dss") {
        for (int field = 0; field < 4; ++field) {
            if (!isNonNegativeInteger(readString(blob, position)))
                return false;
        }
    } else {
        return false;
    }
    if (type.startsWith("sk-"))
        readString(blob, position); // the application, "ssh:" by default
    return position == blob.size();
}

// The key type a key line's type field names: the type itself, or for the names of RSA's SHA-2
// signature algorithms and of WebAuthn signatures, which OpenSSH also reads there, their key's.
QByteArrayView keyTypeOfName(QByteArrayView name)
{
    if (name == "rsa-sha2-256" || name == "rsa-sha2-512")
        return "ssh-rsa";
    if (name == "webauthn-sk-ecdsa-sha2-nistp256@openssh.com")
        return "sk-ecdsa-sha2-nistp256@openssh.com";
    return name;
}

} // namespace

std::optional<SSHPublicKeyBlob> SSHPublicKeyBlob::fromBlob(const QByteArray &blob)
{
    try {
        qsizetype position = 0;
        QByteArray type = SSHWire::readString(blob, position);
        if (!hasFieldsOf(type, blob, position))
            return std::nullopt;
        return SSHPublicKeyBlob(std::move(type), blob);
    } catch (const SSHWire::WireError &) {
        return std::nullopt;
    }
}

std::optional<SSHPublicKeyBlob> SSHPublicKeyBlob::fromText(QByteArrayView type, QByteArrayView base64)
{
    // Whitespace inside the base64 text is passed over, as OpenSSH's decoder does.
    QByteArray text;
    text.reserve(base64.size());
    for (const char c : base64) {
        if (c != '\r' && c != '\n' && c != '\v' && c != '\f')
            text.append(c);
    }
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    auto key = fromBlob(*decoded);
    if (!key || key->type() != keyTypeOfName(type))
        return std::nullopt;
    return key;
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
