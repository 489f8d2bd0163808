#include "KeyFixtures.h"
#include "SSHTestTools.h"

#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/MinimalDERReader.h"
#include "core/ssh/SSHKeyFileError.h"
#include "core/ssh/SSHPrivateKeyLoader.h"
#include "core/ssh/SSHWire.h"

#include <libssh/libssh.h>

#include <gtest/gtest.h>

using namespace pelidor;
using sshtest::keyFixtures;
using sshtest::readText;
using sshtest::sshString;
using Kind = SSHPrivateKeyLoader::LoadedKey::Kind;

namespace {

std::optional<SSHKeyFileError> loadError(const QString &contents, const QString &path,
                                         const std::optional<QString> &passphrase)
{
    try {
        SSHPrivateKeyLoader::load(contents, path, passphrase);
    } catch (const SSHKeyFileError &error) {
        return error;
    }
    return std::nullopt;
}

QString errorText(const std::optional<SSHKeyFileError> &error)
{
    return error ? error->errorDescription() : QStringLiteral("<loaded>");
}

// An OpenSSH private-key text around a container whose fields the caller chooses.
QString openSSHText(const QByteArray &cipher, const QByteArray &publicKey, quint32 keyCount = 1,
                    const QByteArray &privateSection = QByteArray(16, 'x'))
{
    QByteArray container("openssh-key-v1", 15);
    SSHWire::appendString(cipher, container);
    SSHWire::appendString(cipher == "none" ? QByteArray("none") : QByteArray("bcrypt"), container);
    SSHWire::appendString(QByteArray(), container);
    SSHWire::appendUInt32(keyCount, container);
    SSHWire::appendString(publicKey, container);
    SSHWire::appendString(privateSection, container);
    QString text = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    const QByteArray base64 = container.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 70)
        text += QString::fromLatin1(base64.mid(i, 70)) + u'\n';
    return text + QStringLiteral("-----END OPENSSH PRIVATE KEY-----\n");
}

} // namespace

TEST(SSHPrivateKeyLoaderTest, AcceptedKindsLoadWithTheirPublicKeyAndSign)
{
    const auto &k = keyFixtures();
    struct Case {
        QString path;
        std::optional<QString> passphrase;
        Kind kind;
        const char *type;
    };
    const Case cases[] = {
        {k.ed25519(), std::nullopt, Kind::Ed25519, "ed25519"},
        {k.ed25519Encrypted(), k.passphrase(), Kind::Ed25519, "ed25519"},
        // A passphrase given for a key that has none is simply not needed.
        {k.ed25519(), QStringLiteral("unused"), Kind::Ed25519, "ed25519"},
        {k.rsa(), std::nullopt, Kind::Rsa, "rsa"},
        {k.rsaEncrypted(), k.passphrase(), Kind::Rsa, "rsa"},
        {k.sec1P256(), std::nullopt, Kind::P256, "ecdsa-p256"},
        {k.sec1P384(), std::nullopt, Kind::P384, "ecdsa-p384"},
        {k.sec1P521(), std::nullopt, Kind::P521, "ecdsa-p521"},
        {k.sec1ExplicitP521(), std::nullopt, Kind::P521, "ecdsa-p521"},
        {k.pkcs8P256(), std::nullopt, Kind::P256, "ecdsa-p256"},
        {k.pkcs8P384(), QStringLiteral("ignored for PEM"), Kind::P384, "ecdsa-p384"},
        {k.pkcs8P521(), std::nullopt, Kind::P521, "ecdsa-p521"},
    };
    const QByteArray data("session id and user-auth request");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto key = SSHPrivateKeyLoader::load(readText(c.path), c.path, c.passphrase);
        EXPECT_EQ(key.kind(), c.kind);
        EXPECT_EQ(key.typeDescription(), QLatin1String(c.type));

        const SSHClientKey clientKey = SSHPrivateKeyLoader::sshClientKey(key);
        const bool encrypted = c.passphrase && c.path.contains(QStringLiteral("encrypted"));
        EXPECT_EQ(clientKey.publicKeyBlob(),
                  sshtest::publicBlobOfKeyFile(c.path, encrypted ? *c.passphrase : QString()));

        if (const auto custom = clientKey.customKey()) {
            const QByteArray signature = custom->signatureBlob(data, 0);
            EXPECT_TRUE(sshtest::verifySSHSignature(clientKey.publicKeyBlob(), signature, data));
            EXPECT_FALSE(sshtest::verifySSHSignature(clientKey.publicKeyBlob(), signature, data + "!"));
        } else {
            // libssh keeps RSA keys and signs with them itself; the login tests cover that.
            ASSERT_NE(clientKey.libraryKey(), nullptr);
            EXPECT_EQ(ssh_key_type(clientKey.libraryKey()->handle()), SSH_KEYTYPE_RSA);
        }
    }
}

