#include "SSHTestTools.h"

#include "core/ssh/SSHAgentProtocol.h"
#include "core/ssh/SSHWire.h"

#include <gtest/gtest.h>

using namespace pelidor;
using SSHAgentProtocol::AgentError;
using sshtest::errorOf;
using sshtest::sshString;
using sshtest::sshUInt32;

TEST(SSHAgentProtocolTest, RequestFramesAreByteExact)
{
    EXPECT_EQ(SSHAgentProtocol::requestIdentitiesMessage().toHex(), QByteArray("000000010b"));

    const QByteArray blob(51, 'k');
    const QByteArray data(20, 'd');
    const QByteArray frame = SSHAgentProtocol::signRequestMessage(blob, data, 0);
    ASSERT_EQ(frame.size(), 4 + 84);
    EXPECT_EQ(frame.left(5).toHex(), QByteArray("000000540d"));
    EXPECT_EQ(frame.mid(5), sshString(blob) + sshString(data) + sshUInt32(0));

    EXPECT_EQ(SSHAgentProtocol::signRequestMessage("b", "d", 4).right(4).toHex(), QByteArray("00000004"));
}

TEST(SSHAgentProtocolTest, ParsesIdentitiesInTheAgentsOrder)
{
    const QByteArray rsaBlob = sshString("ssh-rsa") + sshString("\x01\x00\x01");
    const QByteArray edBlob = sshString("ssh-ed25519") + sshString(QByteArray(32, 'p'));
    const QByteArray payload = QByteArray(1, 12) + sshUInt32(2) + sshString(rsaBlob) + sshString("work rsa")
                               + sshString(edBlob) + sshString("\xff\xfe not utf-8") + "trailing bytes";
    const QList<SSHAgentProtocol::Identity> identities = SSHAgentProtocol::parseIdentitiesAnswer(payload);
    ASSERT_EQ(identities.size(), 2);
    EXPECT_EQ(identities[0].keyBlob, rsaBlob);
    EXPECT_EQ(identities[0].comment, QStringLiteral("work rsa"));
    EXPECT_EQ(identities[0].algorithm(), QStringLiteral("ssh-rsa"));
    EXPECT_EQ(identities[1].keyBlob, edBlob);
    EXPECT_EQ(identities[1].comment, QString()); // invalid UTF-8 gives the empty comment
    EXPECT_EQ(identities[1].algorithm(), QStringLiteral("ssh-ed25519"));

    EXPECT_TRUE(SSHAgentProtocol::parseIdentitiesAnswer(QByteArray(1, 12) + sshUInt32(0)).isEmpty());
}

TEST(SSHAgentProtocolTest, MalformedRepliesThrowTheirAgentError)
{
    const QByteArray oneIdentity = sshString("blob") + sshString("comment");
    struct Case {
        const char *name;
        QByteArray payload;
        AgentError identities;
        AgentError signature;
    };
    const Case cases[] = {
        {"empty", QByteArray(), AgentError::truncated(), AgentError::truncated()},
        {"failure", QByteArray(1, 5), AgentError::agentFailure(), AgentError::agentFailure()},
        {"failure with body", QByteArray(1, 5) + "xyz", AgentError::agentFailure(), AgentError::agentFailure()},
        {"other type", QByteArray(1, 6), AgentError::unexpectedMessage(6), AgentError::unexpectedMessage(6)},
        {"count larger than the identities", QByteArray(1, 12) + sshUInt32(2) + oneIdentity, AgentError::truncated(),
         AgentError::unexpectedMessage(12)},
        {"count missing", QByteArray(1, 12) + "\0\0", AgentError::truncated(), AgentError::unexpectedMessage(12)},
        {"huge count", QByteArray(1, 12) + sshUInt32(0xffffffff) + oneIdentity, AgentError::truncated(),
         AgentError::unexpectedMessage(12)},
        {"signature string cut", QByteArray(1, 14) + sshUInt32(10) + "abc", AgentError::unexpectedMessage(14),
         AgentError::truncated()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(errorOf<AgentError>([&] { SSHAgentProtocol::parseIdentitiesAnswer(c.payload); }), c.identities)
            << c.name;
        EXPECT_EQ(errorOf<AgentError>([&] { SSHAgentProtocol::parseSignResponse(c.payload); }), c.signature) << c.name;
    }
}

TEST(SSHAgentProtocolTest, SignResponseIsTheFirstStringOnly)
{
    const QByteArray blob = sshString("ssh-ed25519") + sshString(QByteArray(64, 's'));
    EXPECT_EQ(SSHAgentProtocol::parseSignResponse(QByteArray(1, 14) + sshString(blob) + "extra"), blob);
}

TEST(SSHAgentProtocolTest, AlgorithmNeedsAWholeUtf8String)
{
    const auto algorithmOf = [](const QByteArray &blob) {
        return SSHAgentProtocol::Identity{blob, QString()}.algorithm();
    };
    EXPECT_EQ(algorithmOf(QByteArray("\0\0", 2)), std::nullopt);
    EXPECT_EQ(algorithmOf(sshString("\xc3\x28")), std::nullopt);
    EXPECT_EQ(algorithmOf(sshString("")), QString());
}

TEST(SSHAgentProtocolTest, ErrorsDescribeThemselvesGenerically)
{
    EXPECT_STREQ(AgentError::truncated().what(),
                 "The operation couldn\u2019t be completed. (pelidor.SSHAgentProtocol.AgentError error 1.)");
    EXPECT_EQ(AgentError::unexpectedMessage(6).messageType(), 6);
    EXPECT_NE(AgentError::unexpectedMessage(6), AgentError::unexpectedMessage(7));
}
