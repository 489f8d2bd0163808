/*
 * Runs SSHSession against a live SSH service, covering key and password logins, host key choice,
 * direct-tcpip channels, descriptor use and isolation from the client configuration. The helpers
 * connect first and authenticate second, and key logins mostly go through logInWith(), which makes
 * a new session per attempt because a session takes one key offer. RecordingKey sits between
 * libssh's agent requests and the real key, so a test can see which flags were asked for and which
 * signature algorithm came back.
 */
#include "KeyFixtures.h"
#include "SSHTestTools.h"

#include "support/LoopbackSockets.h"
#include "support/TestServices.h"

#include "core/models/DBError.h"
#include "core/ssh/AgentBackedKey.h"
#include "core/ssh/SSHAgentClient.h"
#include "core/ssh/SSHChannel.h"
#include "core/ssh/SSHLibraryError.h"
#include "core/ssh/SSHOpenSSLKey.h"
#include "core/ssh/SSHPrivateKeyLoader.h"
#include "core/ssh/SSHSession.h"
#include "core/ssh/SSHWire.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelidor;
using pelidor::test::refusedLoopbackPort;
using AuthResult = SSHSession::AuthResult;

namespace {

// Wraps a key to see what libssh's agent requests asked of it, and optionally to fail them.
class RecordingKey : public SSHCustomPrivateKey
{
public:
    // `inner` must not be null, since it is dereferenced without a check. With `fails` set,
    // signature requests throw but publicKeyBlob() still answers, so the key can be offered as
    // usual.
    explicit RecordingKey(std::shared_ptr<const SSHCustomPrivateKey> inner, bool fails = false)
        : m_inner(std::move(inner))
        , m_fails(fails)
    {}
    QByteArray publicKeyBlob() const override { return m_inner->publicKeyBlob(); }
    // Flags are stored before the failure check, so a failed request still shows up in flags(),
    // while algorithms() grows only after a successful signature. The mutex is not held while the
    // inner key signs.
    QByteArray signatureBlob(QByteArrayView data, quint32 agentFlags) const override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_flags.push_back(agentFlags);
        }
        if (m_fails)
            throw DBError(DBError::Stage::Tunnel, QStringLiteral("ssh-agent read failed or timed out: x"));
        QByteArray blob = m_inner->signatureBlob(data, agentFlags);
        const std::lock_guard lock(m_mutex);
        // An SSH signature blob starts with its algorithm name as a length-prefixed string, so the
        // first string read is the name, "ssh-ed25519" for example.
        qsizetype position = 0;
        m_algorithms.push_back(SSHWire::readString(blob, position));
        return blob;
    }
    // Returns a copy, so the caller can inspect it without holding the lock.
    std::vector<quint32> flags() const
    {
        const std::lock_guard lock(m_mutex);
        return m_flags;
    }
    std::vector<QByteArray> algorithms() const
    {
        const std::lock_guard lock(m_mutex);
        return m_algorithms;
    }

private:
    std::shared_ptr<const SSHCustomPrivateKey> m_inner;
    bool m_fails;
    // Mutable because signatureBlob() is const in the interface yet has to record what it was
    // asked.
    mutable std::mutex m_mutex;
    mutable std::vector<quint32> m_flags;
    mutable std::vector<QByteArray> m_algorithms;
};

SSHClientKey loadKey(const QString &path)
{
    return SSHPrivateKeyLoader::sshClientKey(SSHPrivateKeyLoader::load(sshtest::readText(path), path, std::nullopt));
}

// The returned session is connected but not yet authenticated. A failed connection leaves here as
// an exception from connect().
std::unique_ptr<SSHSession> connected(const test::SSHService &ssh, int port)
{
    auto session = std::make_unique<SSHSession>(ssh.host, port, ssh.user);
    session->connect();
    return session;
}

// The session is a temporary that dies at the end of this statement, so only the result survives.
// Tests that query the session afterwards use connected() instead.
AuthResult logInWith(const test::SSHService &ssh, const SSHClientKey &key)
{
    return connected(ssh, ssh.publicKeyOnlyPort)->authenticateWithKey(key);
}

// QDir::System is needed to list sockets and pipes, whose links under /proc/self/fd name no real
// path. Only the difference between two calls is meaningful, as the listing may count a descriptor
// of its own.
int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace

