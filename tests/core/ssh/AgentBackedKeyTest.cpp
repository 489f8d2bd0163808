/*
 * Checks how an Ed25519 key held by an SSH agent is parsed, written and used to sign. The parsing
 * tests work on byte strings alone, expecting a distinct error for a foreign key type and for a
 * damaged blob. The signing tests go through a socket: one against a private agent holding real
 * keys, whose signatures are then verified, the other against a scripted server whose replies are
 * chosen to be wrong. In both, the blob that the agent listed must be kept byte for byte, because
 * it is what the agent gets back with a signing request.
 */
#include "FakeAgentServer.h"
#include "KeyFixtures.h"
#include "SSHTestTools.h"

#include "core/ssh/AgentBackedKey.h"
#include "core/ssh/SSHAgentKeyError.h"
#include "core/ssh/SSHWire.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidor;
using sshtest::errorOf;
using sshtest::sshString;

namespace {

// A valid Ed25519 public key: the fixture's, as ssh-keygen reports it.
QByteArray ed25519Blob()
{
    return sshtest::publicBlobOfKeyFile(sshtest::keyFixtures().ed25519());
}

SSHAgentProtocol::Identity identity(const QByteArray &blob)
{
    return SSHAgentProtocol::Identity{blob, QStringLiteral("comment")};
}

} // namespace

