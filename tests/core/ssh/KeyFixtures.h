#pragma once

#include <QString>

namespace sshtest {

// Private-key files of every kind that the loader meets, made once per test run by ssh-keygen
// and openssl in a temporary directory.
struct KeyFixtures
{
    QString directory;
    // The passphrase of every encrypted fixture; not ASCII, so its UTF-8 bytes matter.
    QString passphrase;

    QString ed25519;
    QString ed25519Encrypted;
    QString rsa;
    QString rsaEncrypted;
    QString ecdsaOpenSSH;
    QString ecdsaOpenSSHEncrypted;
    QString sec1P256;
    QString sec1P384;
    QString sec1P521;
    QString sec1ExplicitP521;
    QString sec1Encrypted;
    QString pkcs8P256;
    QString pkcs8P384;
    QString pkcs8P521;
    QString pkcs8Rsa;
    QString pkcs8Ed25519;
    QString pkcs8Encrypted;
    QString pkcs1Rsa;
};

// Generated on first use; the directory lives until the process ends.
const KeyFixtures &keyFixtures();

} // namespace sshtest