TEST(SSHSessionTest, KeyFilesLogIn)
{
    PELIDOR_REQUIRE_SSH(ssh);
    // Ed25519 is signed by our own code through the in-process agent, RSA by libssh itself.
    const SSHClientKey ed25519 = loadKey(ssh.ed25519KeyPath);
    ASSERT_NE(ed25519.customKey(), nullptr);
    const auto recording = std::make_shared<RecordingKey>(ed25519.customKey());
    EXPECT_EQ(logInWith(ssh, SSHClientKey::custom(recording)), AuthResult::Success);
    // Comparing the whole vector also proves that exactly one signature was made.
    EXPECT_EQ(recording->algorithms(), std::vector<QByteArray>{"ssh-ed25519"});

    const SSHClientKey rsa = loadKey(ssh.rsaKeyPath);
    ASSERT_NE(rsa.libraryKey(), nullptr);
    EXPECT_EQ(logInWith(ssh, rsa), AuthResult::Success);
}

TEST(SSHSessionTest, RsaKeysOfOurOwnSignWithTheAlgorithmTheAgentRequestAsksFor)
{
    PELIDOR_REQUIRE_SSH(ssh);
    // The service's RSA key as PEM, which OpenSSL reads, so our own code signs with it.
    QTemporaryDir dir;
    // ssh-keygen -p rewrites the file in place, so the conversion works on a copy and leaves the
    // service's key alone.
    const QString copy = dir.path() + QStringLiteral("/id_rsa");
    ASSERT_TRUE(QFile::copy(ssh.rsaKeyPath, copy));
    // The file must be writable for the rewrite, and ssh-keygen refuses private keys that other
    // users can read.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    sshtest::runTool(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-m"), QStringLiteral("PEM"),
                      QStringLiteral("-P"), QString(), QStringLiteral("-N"), QString(), QStringLiteral("-f"), copy});
    const auto pem = SSHOpenSSLKey::fromPEM(sshtest::readText(copy).toUtf8());
    ASSERT_TRUE(pem);
    ASSERT_EQ(pem->algorithm(), SSHOpenSSLKey::Algorithm::Rsa);
    // Only the file format may have changed: the public key has to match what ssh-keygen derives
    // from the original file.
    EXPECT_EQ(pem->publicKeyBlob(), sshtest::publicBlobOfKeyFile(ssh.rsaKeyPath));

    const auto recording = std::make_shared<RecordingKey>(std::make_shared<SSHOpenSSLKey>(*pem));
    EXPECT_EQ(logInWith(ssh, SSHClientKey::custom(recording)), AuthResult::Success);
    // Checked with ASSERT because front() on an empty vector below would be undefined behaviour.
    ASSERT_EQ(recording->flags().size(), 1u);
    const quint32 flags = recording->flags().front();
    // An RSA request with neither flag would mean the old SHA-1 "ssh-rsa" signature. If only
    // rsaSha2_512Flag is set, the test below expects "rsa-sha2-512"; the 256 flag is looked at
    // first.
    EXPECT_NE(flags & (SSHOpenSSLKey::rsaSha2_256Flag | SSHOpenSSLKey::rsaSha2_512Flag), 0u);
    EXPECT_EQ(recording->algorithms().front(),
              (flags & SSHOpenSSLKey::rsaSha2_256Flag) ? QByteArray("rsa-sha2-256") : QByteArray("rsa-sha2-512"));
}

TEST(SSHSessionTest, AgentHeldKeysLogInThroughTheAgent)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const SSHAgentClient agent(ssh.agentSocket);
    const QList<SSHAgentProtocol::Identity> identities = agent.listIdentities();
    ASSERT_EQ(identities.size(), 1);
    const auto key = std::make_shared<AgentBackedKey>(identities[0], agent);
    // The agent's single identity has to be the same key as the Ed25519 file, which ties the login
    // below to a known key.
    EXPECT_EQ(key->publicKeyBlob(), sshtest::publicBlobOfKeyFile(ssh.ed25519KeyPath));
    EXPECT_EQ(logInWith(ssh, SSHClientKey::custom(key)), AuthResult::Success);
}

TEST(SSHSessionTest, KeysTheServerDoesNotKnowAreRejectedWithoutSigning)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const auto &k = sshtest::keyFixtures();
    const auto recording = std::make_shared<RecordingKey>(loadKey(k.ed25519()).customKey());
    EXPECT_EQ(logInWith(ssh, SSHClientKey::custom(recording)), AuthResult::Rejected);
    // Public-key login can first ask whether a key is acceptable, without a signature. A refusal
    // at that point must mean the private key was never used, so no flags were recorded.
    EXPECT_TRUE(recording->flags().empty());

    EXPECT_EQ(logInWith(ssh, loadKey(k.rsa())), AuthResult::Rejected);
    EXPECT_EQ(logInWith(ssh, loadKey(k.sec1P384())), AuthResult::Rejected);
}

