#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace pelidor {

// An SSH public key in its wire encoding (the "blob": its type name, then the type's fields),
// as a server presents it and as OpenSSH's key lines hold it in base64. The blob is kept with
// its integers in their shortest encoding, so that two blobs of one key, as OpenSSH compares
// keys, are equal.
class SSHPublicKeyBlob
{
public:
    // The key of an OpenSSH key line's type and base64 fields, or none unless the base64 text
    // is valid and decodes to a whole key of exactly that type: ssh-ed25519, ecdsa-sha2-nistp256,
    // -384 or -521, ssh-rsa, ssh-dss, or a security-key Ed25519 or ECDSA key. As in OpenSSH, the
    // type may also be named by a signature algorithm of the key's (rsa-sha2-256 and -512 for
    // ssh-rsa, webauthn-sk-ecdsa-sha2-nistp256@openssh.com for the security-key ECDSA key).
    static std::optional<SSHPublicKeyBlob> fromText(QByteArrayView type, QByteArrayView base64);
    // The key an OpenSSH certificate line certifies (a "...-cert-v01@openssh.com" type, RSA's
    // also named rsa-sha2-256- or rsa-sha2-512-cert-v01@openssh.com), or none unless the
    // certificate is whole, of one of the key types above, and signed by one. Its signature is
    // not checked.
    static std::optional<SSHPublicKeyBlob> certifiedKeyFromText(QByteArrayView type, QByteArrayView base64);
    // The same check on a blob.
    static std::optional<SSHPublicKeyBlob> fromBlob(const QByteArray &blob);

    const QByteArray &type() const { return m_type; }
    const QByteArray &blob() const { return m_blob; }
    // "SHA256:" and the unpadded base64 of the blob's SHA-256, as OpenSSH shows fingerprints.
    QString fingerprint() const;
    // The type and the fingerprint ("ssh-ed25519 SHA256:...").
    QString description() const;
    // "TYPE BASE64", as a key line holds it.
    QByteArray text() const;

    friend bool operator==(const SSHPublicKeyBlob &, const SSHPublicKeyBlob &) = default;

private:
    SSHPublicKeyBlob(QByteArray type, QByteArray blob) : m_type(std::move(type)), m_blob(std::move(blob)) {}

    QByteArray m_type;
    QByteArray m_blob;
};

} // namespace pelidor
