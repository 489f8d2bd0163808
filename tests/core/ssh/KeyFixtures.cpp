#include "KeyFixtures.h"

#include "SSHTestTools.h"

#include <QTemporaryDir>

namespace sshtest {

namespace {

KeyFixtures generate(const QString &dir)
{
    KeyFixtures k;
    k.directory = dir;
    k.passphrase = QStringLiteral("correct h\u00f6rse \u2014 battery");
    const auto path = [&](const char *name) { return dir + u'/' + QLatin1String(name); };
    const QString keygen = QStringLiteral("ssh-keygen");
    const QString openssl = QStringLiteral("openssl");

    const auto sshKey = [&](QString &field, const char *name, QStringList type, const QString &pass) {
        field = path(name);
        runTool(keygen, QStringList{QStringLiteral("-q"), QStringLiteral("-N"), pass,
                                    QStringLiteral("-C"), QStringLiteral("fixture-") + QLatin1String(name),
                                    QStringLiteral("-f"), field}
                            + type);
    };
    const QStringList ed25519{QStringLiteral("-t"), QStringLiteral("ed25519")};
    const QStringList rsa{QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"), QStringLiteral("2048")};
    const QStringList ecdsa{QStringLiteral("-t"), QStringLiteral("ecdsa"), QStringLiteral("-b"), QStringLiteral("256")};
    sshKey(k.ed25519, "ed25519", ed25519, QString());
    sshKey(k.ed25519Encrypted, "ed25519-encrypted", ed25519, k.passphrase);
    sshKey(k.rsa, "rsa", rsa, QString());
    sshKey(k.rsaEncrypted, "rsa-encrypted", rsa, k.passphrase);
    sshKey(k.ecdsaOpenSSH, "ecdsa-openssh", ecdsa, QString());
    sshKey(k.ecdsaOpenSSHEncrypted, "ecdsa-openssh-encrypted", ecdsa, k.passphrase);

    const auto sec1 = [&](QString &field, const char *name, const char *curve, bool explicitParameters) {
        field = path(name);
        QStringList arguments{QStringLiteral("ecparam"), QStringLiteral("-name"), QLatin1String(curve),
                              QStringLiteral("-genkey"), QStringLiteral("-noout"), QStringLiteral("-out"), field};
        if (explicitParameters)
            arguments << QStringLiteral("-param_enc") << QStringLiteral("explicit");
        runTool(openssl, arguments);
    };
    sec1(k.sec1P256, "sec1-p256.pem", "prime256v1", false);
    sec1(k.sec1P384, "sec1-p384.pem", "secp384r1", false);
    sec1(k.sec1P521, "sec1-p521.pem", "secp521r1", false);
    sec1(k.sec1ExplicitP521, "sec1-explicit-p521.pem", "secp521r1", true);
    k.sec1Encrypted = path("sec1-encrypted.pem");
    runTool(openssl, {QStringLiteral("ec"), QStringLiteral("-in"), k.sec1P256, QStringLiteral("-aes128"),
                      QStringLiteral("-passout"), QStringLiteral("pass:secret"), QStringLiteral("-out"),
                      k.sec1Encrypted});

    const auto pkcs8 = [&](QString &field, const char *name, QStringList options) {
        field = path(name);
        runTool(openssl, QStringList{QStringLiteral("genpkey"), QStringLiteral("-out"), field} + options);
    };
    const auto curve = [](const char *name) {
        return QStringList{QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:") + QLatin1String(name)};
    };
    pkcs8(k.pkcs8P256, "pkcs8-p256.pem", curve("P-256"));
    pkcs8(k.pkcs8P384, "pkcs8-p384.pem", curve("P-384"));
    pkcs8(k.pkcs8P521, "pkcs8-p521.pem", curve("P-521"));
    pkcs8(k.pkcs8Rsa, "pkcs8-rsa.pem",
          {QStringLiteral("-algorithm"), QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
           QStringLiteral("rsa_keygen_bits:2048")});
    pkcs8(k.pkcs8Ed25519, "pkcs8-ed25519.pem", {QStringLiteral("-algorithm"), QStringLiteral("ED25519")});
    pkcs8(k.pkcs8Encrypted, "pkcs8-encrypted.pem",
          curve("P-256") + QStringList{QStringLiteral("-aes-256-cbc"), QStringLiteral("-pass"),
                                       QStringLiteral("pass:secret")});

    k.pkcs1Rsa = path("pkcs1-rsa.pem");
    runTool(openssl, {QStringLiteral("genrsa"), QStringLiteral("-traditional"), QStringLiteral("-out"),
                      k.pkcs1Rsa, QStringLiteral("2048")});
    return k;
}

} // namespace

const KeyFixtures &keyFixtures()
{
    static QTemporaryDir dir;
    static const KeyFixtures fixtures = generate(dir.path());
    return fixtures;
}

} // namespace sshtest
