/*
 * Gives the SSH tests wire encoding, file and tool helpers, an independent signature check and a
 * private ssh-agent. Key blobs come from ssh-keygen by way of runTool(), and verifySSHSignature()
 * takes such blobs apart, rebuilds the public key in OpenSSL and ends in digestVerify().
 * PrivateSSHAgent owns the agent process and hands its socket to ssh-add through the environment.
 * File and tool failures are recorded as test failures and not thrown, so callers carry on with
 * empty results.
 */
#include "SSHTestTools.h"

#include "core/ssh/SSHWire.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using pelidor::SSHWire::readString;

namespace sshtest {

namespace {

// Whether something listens on the AF_UNIX socket at `path`. The file appears when ssh-agent
// binds it, a moment before it listens: a connection made in between is refused.
bool acceptsConnections(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte must remain for the terminating NUL, which the zeroed struct supplies. With Linux's
    // 108-byte sun_path, a 107-byte name fits and a 108-byte one is refused.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

} // namespace

// The bytes get a four-byte big-endian length in front: "abc" becomes 00 00 00 03 61 62 63.
QByteArray sshString(const QByteArray &bytes)
{
    QByteArray out;
    pelidor::SSHWire::appendString(bytes, out);
    return out;
}

QByteArray sshUInt32(quint32 value)
{
    QByteArray out;
    pelidor::SSHWire::appendUInt32(value, out);
    return out;
}

QByteArray runTool(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // A tool that reads standard input gets end of file at once instead of waiting for someone to
    // type.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // waitForFinished() also returns false when the program could not start or ran past two
    // minutes. The exit code only means something after a normal exit, so that is tested first.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString()
                      << " failed: " << process.readAllStandardError().toStdString()
                      << process.errorString().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    // OpenSSH tools refuse private keys that others can read, so files are left accessible to the
    // owner only.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QByteArray blobOfPublicKeyLine(const QByteArray &line)
{
    const QList<QByteArray> fields = line.trimmed().split(' ');
    // The blob is the second field; a comment containing spaces only adds fields after it. A line
    // with fewer than two fields, such as the empty output of a failed runTool(), gives an empty
    // blob.
    return fields.size() >= 2 ? QByteArray::fromBase64(fields.at(1)) : QByteArray();
}

QByteArray publicBlobOfKeyFile(const QString &path, const QString &passphrase)
{
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-f"), path};
    if (!passphrase.isEmpty())
        arguments << QStringLiteral("-P") << passphrase;
    return blobOfPublicKeyLine(runTool(QStringLiteral("ssh-keygen"), arguments));
}

namespace {

// One deleter for all the OpenSSL types used here: the pointer type selects the matching free
// function, and unique_ptr skips the call for null.
struct Freer {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
    void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
    void operator()(ECDSA_SIG *p) const { ECDSA_SIG_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

// Reads the bytes as an unsigned big-endian number, so the zero byte that an mpint puts before a
// high bit does no harm: 00 80 gives 128. The caller owns the result.
BIGNUM *number(const QByteArray &mpint)
{
    return BN_bin2bn(reinterpret_cast<const uchar *>(mpint.constData()), int(mpint.size()), nullptr);
}

// Builds a public-only key, or returns null if a step fails. The builder stays with the caller,
// and whatever was pushed into it must still be alive here, because the parameters are only put
// together in this call.
Owned<EVP_PKEY> keyFromParams(const char *type, OSSL_PARAM_BLD *builder)
{
    const Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder));
    const Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return Owned<EVP_PKEY>(key);
}

// `digest` is null for Ed25519, which does its own hashing. OpenSSL returns 0 or a negative value
// when verification fails, hence the comparison with 1.
bool digestVerify(EVP_PKEY *key, const EVP_MD *digest, const QByteArray &signature, const QByteArray &data)
{
    const Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
    return context && EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) == 1
           && EVP_DigestVerify(context.get(), reinterpret_cast<const uchar *>(signature.constData()),
                               size_t(signature.size()), reinterpret_cast<const uchar *>(data.constData()),
                               size_t(data.size()))
                  == 1;
}

} // namespace

bool verifySSHSignature(const QByteArray &publicKeyBlob, const QByteArray &signatureBlob, const QByteArray &data)
{
    try {
        // The two blobs have separate read positions. After the key type is read, keyPosition
        // stands at the first key field, where the branches below continue.
        qsizetype keyPosition = 0;
        const QByteArray keyType = readString(publicKeyBlob, keyPosition);
        qsizetype signaturePosition = 0;
        const QByteArray signatureType = readString(signatureBlob, signaturePosition);
        const QByteArray signature = readString(signatureBlob, signaturePosition);

        if (keyType == "ssh-ed25519") {
            const QByteArray raw = readString(publicKeyBlob, keyPosition);
            const Owned<EVP_PKEY> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                                  reinterpret_cast<const uchar *>(raw.constData()),
                                                                  size_t(raw.size())));
            // A raw key of the wrong length gives a null `key`, so the result is false.
            return signatureType == "ssh-ed25519" && key && digestVerify(key.get(), nullptr, signature, data);
        }
        if (keyType.startsWith("ecdsa-sha2-")) {
            const QByteArray curve = readString(publicKeyBlob, keyPosition);
            const QByteArray point = readString(publicKeyBlob, keyPosition);
            // OpenSSL knows the curves by other names, and the digest grows with the curve:
            // "nistp384" becomes secp384r1 with SHA-384.
            const char *group = curve == "nistp256" ? "prime256v1" : curve == "nistp384" ? "secp384r1" : "secp521r1";
            const EVP_MD *digest = curve == "nistp256"   ? EVP_sha256()
                                   : curve == "nistp384" ? EVP_sha384()
                                                         : EVP_sha512();
            const Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
            OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
            OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                             size_t(point.size()));
            const Owned<EVP_PKEY> key = keyFromParams("EC", builder.get());
            // An SSH ECDSA signature is itself two length-prefixed numbers, r and then s, whereas
            // OpenSSL verifies the DER form, so it is converted here.
            qsizetype position = 0;
            const QByteArray r = readString(signature, position);
            const QByteArray s = readString(signature, position);
            const Owned<ECDSA_SIG> ecdsa(ECDSA_SIG_new());
            // ECDSA_SIG_set0 takes ownership of both numbers, so wrapping them in Owned would free
            // them twice.
            ECDSA_SIG_set0(ecdsa.get(), number(r), number(s));
            // A null pointer makes i2d_ECDSA_SIG allocate the buffer. It is copied into the
            // QByteArray before being freed.
            uchar *der = nullptr;
            const int derLength = i2d_ECDSA_SIG(ecdsa.get(), &der);
            const QByteArray derSignature(reinterpret_cast<const char *>(der), derLength);
            OPENSSL_free(der);
            return signatureType == keyType && key && digestVerify(key.get(), digest, derSignature, data);
        }
        if (keyType == "ssh-rsa") {
            // The wire order is e and then n, so these two reads cannot be swapped. Both numbers
            // must outlive keyFromParams(), since the builder keeps references to them.
            const Owned<BIGNUM> e(number(readString(publicKeyBlob, keyPosition)));
            const Owned<BIGNUM> n(number(readString(publicKeyBlob, keyPosition)));
            const Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
            OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
            const Owned<EVP_PKEY> key = keyFromParams("RSA", builder.get());
            // RSA keys have the type "ssh-rsa" whichever hash signed, so the signature's own type
            // picks the digest. An unknown type leaves it null and the check returns false.
            const EVP_MD *digest = signatureType == "rsa-sha2-512"   ? EVP_sha512()
                                   : signatureType == "rsa-sha2-256" ? EVP_sha256()
                                   : signatureType == "ssh-rsa"      ? EVP_sha1()
                                                                     : nullptr;
            return digest && key && digestVerify(key.get(), digest, signature, data);
        }
        return false;
    } catch (const pelidor::SSHWire::WireError &) {
        // A blob that cannot be parsed counts as a signature that does not verify.
        return false;
    }
}