TEST(SSHPrivateKeyLoaderTest, RefusedKindsExplainThemselves)
{
    const auto &k = keyFixtures();
    const QString p = QStringLiteral("/home/u/.ssh/key");
    const QString pem = QStringLiteral("the PEM key at /home/u/.ssh/key is not a readable ECDSA key");
    const QString ecdsa = QStringLiteral("OpenSSH-format ECDSA key at /home/u/.ssh/key is not supported; convert with: "
                                         "ssh-keygen -p -m PEM -f /home/u/.ssh/key \u2014 or use an ed25519 key");
    const QString needsPassphrase = QStringLiteral(
        "the key at /home/u/.ssh/key is encrypted \u2014 a passphrase is required");
    const QString badPassphrase = QStringLiteral("cannot decrypt the key at /home/u/.ssh/key "
                                                 "\u2014 wrong passphrase, or the file is corrupt");
    const QString unrecognized = QStringLiteral("unrecognized private key format at /home/u/.ssh/key");
    const QByteArray unknownType = sshString("ssh-dss") + sshString("params");
    struct Case {
        const char *name;
        QString contents;
        std::optional<QString> passphrase;
        QString message;
    };
    const Case cases[] = {
        {"legacy PEM RSA", readText(k.pkcs1Rsa()), std::nullopt,
         QStringLiteral("legacy PEM RSA key at /home/u/.ssh/key; convert to OpenSSH format with: "
                        "ssh-keygen -p -f /home/u/.ssh/key")},
        {"PKCS#8 RSA", readText(k.pkcs8Rsa()), std::nullopt, pem},
        {"PKCS#8 Ed25519", readText(k.pkcs8Ed25519()), std::nullopt, pem},
        {"encrypted SEC1", readText(k.sec1Encrypted()), QStringLiteral("secret"), pem},
        {"encrypted PKCS#8", readText(k.pkcs8Encrypted()), QStringLiteral("secret"), unrecognized},
        {"OpenSSH ECDSA", readText(k.ecdsaOpenSSH()), std::nullopt, ecdsa},
        {"encrypted OpenSSH ECDSA with its passphrase", readText(k.ecdsaOpenSSHEncrypted()), k.passphrase(), ecdsa},
        {"encrypted OpenSSH ECDSA without a passphrase", readText(k.ecdsaOpenSSHEncrypted()), std::nullopt,
         needsPassphrase},
        {"encrypted Ed25519 without a passphrase", readText(k.ed25519Encrypted()), std::nullopt, needsPassphrase},
        {"encrypted Ed25519, wrong passphrase", readText(k.ed25519Encrypted()), QStringLiteral("wrong"), badPassphrase},
        {"encrypted RSA, empty passphrase", readText(k.rsaEncrypted()), QString(), badPassphrase},
        // The passphrase cut at a NUL must not unlock the key.
        {"encrypted Ed25519, passphrase with a NUL after the right one", readText(k.ed25519Encrypted()),
         k.passphrase() + QChar(u'\0') + QStringLiteral("more"), badPassphrase},
        {"public key file", readText(k.ed25519() + QStringLiteral(".pub")), std::nullopt, unrecognized},
        {"text before the armour", QStringLiteral("Key:\n") + readText(k.ed25519()), std::nullopt, unrecognized},
        {"empty file", QString(), std::nullopt, unrecognized},
        {"unknown OpenSSH key type", openSSHText("none", unknownType), std::nullopt,
         QStringLiteral("cannot determine the key type of /home/u/.ssh/key")},
        {"OpenSSH armour around junk", QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n!!\n"), std::nullopt,
         QStringLiteral("cannot determine the key type of /home/u/.ssh/key")},
        {"OpenSSH Ed25519 with a broken private part",
         openSSHText("none", sshString("ssh-ed25519") + sshString(QByteArray(32, 'p'))), std::nullopt,
         QStringLiteral("cannot parse the key at /home/u/.ssh/key")},
        {"OpenSSH Ed25519 with two keys",
         openSSHText("none", sshString("ssh-ed25519") + sshString(QByteArray(32, 'p')), 2), std::nullopt,
         QStringLiteral("cannot parse the key at /home/u/.ssh/key")},
        {"PEM armour around junk", QStringLiteral("-----BEGIN EC PRIVATE KEY-----\nMAA=\n-----END EC PRIVATE KEY-----"),
         std::nullopt, pem},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorText(loadError(c.contents, p, c.passphrase)), c.message) << c.name;
}

