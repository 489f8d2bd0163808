#include "KeyFixtures.h"
#include "SSHTestTools.h"

#include "core/models/DBError.h"
#include "core/ssh/SSHAgentProtocol.h"
#include "core/ssh/SSHInProcessAgent.h"
#include "core/ssh/SSHOpenSSLKey.h"
#include "core/ssh/SSHWire.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelidor;
using sshtest::sshString;

namespace {

// The client end of the agent's socket, as libssh would use it.
class AgentConnection
{
public:
    explicit AgentConnection(SSHInProcessAgent &agent) : m_fd(agent.takeClientSocket()) {}
    ~AgentConnection() { ::close(m_fd); }

    void send(const QByteArray &bytes) const
    {
        ASSERT_EQ(::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
    }
    // The next reply's payload; empty when the agent ended the conversation.
    QByteArray reply() const
    {
        QByteArray header = read(4);
        if (header.size() < 4)
            return {};
        qsizetype position = 0;
        return read(qsizetype(SSHWire::readUInt32(header, position)));
    }
    QByteArray ask(const QByteArray &payload) const
    {
        send(SSHAgentProtocol::framed(payload));
        return reply();
    }

private:
    QByteArray read(qsizetype count) const
    {
        QByteArray bytes;
        while (bytes.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            char buffer[4096];
            if (::poll(&p, 1, 10000) <= 0)
                break;
            const ssize_t n = ::recv(m_fd, buffer, size_t(std::min<qsizetype>(count - bytes.size(), 4096)), 0);
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }

    int m_fd;
};

class FailingKey : public SSHCustomPrivateKey
{
public:
    explicit FailingKey(QByteArray blob) : m_blob(std::move(blob)) {}
    QByteArray publicKeyBlob() const override { return m_blob; }
    QByteArray signatureBlob(QByteArrayView, quint32) const override
    {
        throw DBError(DBError::Stage::Tunnel, QStringLiteral("agent went away"));
    }

private:
    QByteArray m_blob;
};

std::shared_ptr<SSHOpenSSLKey> fixtureKey()
{
    return std::make_shared<SSHOpenSSLKey>(
        *SSHOpenSSLKey::fromPEM(sshtest::readText(sshtest::keyFixtures().pkcs8P256()).toUtf8()));
}

} // namespace

TEST(SSHInProcessAgentTest, ServesExactlyItsOneIdentityAndSignsForIt)
{
    const auto key = fixtureKey();
    SSHInProcessAgent agent(key);
    const AgentConnection connection(agent);

    const QList<SSHAgentProtocol::Identity> identities = SSHAgentProtocol::parseIdentitiesAnswer(
        connection.ask(QByteArray(1, 11)));
    ASSERT_EQ(identities.size(), 1);
    EXPECT_EQ(identities[0].keyBlob, key->publicKeyBlob());

    const QByteArray data("to be signed");
    const QByteArray signature = SSHAgentProtocol::parseSignResponse(
        connection.ask(QByteArray(1, 13) + sshString(key->publicKeyBlob()) + sshString(data) + QByteArray(4, '\0')));
    EXPECT_TRUE(sshtest::verifySSHSignature(key->publicKeyBlob(), signature, data));
    EXPECT_EQ(agent.signingError(), nullptr);
}

TEST(SSHInProcessAgentTest, AnswersEverythingElseWithFailure)
{
    const auto key = fixtureKey();
    SSHInProcessAgent agent(key);
    const AgentConnection connection(agent);
    const QByteArray failure(1, 5);
    const QByteArray otherKey = sshtest::publicBlobOfKeyFile(sshtest::keyFixtures().ed25519());
    EXPECT_EQ(connection.ask(QByteArray(1, 13) + sshString(otherKey) + sshString("d") + QByteArray(4, '\0')), failure);
    EXPECT_EQ(connection.ask(QByteArray(1, 13) + sshString(key->publicKeyBlob())), failure);
    EXPECT_EQ(connection.ask(QByteArray(1, 17) + sshString("add an identity")), failure);
    // Still serving after all of that.
    EXPECT_EQ(SSHAgentProtocol::parseIdentitiesAnswer(connection.ask(QByteArray(1, 11))).size(), 1);
}

TEST(SSHInProcessAgentTest, KeepsTheKeysSigningErrorForTheCaller)
{
    const QByteArray blob = sshtest::publicBlobOfKeyFile(sshtest::keyFixtures().ed25519());
    SSHInProcessAgent agent(std::make_shared<FailingKey>(blob));
    const AgentConnection connection(agent);
    EXPECT_EQ(connection.ask(QByteArray(1, 13) + sshString(blob) + sshString("d") + QByteArray(4, '\0')),
              QByteArray(1, 5));
    ASSERT_NE(agent.signingError(), nullptr);
    try {
        std::rethrow_exception(agent.signingError());
    } catch (const DBError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("agent went away"));
    }
}

TEST(SSHInProcessAgentTest, EndsTheConversationOnAnOversizedRequest)
{
    SSHInProcessAgent agent(fixtureKey());
    const AgentConnection connection(agent);
    connection.send(QByteArray::fromHex("00100001"));
    EXPECT_EQ(connection.reply(), QByteArray());
}

TEST(SSHInProcessAgentTest, StopsWhileTheClientEndIsStillOpen)
{
    auto agent = std::make_unique<SSHInProcessAgent>(fixtureKey());
    const AgentConnection connection(*agent);
    agent.reset(); // must not wait for the client to hang up
    EXPECT_EQ(connection.reply(), QByteArray());
}
