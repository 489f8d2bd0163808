#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace sshtest {

// Private-key files of every kind that the loader meets, each made by ssh-keygen or openssl in a
// temporary directory the first time a test asks for it (RSA keys take a while to generate).
class KeyFixtures
{
public:
    // The passphrase of every encrypted fixture; not ASCII, so its UTF-8 bytes matter.
    static QString passphrase();

    QString ed25519() const;
    QString ed25519Encrypted() const;
    QString rsa() const;
    QString rsaEncrypted() const;
    QString ecdsaOpenSSH() const;
    QString ecdsaOpenSSHEncrypted() const;
    QString sec1P256() const;
    QString sec1P384() const;
    QString sec1P521() const;
    QString sec1ExplicitP521() const;
    QString sec1Encrypted() const;
    QString pkcs8P256() const;
    QString pkcs8P384() const;
    QString pkcs8P521() const;
    QString pkcs8Rsa() const;
    QString pkcs8Ed25519() const;
    QString pkcs8Encrypted() const;
    QString pkcs1Rsa() const;

private:
    QString made(const QString &name, const QString &program, const QStringList &arguments) const;
    QString sshKey(const char *name, const QStringList &type, const QString &passphrase) const;

    QTemporaryDir m_dir;
    mutable QMap<QString, QString> m_made;
};

const KeyFixtures &keyFixtures();

} // namespace sshtest
