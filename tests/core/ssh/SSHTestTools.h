#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <ostream>

// Readable failure output for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace sshtest {

// SSH wire pieces for building test input.
QByteArray sshString(const QByteArray &bytes);
QByteArray sshUInt32(quint32 value);

// The error of type E that `f` throws, or none when it returns normally.
template <typename E, typename F>
std::optional<E> errorOf(F &&f)
{
    try {
        f();
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

// Runs a tool (ssh-keygen, ssh-add, openssl) to completion; returns its standard output, or
// fails the current test (and returns empty) when it cannot run or exits non-zero.
QByteArray runTool(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

QString readText(const QString &path);
void writeText(const QString &path, const QByteArray &text);

// The base64-decoded blob of an OpenSSH public-key line ("ssh-ed25519 AAAA... comment").
QByteArray blobOfPublicKeyLine(const QByteArray &line);
// What ssh-keygen derives as the public key of a private-key file.
QByteArray publicBlobOfKeyFile(const QString &path, const QString &passphrase = {});

// Verifies an SSH signature blob over `data` against an SSH public-key blob with OpenSSL alone
// (Ed25519, ECDSA P-256/384/521, RSA with ssh-rsa or rsa-sha2-256/512).
bool verifySSHSignature(const QByteArray &publicKeyBlob, const QByteArray &signatureBlob, const QByteArray &data);

// A private ssh-agent (ssh-agent -D -a PATH) that lives as long as this object.
class PrivateSSHAgent
{
public:
    explicit PrivateSSHAgent(const QString &socketPath);
    ~PrivateSSHAgent();

    bool isRunning() const;
    const QString &socketPath() const { return m_socketPath; }
    void add(const QString &keyPath);

private:
    QString m_socketPath;
    std::unique_ptr<QProcess> m_process;
};

} // namespace sshtest