PrivateSSHAgent::PrivateSSHAgent(const QString &socketPath)
    : m_socketPath(socketPath)
    , m_process(std::make_unique<QProcess>())
{
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // With -D the agent stays in the foreground, so the QProcess controls the agent itself and not
    // a parent that has already exited.
    m_process->start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socketPath});
    m_process->waitForStarted(10000);
    const QDeadlineTimer deadline(30000);
    // Polls until the socket accepts, the process is found not to be running, or 30 seconds pass.
    // isRunning() then decides which of these happened.
    while (!deadline.hasExpired() && m_process->state() != QProcess::NotRunning && !acceptsConnections(socketPath)) {
        QThread::msleep(10);
    }
    if (!isRunning())
        ADD_FAILURE() << "ssh-agent did not start: " << m_process->readAllStandardError().toStdString();
}

PrivateSSHAgent::~PrivateSSHAgent()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // An agent that ignores the polite request for five seconds is killed, and the second wait
        // collects the process.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // A killed agent cannot remove its own socket file.
    QFile::remove(m_socketPath);
}

bool PrivateSSHAgent::isRunning() const
{
    // A live process alone is not enough, since the agent may not be listening yet. Each call on a
    // running agent makes a short connection to it.
    return m_process->state() == QProcess::Running && acceptsConnections(m_socketPath);
}

void PrivateSSHAgent::add(const QString &keyPath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the child's environment is changed, so the key goes to this agent and not to one the
    // user may be running.
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), m_socketPath);
    runTool(QStringLiteral("ssh-add"), {QStringLiteral("-q"), keyPath}, environment);
}

} // namespace sshtest