TEST(SSHPrivateKeyLoaderTest, InputsFoundByFuzzing)
{
    // An encrypted Ed25519 key whose encrypted part is cut and padded; libssh's importer fails
    // on it (and loses a few bytes doing so, which is its own affair).
    const QString truncatedEncrypted = QStringLiteral(
        "-----BEGIN OPENSSH PRIVATE KEY-----\n"
        "b3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0AAAAGAAAABD9rPpTEH\n"
        "FWieWX74WdStp8AAAAAQAAAAEAAAAzAAAAC3NzaC1lZDI1NTE5AAAAINvFe3esMrTVX717\n"
        "t50gJEFMC8e3tV9db7ckoW3GHLrIAAAAkIkK0OEHcyUgBZx12NPgDQyM58zwS1daaaaaaaaaaaaaaaaC953XML\n"
        "nEIZAM/Wr6Z+C5ljWWPwL8iOpsCnUg4tRLdEq0vCYr0GwX9tebpjc3ytBTFUxq6SkfpB/t\n"
        "BiGmb/IaCtoTfA7wtSU1T+JdjfYGM6rABMH0RiI+CC+dACnWM/6evHKfxP8QbFo7eh/wpi\n"
        "RA3iGPQDjFkYHufQ==\n"
        "-----END OPENSSH PRIVATE KEY-----\n");
    EXPECT_EQ(loadError(truncatedEncrypted, QStringLiteral("/k"), QStringLiteral("pass")),
              SSHKeyFileError::badPassphraseOrCorrupt(QStringLiteral("/k")));
}

TEST(SSHPrivateKeyLoaderTest, ErrorsCarryTheirKindAndPath)
{
    const auto &k = keyFixtures();
    EXPECT_EQ(loadError(readText(k.ed25519Encrypted()), QStringLiteral("~/k"), std::nullopt),
              SSHKeyFileError::needsPassphrase(QStringLiteral("~/k")));
    EXPECT_EQ(loadError(readText(k.ed25519Encrypted()), QStringLiteral("~/k"), QStringLiteral("no")),
              SSHKeyFileError::badPassphraseOrCorrupt(QStringLiteral("~/k")));
    EXPECT_EQ(loadError(QStringLiteral("x"), QStringLiteral("~/k"), std::nullopt),
              SSHKeyFileError::unsupported(QStringLiteral("unrecognized private key format at ~/k")));
    EXPECT_STREQ(SSHKeyFileError::needsPassphrase(QStringLiteral("/k")).what(),
                 "the key at /k is encrypted \u2014 a passphrase is required");
}

TEST(SSHPrivateKeyLoaderTest, SEC1KeyOnACurveOpenSSLCannotNameFallsBackToItsScalar)
{
    // The P-384 fixture with its curve's object identifier made unknown: only the scalar is left
    // to go by, and its 48 bytes pick P-384 again, so the public key stays the same.
    const auto &k = keyFixtures();
    QByteArray der = *decodeArmouredBody(readText(k.sec1P384()));
    const QByteArray secp384r1 = QByteArray::fromHex("06052b81040022");
    const qsizetype at = der.indexOf(secp384r1);
    ASSERT_GE(at, 0);
    der[at + secp384r1.size() - 1] = char(0x7f);
    QString text = QStringLiteral("-----BEGIN EC PRIVATE KEY-----\n") + QString::fromLatin1(der.toBase64())
                   + QStringLiteral("\n-----END EC PRIVATE KEY-----\n");

    const auto key = SSHPrivateKeyLoader::load(text, k.sec1P384(), std::nullopt);
    EXPECT_EQ(key.kind(), Kind::P384);
    EXPECT_EQ(SSHPrivateKeyLoader::sshClientKey(key).publicKeyBlob(), sshtest::publicBlobOfKeyFile(k.sec1P384()));

    // Under the PKCS#8 label the fallback is not tried.
    text.replace(QStringLiteral("EC PRIVATE KEY"), QStringLiteral("PRIVATE KEY"));
    EXPECT_EQ(errorText(loadError(text, QStringLiteral("/k"), std::nullopt)),
              QStringLiteral("the PEM key at /k is not a readable ECDSA key"));
}