TEST(AgentEd25519PublicKeyTest, OnlyWellFormedEd25519BlobsMakeAKey)
{
    // Skips the length and text of the name "ssh-ed25519" (4 + 11 bytes) and the length of the key
    // (4), which leaves the 32 key bytes.
    const QByteArray rawKey = QByteArray(ed25519Blob()).mid(4 + 11 + 4);
    ASSERT_EQ(rawKey.size(), 32);
    struct Case {
        const char *name;
        QByteArray blob;
        SSHAgentKeyError error;
    };
    // A readable name of another type is reported with that name, and an unreadable one with none,
    // even though a full key follows it. Once the name is right, any fault in the key is a
    // malformed blob. In "key cut short" the length still says 32, but only 16 bytes follow it.
    const Case cases[] = {
        {"rsa", sshString("ssh-rsa") + sshString("\x01\x00\x01"),
         SSHAgentKeyError::notEd25519(QStringLiteral("ssh-rsa"))},
        {"name not UTF-8", sshString("\xff\xfe") + sshString(rawKey), SSHAgentKeyError::notEd25519(std::nullopt)},
        {"31-byte key", sshString("ssh-ed25519") + sshString(rawKey.left(31)), SSHAgentKeyError::malformedBlob()},
        {"name only", sshString("ssh-ed25519"), SSHAgentKeyError::malformedBlob()},
        {"key cut short", sshString("ssh-ed25519") + sshString(rawKey).left(20), SSHAgentKeyError::malformedBlob()},
        {"empty", QByteArray(), SSHAgentKeyError::malformedBlob()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(errorOf<SSHAgentKeyError>([&] { AgentEd25519PublicKey key(c.blob); }), c.error) << c.name;
        // Wrapping the blob in an agent identity must give the same error as parsing it directly,
        // and already in the constructor, before any signature is asked for.
        EXPECT_EQ(errorOf<SSHAgentKeyError>(
                      [&] { AgentBackedKey key(identity(c.blob), SSHAgentClient(QStringLiteral("/x"))); }),
                  c.error)
            << c.name;
    }

    // Bytes after the key are tolerated and do not become part of it.
    const AgentEd25519PublicKey key(ed25519Blob() + "trailing");
    EXPECT_EQ(key.rawRepresentation(), rawKey);
}

TEST(AgentEd25519PublicKeyTest, WritesAndReadsTheKeyBody)
{
    const AgentEd25519PublicKey key(ed25519Blob());
    QByteArray buffer("prefix");
    // write() appends and returns what it added: a 4-byte length and the 32 key bytes. Reading
    // therefore starts at 6, behind the prefix, and has to leave the position at 42, the end of
    // the buffer.
    EXPECT_EQ(key.write(buffer), 36);
    EXPECT_EQ(buffer.size(), 6 + 36);
    qsizetype position = 6;
    EXPECT_EQ(AgentEd25519PublicKey::read(buffer, position), key);
    EXPECT_EQ(position, buffer.size());

    qsizetype start = 0;
    // Three bytes cannot even hold the length.
    EXPECT_EQ(errorOf<SSHAgentKeyError>([&] { AgentEd25519PublicKey::read(QByteArray("abc"), start); }),
              SSHAgentKeyError::malformedBlob());

    const AgentEd25519Signature signature{QByteArray(64, 's')};
    QByteArray out;
    // A 4-byte length and 64 signature bytes.
    EXPECT_EQ(signature.write(out), 68);
    position = 0;
    EXPECT_EQ(AgentEd25519Signature::read(out, position), signature);
    // The read above moved the position to the end, so it is set back; the error must come from
    // the cut data, where the length promises 64 bytes and 26 are there.
    position = 0;
    EXPECT_EQ(errorOf<SSHAgentKeyError>([&] { AgentEd25519Signature::read(out.left(30), position); }),
              SSHAgentKeyError::malformedSignature());
}

TEST(AgentBackedKeyTest, SignsThroughTheAgentWithTheBlobAsListed)
{
    const auto &k = sshtest::keyFixtures();
    QTemporaryDir dir;
    sshtest::PrivateSSHAgent agent(dir.path() + QStringLiteral("/agent"));
    ASSERT_TRUE(agent.isRunning());
    // The order matters: the checks below expect the Ed25519 key at index 0 and the RSA key at
    // index 1.
    agent.add(k.ed25519());
    agent.add(k.rsa());
    const SSHAgentClient client(agent.socketPath());
    const QList<SSHAgentProtocol::Identity> identities = client.listIdentities();
    ASSERT_EQ(identities.size(), 2);

    const AgentBackedKey key(identities[0], client);
    EXPECT_EQ(key.keyBlob(), identities[0].keyBlob);
    EXPECT_EQ(key.publicKeyBlob(), ed25519Blob());
    EXPECT_EQ(errorOf<SSHAgentKeyError>([&] { AgentBackedKey(identities[1], client); }),
              SSHAgentKeyError::notEd25519(QStringLiteral("ssh-rsa")));

    const QByteArray data("session data");
    const AgentEd25519Signature signature = key.signature(data);
    EXPECT_EQ(signature.rawRepresentation().size(), 64);
    // Verification uses the public key alone, without the agent. The two checks after it make sure
    // that it can also fail, for other data and for a signature of zeros.
    EXPECT_TRUE(key.publicKey().isValidSignature(signature, data));
    EXPECT_FALSE(key.publicKey().isValidSignature(signature, "other data"));
    EXPECT_FALSE(key.publicKey().isValidSignature(AgentEd25519Signature{QByteArray(64, '\0')}, data));

    // The blob handed to libssh's agent protocol is the standard SSH signature encoding.
    EXPECT_TRUE(sshtest::verifySSHSignature(key.publicKeyBlob(), key.signatureBlob(data, 0), data));
}

TEST(AgentBackedKeyTest, AgentRepliesAreCheckedBeforeTheyBecomeSignatures)
{
    QTemporaryDir dir;
    // The extra bytes make the listed blob differ from one rebuilt out of the parsed key, so the
    // request check below would notice a rebuilt one.
    const QByteArray blob = ed25519Blob() + "extra";
    struct Case {
        const char *name;
        QByteArray reply;
        // Empty when signature() is expected to return without a key error.
        std::optional<SSHAgentKeyError> keyError;
    };
    const Case cases[] = {
        {"rsa signature", sshString("ssh-rsa") + sshString(QByteArray(256, 'r')),
         SSHAgentKeyError::malformedSignature()},
        {"name only", sshString("ssh-ed25519"), SSHAgentKeyError::malformedSignature()},
        {"name not UTF-8", sshString("\xc3") + sshString(QByteArray(64, 's')), SSHAgentKeyError::malformedSignature()},
        // Neither the length nor the signature itself is checked here.
        {"short signature", sshString("ssh-ed25519") + sshString("abc") + "tail", std::nullopt},
    };
    for (const Case &c : cases) {
        // Each case binds the same path again, which works because the server of the previous
        // round removes its socket file when it is destroyed.
        FakeAgentServer server(dir.path() + QStringLiteral("/fake"),
                               FakeAgentServer::replyWith(
                                   SSHAgentProtocol::framed(QByteArray(1, 14) + sshString(c.reply))));
        const AgentBackedKey key(identity(blob), SSHAgentClient(server.path()));
        EXPECT_EQ(errorOf<SSHAgentKeyError>([&] { key.signature("data"); }), c.keyError) << c.name;
        // The identity's blob goes back to the agent unchanged, trailing bytes and all.
        ASSERT_EQ(server.requests().size(), 1) << c.name;
        // The request was recorded before the reply went out, so it is already there once
        // signature() has returned.
        EXPECT_EQ(server.requests().at(0), SSHAgentProtocol::framed(QByteArray(1, 13) + sshString(blob)
                                                                    + sshString("data") + QByteArray(4, '\0')))
            << c.name;
    }

    // A reply of the single byte 5 carries no signature to parse, and it surfaces as the
    // protocol's AgentError, not as a key error.
    FakeAgentServer failing(dir.path() + QStringLiteral("/failing"),
                            FakeAgentServer::replyWith(SSHAgentProtocol::framed(QByteArray(1, 5))));
    const AgentBackedKey key(identity(blob), SSHAgentClient(failing.path()));
    EXPECT_THROW(key.signature("data"), SSHAgentProtocol::AgentError);
}
