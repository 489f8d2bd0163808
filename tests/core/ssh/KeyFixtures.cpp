/*
 * Creates private-key files by running ssh-keygen or openssl and hands out their paths. Each
 * fixture method pairs a file name with an argument list and ends in made(), which runs the tool
 * on the first request and afterwards returns the remembered path. Argument lists carry a
 * placeholder for the output file, because the temporary directory is known only to the instance.
 * Tests that go through keyFixtures() share one instance and so the same files, which they must
 * leave unchanged.
 */
#include "KeyFixtures.h"

#include "SSHTestTools.h"

namespace sshtest {

namespace {

const QString keygen = QStringLiteral("ssh-keygen");
const QString openssl = QStringLiteral("openssl");
// Placeholder in an argument list for the fixture's own path.
const QString out = QStringLiteral("%OUT%");

const QStringList ed25519Type{QStringLiteral("-t"), QStringLiteral("ed25519")};
const QStringList rsaType{QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"), QStringLiteral("2048")};
const QStringList ecdsaType{QStringLiteral("-t"), QStringLiteral("ecdsa"), QStringLiteral("-b"), QStringLiteral("256")};

// With -noout, openssl leaves out the separate parameters block, so the file holds just the key.
QStringList sec1(const char *curve)
{
    return {QStringLiteral("ecparam"),
            QStringLiteral("-name"),
            QLatin1String(curve),
            QStringLiteral("-genkey"),
            QStringLiteral("-noout"),
            QStringLiteral("-out"),
            out};
}

QStringList pkcs8(const QStringList &options)
{
    return QStringList{QStringLiteral("genpkey"), QStringLiteral("-out"), out} + options;
}

// openssl wants -algorithm ahead of the -pkeyopt that configures it, so keep this order.
QStringList ecCurve(const char *name)
{
    return {QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:") + QLatin1String(name)};
}

} // namespace

QString KeyFixtures::passphrase()
{
    // 23 characters but 26 bytes in UTF-8: the o with diaeresis takes two bytes and the dash
    // three.
    return QStringLiteral("correct h\u00f6rse \u2014 battery");
}

// The name is both the file name and the cache key, so two fixtures must not share one. The map
// has no lock; call this from one thread at a time.
QString KeyFixtures::made(const QString &name, const QString &program, const QStringList &arguments) const
{
    const auto found = m_made.constFind(name);
    if (found != m_made.constEnd())
        return found.value();
    const QString path = m_dir.path() + u'/' + name;
    QStringList resolved = arguments;
    resolved.replaceInStrings(out, path);
    runTool(program, resolved);
    // Recorded after the tool has run, so an exception from runTool() leaves no path to a file
    // that was never made.
    m_made.insert(name, path);
    return path;
}

// An empty passphrase still goes out as -N "", which keeps ssh-keygen from prompting and leaves
// the key unencrypted. The key's comment becomes "fixture-" plus the name, as in "fixture-rsa",
// and the agent test compares against it.
QString KeyFixtures::sshKey(const char *name, const QStringList &type, const QString &passphrase) const
{
    return made(QLatin1String(name), keygen,
                QStringList{QStringLiteral("-q"), QStringLiteral("-N"), passphrase, QStringLiteral("-C"),
                            QStringLiteral("fixture-") + QLatin1String(name), QStringLiteral("-f"), out}
                    + type);
}

QString KeyFixtures::ed25519() const
{
    return sshKey("ed25519", ed25519Type, QString());
}
QString KeyFixtures::ed25519Encrypted() const
{
    return sshKey("ed25519-encrypted", ed25519Type, passphrase());
}
QString KeyFixtures::rsa() const
{
    return sshKey("rsa", rsaType, QString());
}
QString KeyFixtures::rsaEncrypted() const
{
    return sshKey("rsa-encrypted", rsaType, passphrase());
}
QString KeyFixtures::ecdsaOpenSSH() const
{
    return sshKey("ecdsa-openssh", ecdsaType, QString());
}
QString KeyFixtures::ecdsaOpenSSHEncrypted() const
{
    return sshKey("ecdsa-openssh-encrypted", ecdsaType, passphrase());
}

QString KeyFixtures::sec1P256() const
{
    return made(QStringLiteral("sec1-p256.pem"), openssl, sec1("prime256v1"));
}
QString KeyFixtures::sec1P384() const
{
    return made(QStringLiteral("sec1-p384.pem"), openssl, sec1("secp384r1"));
}
QString KeyFixtures::sec1P521() const
{
    return made(QStringLiteral("sec1-p521.pem"), openssl, sec1("secp521r1"));
}
// Writes the curve's parameters out in full instead of naming the curve.
QString KeyFixtures::sec1ExplicitP521() const
{
    return made(QStringLiteral("sec1-explicit-p521.pem"), openssl,
                sec1("secp521r1") + QStringList{QStringLiteral("-param_enc"), QStringLiteral("explicit")});
}
// Re-encrypts the plain P-256 key. sec1P256() is evaluated while the arguments are built, so its
// file exists before this command starts. The password is the one in -passout, not passphrase().
QString KeyFixtures::sec1Encrypted() const
{
    return made(QStringLiteral("sec1-encrypted.pem"), openssl,
                {QStringLiteral("ec"), QStringLiteral("-in"), sec1P256(), QStringLiteral("-aes128"),
                 QStringLiteral("-passout"), QStringLiteral("pass:secret"), QStringLiteral("-out"), out});
}

QString KeyFixtures::pkcs8P256() const
{
    return made(QStringLiteral("pkcs8-p256.pem"), openssl, pkcs8(ecCurve("P-256")));
}
QString KeyFixtures::pkcs8P384() const
{
    return made(QStringLiteral("pkcs8-p384.pem"), openssl, pkcs8(ecCurve("P-384")));
}
QString KeyFixtures::pkcs8P521() const
{
    return made(QStringLiteral("pkcs8-p521.pem"), openssl, pkcs8(ecCurve("P-521")));
}
QString KeyFixtures::pkcs8Rsa() const
{
    return made(QStringLiteral("pkcs8-rsa.pem"), openssl,
                pkcs8({QStringLiteral("-algorithm"), QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("rsa_keygen_bits:2048")}));
}
QString KeyFixtures::pkcs8Ed25519() const
{
    return made(QStringLiteral("pkcs8-ed25519.pem"), openssl,
                pkcs8({QStringLiteral("-algorithm"), QStringLiteral("ED25519")}));
}
QString KeyFixtures::pkcs8Encrypted() const
{
    return made(QStringLiteral("pkcs8-encrypted.pem"), openssl,
                pkcs8(ecCurve("P-256")
                      + QStringList{QStringLiteral("-aes-256-cbc"), QStringLiteral("-pass"),
                                    QStringLiteral("pass:secret")}));
}
// -traditional selects the PKCS#1 form where openssl would otherwise write PKCS#8. The bit count
// is a positional argument and stays last.
QString KeyFixtures::pkcs1Rsa() const
{
    return made(QStringLiteral("pkcs1-rsa.pem"), openssl,
                {QStringLiteral("genrsa"), QStringLiteral("-traditional"), QStringLiteral("-out"), out,
                 QStringLiteral("2048")});
}

const KeyFixtures &keyFixtures()
{
    // Built on the first call and destroyed at process exit, when the temporary directory is
    // removed with its keys.
    static const KeyFixtures fixtures;
    return fixtures;
}

} // namespace sshtest
