/*
 * Tests SSHAgentClient over real UNIX sockets, mostly against scripted agents and once against a
 * running ssh-agent. Each scripted agent answers from its own threads while the test calls the
 * client and inspects the exception it throws, or the server's record of requests and connections.
 * Replies are written as raw agent messages: the first payload byte is the message type, where 12
 * is an identity list, 14 a signature and 5 a failure. Declare whatever a handler captures by
 * reference before its server, so that it is destroyed later.
 */
#include "FakeAgentServer.h"
#include "KeyFixtures.h"
#include "SSHTestTools.h"

#include "core/models/DBError.h"
#include "core/ssh/SSHAgentClient.h"
#include "core/ssh/SSHWire.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

using namespace pelidor;
using SSHAgentProtocol::AgentError;
using sshtest::errorOf;
using sshtest::sshString;

namespace {

// Gives each test its own directory, so socket names can repeat between tests without clashing.
class SSHAgentClientTest : public ::testing::Test
{
protected:
    QString socketPath(const QString &name = QStringLiteral("agent.sock")) const { return dir.path() + u'/' + name; }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SSHAgentClientTest, SocketPathsUpTo103BytesAreConnectedTo)
{
    // The directory is padded with 'a' to 103 bytes, which with the closing NUL fill the 104-byte
    // sun_path of macOS and the BSDs; Linux has 108. The temporary directory's own path must be
    // shorter than that.
    const QString base = dir.path() + u'/';
    const QString fits = base + QString(103 - base.toUtf8().size(), u'a');
    ASSERT_EQ(fits.toUtf8().size(), 103);
    FakeAgentServer server(fits, FakeAgentServer::replyWithPayload(QByteArray(1, 12) + QByteArray(4, '\0')));
    EXPECT_TRUE(SSHAgentClient(fits).listIdentities().isEmpty());

    // One byte more: refused before any socket exists, so nothing reaches the server.
    const QString tooLong = fits + u'a';
    const auto error = errorOf<DBError>([&] { SSHAgentClient(tooLong).listIdentities(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), DBError::Stage::Tunnel);
    EXPECT_EQ(error->message(), QStringLiteral("ssh-agent socket path too long: ") + tooLong);
    // The one connection is the successful call above.
    EXPECT_EQ(server.connectionCount(), 1);

    // The limit counts UTF-8 bytes, not characters.
    const QString wide = base + QString((103 - base.toUtf8().size()) / 2 + 1, QChar(0x00e9));
    // Each added character takes two bytes. With a base of 23 bytes, 80 / 2 + 1 = 41 of them give
    // 105 bytes in only 64 characters, so a check that counted characters would let it through.
    EXPECT_EQ(errorOf<DBError>([&] { SSHAgentClient(wide).listIdentities(); })->message(),
              QStringLiteral("ssh-agent socket path too long: ") + wide);
}

TEST_F(SSHAgentClientTest, UnreachableAgentsAreReportedWithTheirPath)
{
    // Nothing is created at this path, so connecting fails with ENOENT, whose text ends the
    // message.
    const QString nothing = socketPath(QStringLiteral("nobody-listens"));
    const auto error = errorOf<DBError>([&] { SSHAgentClient(nothing).listIdentities(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), DBError::Stage::Tunnel);
    EXPECT_EQ(error->message(),
              QStringLiteral("cannot reach ssh-agent at ") + nothing + QStringLiteral(": No such file or directory"));
    EXPECT_EQ(error->sqlState(), std::nullopt);

    // An empty path would name Linux's abstract socket namespace, where anybody may listen.
    EXPECT_EQ(errorOf<DBError>([] { SSHAgentClient(QString()).listIdentities(); })->message(),
              QStringLiteral("cannot reach ssh-agent at : No such file or directory"));
}

TEST_F(SSHAgentClientTest, SilentOrVanishingAgentsFailTheRead)
{
    FakeAgentServer silent(socketPath(QStringLiteral("silent")), FakeAgentServer::silent());
    SSHAgentClient client(silent.path());
    client.timeout = 1.9; // applied as one whole second
    const auto timedOut = errorOf<DBError>([&] { client.listIdentities(); });
    ASSERT_TRUE(timedOut);
    // This is the text of EAGAIN, which a blocking receive returns once the socket's timeout
    // expires.
    EXPECT_EQ(timedOut->message(),
              QStringLiteral("ssh-agent read failed or timed out: Resource temporarily unavailable"));

    // Agents that hang up in the middle of the length, and in the middle of the reply.
    for (const QByteArray &partial : {QByteArray("\0\0", 2), QByteArray("\0\0\0\x09\x0c\0\0", 7)}) {
        // The first partial reply has two of the four length bytes; the second announces 9 bytes
        // and delivers 3. The request is read first so that closing gives the client a plain end
        // of stream, which it must still report as a reset connection. Each server is destroyed at
        // the end of its pass, before the next one takes the same path.
        FakeAgentServer hangsUp(socketPath(QStringLiteral("hangs-up")), [partial](FakeAgentServer &server, int fd) {
            server.readRequest(fd);
            writeAllBytes(fd, partial);
        });
        const auto closed = errorOf<DBError>([&] { SSHAgentClient(hangsUp.path()).listIdentities(); });
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->message(), QStringLiteral("ssh-agent read failed or timed out: Connection reset by peer"));
    }
}

TEST_F(SSHAgentClientTest, ReplyLengthsAreCheckedBeforeReading)
{
    FakeAgentServer zero(socketPath(QStringLiteral("zero")), FakeAgentServer::replyWith(QByteArray(4, '\0')));
    // A length of zero leaves no room even for the message type.
    EXPECT_EQ(errorOf<AgentError>([&] { SSHAgentClient(zero.path()).listIdentities(); }), AgentError::truncated());

    // Announces one byte more than allowed and sends nothing after it.
    FakeAgentServer huge(socketPath(QStringLiteral("huge")),
                         FakeAgentServer::replyWith(QByteArray::fromHex("00100001")));
    // 0x00100001 is 1,048,577, one more than 1 MiB. The AgentError, where a failed read gives a
    // DBError, shows that the length alone was rejected.
    EXPECT_EQ(errorOf<AgentError>([&] { SSHAgentClient(huge.path()).sign("blob", "data"); }), AgentError::truncated());

    // Exactly the limit is read whole: an empty identity list padded to 1 MiB.
    QByteArray largest(1, 12);
    largest += QByteArray(4, '\0');
    // The type byte and the four-byte count are part of the limit, so the padding is 1,048,571
    // bytes. The parser has to ignore it.
    largest.resize(SSHAgentClient::maximumReplyLength, 'z');
    FakeAgentServer limit(socketPath(QStringLiteral("limit")), FakeAgentServer::replyWithPayload(largest));
    EXPECT_TRUE(SSHAgentClient(limit.path()).listIdentities().isEmpty());
}

TEST_F(SSHAgentClientTest, AgentFailureAndUnexpectedRepliesReachTheCaller)
{
    FakeAgentServer failing(socketPath(QStringLiteral("failing")), FakeAgentServer::replyWithPayload(QByteArray(1, 5)));
    const SSHAgentClient client(failing.path());
    EXPECT_EQ(errorOf<AgentError>([&] { client.listIdentities(); }), AgentError::agentFailure());
    EXPECT_EQ(errorOf<AgentError>([&] { client.sign("blob", "data"); }), AgentError::agentFailure());

    FakeAgentServer wrong(socketPath(QStringLiteral("wrong")),
                          FakeAgentServer::replyWithPayload(QByteArray(1, 12) + QByteArray(4, '\0')));
    // An identity list is a valid message, but not an answer to a signing request.
    EXPECT_EQ(errorOf<AgentError>([&] { SSHAgentClient(wrong.path()).sign("blob", "data"); }),
              AgentError::unexpectedMessage(12));
}

TEST_F(SSHAgentClientTest, EveryRequestUsesItsOwnConnectionAndClosesIt)
{
    // The signature is itself two strings, and the reply wraps it in a third. sign() must remove
    // just the outer one.
    const QByteArray signature = sshString("ssh-ed25519") + sshString(QByteArray(64, 's'));
    FakeAgentServer server(socketPath(), FakeAgentServer::replyWithPayload(QByteArray(1, 14) + sshString(signature)));
    const SSHAgentClient client(server.path());
    EXPECT_EQ(client.sign("the blob", "the data"), signature);
    EXPECT_EQ(client.sign("the blob", "the data"), signature);
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(server.closedByClient(), 2);
    ASSERT_EQ(server.requests().size(), 2);
    // Type 13 is a signing request: the key blob, the data and four bytes of flags, here zero.
    EXPECT_EQ(server.requests().at(0), SSHAgentProtocol::framed(QByteArray(1, 13) + sshString("the blob")
                                                                + sshString("the data") + QByteArray(4, '\0')));

    FakeAgentServer failing(socketPath(QStringLiteral("failing")), FakeAgentServer::replyWithPayload(QByteArray(1, 5)));
    // The connection must also be closed when the reply makes the client throw.
    EXPECT_THROW(SSHAgentClient(failing.path()).listIdentities(), AgentError);
    EXPECT_EQ(failing.closedByClient(), 1);
}

TEST(SSHAgentClientDefaultsTest, SocketPathComesFromTheEnvironmentAsStored)
{
    // An unset variable gives no path, while one set to nothing gives an empty path; callers can
    // tell the two apart. Spaces are kept, since they may belong to a file name.
    EXPECT_EQ(SSHAgentClient::defaultSocketPath({}), std::nullopt);
    EXPECT_EQ(SSHAgentClient::defaultSocketPath({{QStringLiteral("SSH_AUTH_SOCK"), QString()}}), QString());
    EXPECT_EQ(SSHAgentClient::defaultSocketPath({{QStringLiteral("SSH_AUTH_SOCK"), QStringLiteral(" /a b ")}}),
              QStringLiteral(" /a b "));
    const SSHAgentClient client(QStringLiteral("/run/agent"));
    EXPECT_EQ(client.socketPath, QStringLiteral("/run/agent"));
    EXPECT_EQ(client.timeout, 10);
}

TEST_F(SSHAgentClientTest, RealAgentListsItsKeysAndSigns)
{
    const auto &k = sshtest::keyFixtures();
    sshtest::PrivateSSHAgent agent(socketPath());
    ASSERT_TRUE(agent.isRunning());
    // The agent lists keys in the order they were added, and the indices below depend on it.
    agent.add(k.rsa());
    agent.add(k.ed25519());

    const SSHAgentClient client(agent.socketPath());
    const QList<SSHAgentProtocol::Identity> identities = client.listIdentities();
    ASSERT_EQ(identities.size(), 2);
    EXPECT_EQ(identities[0].keyBlob, sshtest::publicBlobOfKeyFile(k.rsa()));
    EXPECT_EQ(identities[0].comment, QStringLiteral("fixture-rsa"));
    EXPECT_EQ(identities[0].algorithm(), QStringLiteral("ssh-rsa"));
    EXPECT_EQ(identities[1].keyBlob, sshtest::publicBlobOfKeyFile(k.ed25519()));
    EXPECT_EQ(identities[1].comment, QStringLiteral("fixture-ed25519"));

    const QByteArray data("data to sign");
    for (const auto &identity : identities) {
        const QByteArray signature = client.sign(identity.keyBlob, data);
        // A signature must verify for the signed data and fail for other data, so a verifier that
        // accepts everything would be noticed.
        EXPECT_TRUE(sshtest::verifySSHSignature(identity.keyBlob, signature, data));
        EXPECT_FALSE(sshtest::verifySSHSignature(identity.keyBlob, signature, "other data"));
    }

    // A key the agent does not hold.
    EXPECT_EQ(errorOf<AgentError>([&] { client.sign(sshtest::publicBlobOfKeyFile(k.sec1P256()), data); }),
              AgentError::agentFailure());
}

namespace {
// A real handler is needed even though it does nothing: a signal set to SIG_IGN would not
// interrupt the receive.
void ignoreSignal(int) {}
} // namespace

TEST_F(SSHAgentClientTest, ReadsInterruptedBySignalsAreRetried)
{
    // Without SA_RESTART a blocked receive returns EINTR when the signal arrives.
    struct sigaction action {};
    // Keeps the process-wide disposition so that it can be restored for later tests.
    struct sigaction previous {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> release{false};
    FakeAgentServer slow(socketPath(), [&release](FakeAgentServer &server, int fd) {
        server.readRequest(fd);
        // Holds the reply back so that the client stays blocked in its receive while the signals
        // arrive.
        while (!release)
            ::poll(nullptr, 0, 5);
        writeAllBytes(fd, SSHAgentProtocol::framed(QByteArray(1, 12) + QByteArray(4, '\0')));
        server.waitForClientClose(fd);
    });

    std::optional<QString> failure;
    // The exception is caught inside the thread, because one that left it would end the process.
    // The main thread reads the result after join().
    std::thread caller([&] {
        try {
            SSHAgentClient(slow.path()).listIdentities();
        } catch (const DBError &error) {
            failure = error.message();
        }
    });
    // Once the request has arrived, the client has sent it and is at, or about to enter, the
    // receive. Signals sent earlier could miss that call.
    while (slow.requests().isEmpty())
        ::poll(nullptr, 0, 5);
    for (int i = 0; i < 5; ++i) {
        // Five signals 20 ms apart spread over about 100 ms, so the client is interrupted again
        // after resuming, not just once. The thread must not have been joined yet, or its handle
        // would be invalid.
        pthread_kill(caller.native_handle(), SIGUSR1);
        ::poll(nullptr, 0, 20);
    }
    // Must come before join(), or the caller would wait for a reply that is still held back.
    release = true;
    caller.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(failure, std::nullopt);
}