// The exception starts in signatureBlob(), called to serve libssh's agent request, and must come
// out of authenticateWithKey() with its message intact instead of turning into Rejected.
TEST(SSHSessionTest, ASigningFailureReachesTheCallerUnchanged)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const auto failing = std::make_shared<RecordingKey>(loadKey(ssh.ed25519KeyPath).customKey(), true);
    const auto session = connected(ssh, ssh.publicKeyOnlyPort);
    try {
        session->authenticateWithKey(SSHClientKey::custom(failing));
        // Without this, a normal return would skip the message check in the handler.
        ADD_FAILURE() << "the login did not fail";
    } catch (const DBError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("ssh-agent read failed or timed out: x"));
    }
    EXPECT_FALSE(session->isAuthenticated());
}

TEST(SSHSessionTest, OneSessionOffersOneKey)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const auto session = connected(ssh, ssh.publicKeyOnlyPort);
    EXPECT_EQ(session->authenticateWithKey(loadKey(sshtest::keyFixtures().ed25519())), AuthResult::Rejected);
    // This key would be accepted on a new session, so the throw comes from the second offer and
    // not from the key. Callers need a new session for another key.
    EXPECT_THROW(session->authenticateWithKey(loadKey(ssh.ed25519KeyPath)), std::logic_error);
}

TEST(SSHSessionTest, PasswordsAndTheMethodsTheServerAccepts)
{
    PELIDOR_REQUIRE_SSH(ssh);
    using Method = SSHSession::AuthMethod;

    const auto keysOnly = connected(ssh, ssh.publicKeyOnlyPort);
    EXPECT_EQ(keysOnly->acceptedAuthMethods(), SSHSession::AuthMethods(Method::PublicKey));

    const auto withPassword = connected(ssh, ssh.port);
    EXPECT_EQ(withPassword->acceptedAuthMethods(), Method::PublicKey | Method::Password);
    EXPECT_EQ(withPassword->authenticateWithPassword(ssh.password + QStringLiteral("x")), AuthResult::Rejected);
    // A C string interface would cut this password at the NUL and see the correct one, so it has
    // to be rejected as a different password.
    EXPECT_EQ(withPassword->authenticateWithPassword(ssh.password + QChar(u'\0')), AuthResult::Rejected);
    EXPECT_FALSE(withPassword->isAuthenticated());
    // Unlike key offers, passwords may be retried: the two rejections above leave this session
    // usable.
    EXPECT_EQ(withPassword->authenticateWithPassword(ssh.password), AuthResult::Success);
    EXPECT_TRUE(withPassword->isAuthenticated());
}

TEST(SSHSessionTest, UnreachableServersAreConnectionFailures)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const int port = refusedLoopbackPort();
    ASSERT_NE(port, 0);
    SSHSession session(ssh.host, port, ssh.user);
    try {
        session.connect();
        ADD_FAILURE() << "connected to a closed port";
    } catch (const SSHLibraryError &error) {
        EXPECT_EQ(error.kind(), SSHLibraryError::Kind::Connection);
        EXPECT_FALSE(error.description().isEmpty());
    }
}

TEST(SSHSessionTest, TheServerPresentsTheHostKeyOfTheFirstAlgorithmItOffers)
{
    PELIDOR_REQUIRE_SSH(ssh);
    // The test server's keys, as its known_hosts file holds them ("[host]:port TYPE BASE64").
    QList<QByteArray> onFile;
    for (const QByteArray &line : sshtest::readText(ssh.knownHostsPath).toUtf8().split('\n')) {
        // The trailing space in the prefix ends the port number, so port 22 would not match a line
        // for port 2222. Of "[host]:2222 ssh-ed25519 AAAA", mid(1, 2) keeps "ssh-ed25519 AAAA",
        // the form that key.text() is compared with.
        if (line.startsWith(QStringLiteral("[%1]:%2 ").arg(ssh.host).arg(ssh.port).toUtf8()))
            onFile.append(line.split(' ').mid(1, 2).join(' '));
    }
    ASSERT_EQ(onFile.size(), 3);
    // An empty list keeps the session's default order. In the second case the algorithm is
    // "rsa-sha2-512" but the key type is still "ssh-rsa", because the SHA-2 names describe
    // signatures. In the third the unknown name is passed over and the next one wins.
    const QList<std::pair<QStringList, QByteArray>> cases{
        {{}, "ssh-ed25519"},
        {{"rsa-sha2-512", "ssh-ed25519"}, "ssh-rsa"},
        {{"no-such-algorithm", "ecdsa-sha2-nistp256", "rsa-sha2-256"}, "ecdsa-sha2-nistp256"},
    };
    for (const auto &[algorithms, type] : cases) {
        SSHSession session(ssh.host, ssh.port, ssh.user);
        // The algorithm list has to be in place before connect(), where the host key is
        // negotiated.
        if (!algorithms.isEmpty())
            session.setHostKeyAlgorithms(algorithms);
        session.connect();
        const SSHPublicKeyBlob key = session.serverHostKey();
        EXPECT_EQ(key.type(), type) << algorithms.join(',').toStdString();
        EXPECT_TRUE(onFile.contains(key.text())) << key.text().constData();
    }
}