TEST(SSHPrivateKeyLoaderTest, BlankSurroundingsAreIgnored)
{
    const auto &k = keyFixtures();
    const QString padded = QStringLiteral("\n \r\n\t") + readText(k.ed25519()) + QStringLiteral("\n\n  \n");
    EXPECT_EQ(SSHPrivateKeyLoader::load(padded, k.ed25519(), std::nullopt).kind(), Kind::Ed25519);
    QString crlf = readText(k.sec1P384());
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    EXPECT_EQ(SSHPrivateKeyLoader::load(crlf, k.sec1P384(), std::nullopt).kind(), Kind::P384);
}

TEST(SSHPrivateKeyLoaderTest, EncryptionIsReadFromTheCipherName)
{
    const auto &k = keyFixtures();
    const QByteArray ed = sshString("ssh-ed25519") + sshString(QByteArray(32, 'p'));
    EXPECT_FALSE(SSHPrivateKeyLoader::isEncryptedOpenSSHKey(readText(k.ed25519())));
    EXPECT_TRUE(SSHPrivateKeyLoader::isEncryptedOpenSSHKey(readText(k.ed25519Encrypted())));
    EXPECT_TRUE(SSHPrivateKeyLoader::isEncryptedOpenSSHKey(openSSHText("aes256-ctr", ed)));
    EXPECT_TRUE(SSHPrivateKeyLoader::isEncryptedOpenSSHKey(openSSHText("\xff\xfe", ed)));
    EXPECT_FALSE(SSHPrivateKeyLoader::isEncryptedOpenSSHKey(openSSHText("none", ed)));
    // Too short, wrong magic, cipher string cut off, not base64 at all.
    EXPECT_FALSE(SSHPrivateKeyLoader::isEncryptedOpenSSHKey(
        QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n")));
    EXPECT_FALSE(SSHPrivateKeyLoader::isEncryptedOpenSSHKey(
        QString::fromLatin1(QByteArray("openssh-key-v2\0\0\0\0\4none", 23).toBase64())));
    EXPECT_FALSE(SSHPrivateKeyLoader::isEncryptedOpenSSHKey(
        QString::fromLatin1(QByteArray("openssh-key-v1\0\0\0\0\x09none", 23).toBase64())));
    EXPECT_FALSE(SSHPrivateKeyLoader::isEncryptedOpenSSHKey(QStringLiteral("abc")));
}

TEST(SSHPrivateKeyLoaderTest, ArmouredBodySkipsForeignCharactersButNeedsWholeGroups)
{
    EXPECT_EQ(decodeArmouredBody(QStringLiteral("-----BEGIN X-----\nYW\u2028Jj\n-----END X-----")), QByteArray("abc"));
    EXPECT_EQ(decodeArmouredBody(QStringLiteral("YW Jj ! ZA==")), QByteArray("abcd"));
    EXPECT_EQ(decodeArmouredBody(QStringLiteral("YWJjZA")), std::nullopt);
    EXPECT_EQ(decodeArmouredBody(QStringLiteral("YW==Jj")), std::nullopt);
}

TEST(MinimalDERReaderTest, ReadsHeadersWithinTheBuffer)
{
    MinimalDERReader reader(QByteArray::fromHex("3003020100"));
    EXPECT_EQ(reader.readTag(), 0x30);
    EXPECT_EQ(reader.offset, 2);
    EXPECT_EQ(reader.pendingValueLength, 3);
    EXPECT_EQ(reader.readTag(), 0x02);
    EXPECT_EQ(reader.pendingValueLength, 1);

    MinimalDERReader longForm(QByteArray::fromHex("04820102") + QByteArray(258, 'v'));
    EXPECT_EQ(longForm.readTag(), 0x04);
    EXPECT_EQ(longForm.offset, 4);
    EXPECT_EQ(longForm.pendingValueLength, 0x0102);

    for (const char *hex : {"", "30", "3080", "30850000000001", "0405000000", "3084ffffffff00", "3082ff"}) {
        MinimalDERReader bad(QByteArray::fromHex(hex));
        EXPECT_THROW(bad.readTag(), MinimalDERReader::DERError) << hex;
    }
}