TEST(SSHSessionTest, DirectTcpipChannelsCarryBytesBothWays)
{
    PELIDOR_REQUIRE_SSH(ssh);
    // A one-connection echo server on the loopback interface, which the SSH server dials.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The port was left at 0 for bind(), so the kernel picked a free one; this call writes it back
    // into `address` for the channel to use.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread echo([listener] {
        pollfd p{listener, POLLIN, 0};
        // The wait is limited to 20 seconds so that join() still returns if the SSH server never
        // dials.
        if (::poll(&p, 1, 20000) <= 0)
            return;
        const int fd = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            ::send(fd, buffer, size_t(n), MSG_NOSIGNAL);
        ::close(fd);
    });

    const auto session = connected(ssh, ssh.port);
    ASSERT_EQ(session->authenticateWithPassword(ssh.password), AuthResult::Success);
    {
        SSHChannel channel(*session, QStringLiteral("127.0.0.1"), ntohs(address.sin_port), QStringLiteral("127.0.0.1"),
                           54321);
        // The message is 19 * 1000 = 19000 bytes, more than the echo server's 4096-byte buffer, so
        // it takes at least five rounds of receiving and sending.
        const QByteArray message = QByteArray("through the tunnel ").repeated(1000);
        channel.write(message);
        QByteArray received;
        while (received.size() < message.size()) {
            const QByteArray chunk = channel.read(65536, 10000);
            // An empty chunk ends the loop instead of spinning; the comparison below then reports
            // the missing bytes.
            if (chunk.isEmpty())
                break;
            received += chunk;
        }
        EXPECT_EQ(received, message);
        // Passing on the end of data lets the echo server's recv() return 0, which ends its
        // thread. It must come before join().
        channel.sendEndOfData();
    }
    echo.join();
    ::close(listener);

    // With the listener closed the SSH server finds nothing on that port, so opening the channel
    // must fail even though the session is still authenticated.
    EXPECT_THROW(SSHChannel(*session, QStringLiteral("127.0.0.1"), ntohs(address.sin_port), QStringLiteral("127.0.0.1"),
                            54321),
                 SSHLibraryError);
}

TEST(SSHSessionTest, SessionsLeaveNoDescriptorBehind)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const SSHClientKey key = loadKey(ssh.ed25519KeyPath);
    logInWith(ssh, key); // warms up whatever libssh and OpenSSL open once
    const int before = openDescriptorCount();
    // A leak of one descriptor per session would leave the count at `before` + 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(logInWith(ssh, key), AuthResult::Success);
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(SSHSessionTest, TheUsersClientConfigurationIsNeverRead)
{
    PELIDOR_REQUIRE_SSH(ssh);
    QTemporaryDir dir;
    sshtest::writeText(dir.path() + QStringLiteral("/config"), "Host *\n    Ciphers 3des-cbc\n");
    const QByteArray sshDirectory = dir.path().toUtf8();

    // Control: a session that does read it offers only a cipher the server refuses.
    {
        SSHSession reading(ssh.host, ssh.port, ssh.user);
        const bool process = true;
        ssh_options_set(reading.handle(), SSH_OPTIONS_SSH_DIR, sshDirectory.constData());
        ssh_options_set(reading.handle(), SSH_OPTIONS_PROCESS_CONFIG, &process);
        // The failure shows that the planted configuration really breaks a connection, without
        // which the success below would prove nothing.
        EXPECT_THROW(reading.connect(), SSHLibraryError);
    }

    SSHSession session(ssh.host, ssh.port, ssh.user);
    // The session gets the same directory but no request to process configuration, so a successful
    // login shows that the file was ignored.
    ssh_options_set(session.handle(), SSH_OPTIONS_SSH_DIR, sshDirectory.constData());
    session.connect();
    EXPECT_EQ(session.authenticateWithPassword(ssh.password), AuthResult::Success);
}
