#include "KeyFixtures.h"
#include "SSHTestTools.h"

#include "support/TestServices.h"

#include "core/ssh/SSHAuthMaterializer.h"
#include "core/ssh/SSHAuthResolver.h"
#include "core/ssh/SSHLibraryError.h"
#include "core/ssh/SSHSession.h"
#include "core/ssh/SingleOfferDelegate.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pelidor;
using Skipped = SSHAuthPlan::Skipped;

inline void PrintTo(const SSHAuthStep &step, std::ostream *out)
{
    *out << step.displayName().toStdString();
}
inline void PrintTo(const Skipped &skipped, std::ostream *out)
{
    *out << '(' << skipped.what.toStdString() << ", " << skipped.reason.toStdString() << ')';
}

namespace {

// A home directory that exists only in memory: the files it holds, and one that cannot be read.
struct FakeHome {
    QMap<QString, QString> files;
    QSet<QString> unreadable;

    SSHAuthEnvironment environment(QMap<QString, QString> variables = {}) const
    {
        SSHAuthEnvironment env;
        env.environment = std::move(variables);
        env.homeDirectory = QStringLiteral("/home/u");
        env.fileExists = [files = files, unreadable = unreadable](const QString &path) {
            return files.contains(path) || unreadable.contains(path);
        };
        env.readFile = [files = files](const QString &path) {
            if (!files.contains(path))
                throw std::runtime_error("unreadable");
            return files.value(path);
        };
        return env;
    }
};

SSHConfig sshConfig(SSHAuthMode mode, QString host = QStringLiteral("db.example"))
{
    return SSHConfig{std::move(host), 22, QStringLiteral("u"), std::move(mode)};
}

const QMap<QString, QString> withAgent{{QStringLiteral("SSH_AUTH_SOCK"), QStringLiteral("/run/agent")}};
const ConnectionSecrets withPassword{std::nullopt, QStringLiteral("pw"), std::nullopt};

} // namespace

TEST(SSHAuthPlanTest, AutomaticOrdersAgentConfiguredKeysDefaultKeysPassword)
{
    FakeHome home;
    home.files["/home/u/.ssh/config"] = "Host db.*\n  IdentityFile ~/.ssh/work_key\n"
                                        "  IdentityFile ~/.ssh/id_ed25519\n  IdentityFile ~/.ssh/missing\n";
    home.files["/home/u/.ssh/work_key"] = "k";
    home.files["/home/u/.ssh/id_ed25519"] = "k";
    home.files["/home/u/.ssh/id_rsa"] = "k";
    const SSHAuthPlan plan = SSHAuthResolver::plan(sshConfig(SSHAuthMode::automatic()), withPassword,
                                                   home.environment(withAgent));
    EXPECT_EQ(plan.steps,
              (QList<SSHAuthStep>{SSHAuthStep::agent("/run/agent"), SSHAuthStep::keyFile("/home/u/.ssh/work_key"),
                                  SSHAuthStep::keyFile("/home/u/.ssh/id_ed25519"),
                                  SSHAuthStep::keyFile("/home/u/.ssh/id_rsa"), SSHAuthStep::password()}));
    EXPECT_TRUE(plan.skipped.isEmpty());

    // Another host does not get the configured key; an unreadable configuration names none.
    EXPECT_EQ(SSHAuthResolver::plan(sshConfig(SSHAuthMode::automatic(), "web"), withPassword,
                                    home.environment(withAgent))
                  .steps.size(),
              4);
    home.files.remove("/home/u/.ssh/config");
    home.unreadable.insert("/home/u/.ssh/config");
    const SSHAuthPlan unreadable = SSHAuthResolver::plan(sshConfig(SSHAuthMode::automatic()), {}, home.environment());
    EXPECT_EQ(unreadable.steps, (QList<SSHAuthStep>{SSHAuthStep::keyFile("/home/u/.ssh/id_ed25519"),
                                                    SSHAuthStep::keyFile("/home/u/.ssh/id_rsa")}));
    EXPECT_EQ(unreadable.skipped,
              (QList<Skipped>{{"ssh-agent", "SSH_AUTH_SOCK is not set"}, {"password", "no SSH password stored"}}));
}

TEST(SSHAuthPlanTest, SingleModes)
{
    const FakeHome home;
    struct Case {
        SSHAuthMode mode;
        ConnectionSecrets secrets;
        QMap<QString, QString> variables;
        SSHAuthPlan expected;
    };
    const Case cases[] = {
        {SSHAuthMode::agent(), {}, withAgent, {{SSHAuthStep::agent("/run/agent")}, {}}},
        {SSHAuthMode::agent(), {}, {{"SSH_AUTH_SOCK", ""}}, {{SSHAuthStep::agent("")}, {}}},
        {SSHAuthMode::agent(),
         withPassword,
         {},
         {{}, {{"ssh-agent", "SSH_AUTH_SOCK is not set \u2014 no agent is running"}}}},
        {SSHAuthMode::password(), withPassword, {}, {{SSHAuthStep::password()}, {}}},
        {SSHAuthMode::password(), {}, withAgent, {{}, {{"password", "no SSH password stored for this connection"}}}},
        {SSHAuthMode::keyFile("~/keys/db"), {}, {}, {{SSHAuthStep::keyFile("/home/u/keys/db")}, {}}},
        {SSHAuthMode::keyFile("~"), {}, {}, {{SSHAuthStep::keyFile("~")}, {}}},
        {SSHAuthMode::keyFile("~other/k"), {}, {}, {{SSHAuthStep::keyFile("~other/k")}, {}}},
    };
    for (const Case &c : cases) {
        const SSHAuthPlan plan = SSHAuthResolver::plan(sshConfig(c.mode), c.secrets, home.environment(c.variables));
        EXPECT_EQ(plan.steps, c.expected.steps);
        EXPECT_EQ(plan.skipped, c.expected.skipped);
    }
    EXPECT_EQ(SSHAuthStep::agent("/x").displayName(), "ssh-agent");
    EXPECT_EQ(SSHAuthStep::keyFile("/k").displayName(), "key file /k");
    EXPECT_EQ(SSHAuthStep::password().displayName(), "password");
    EXPECT_NE(qHash(SSHAuthStep::keyFile("/a")), qHash(SSHAuthStep::keyFile("/b")));
}

TEST(SSHAuthPlanTest, MaterializesKeyFilesAndPasswords)
{
    const auto &k = sshtest::keyFixtures();
    const SSHAuthEnvironment live = SSHAuthEnvironment::live();

    auto made = SSHAuthMaterializer::materialize(SSHAuthStep::keyFile(k.ed25519()), "u", {}, live);
    ASSERT_EQ(made.attempts.size(), 1);
    EXPECT_EQ(made.attempts[0].description, "key file " + k.ed25519() + " (ed25519)");
    EXPECT_EQ(made.attempts[0].method->username(), "u");
    EXPECT_TRUE(made.skipped.isEmpty());

    made = SSHAuthMaterializer::materialize(SSHAuthStep::keyFile(k.ed25519Encrypted()), "u", {}, live);
    EXPECT_TRUE(made.attempts.isEmpty());
    EXPECT_EQ(made.skipped, (QList<Skipped>{{"key file " + k.ed25519Encrypted(),
                                             "the key at " + k.ed25519Encrypted()
                                                 + " is encrypted \u2014 a passphrase is required"}}));

    made = SSHAuthMaterializer::materialize(SSHAuthStep::keyFile(k.rsaEncrypted()), "u",
                                            {std::nullopt, std::nullopt, sshtest::KeyFixtures::passphrase()}, live);
    ASSERT_EQ(made.attempts.size(), 1);
    EXPECT_EQ(made.attempts[0].description, "key file " + k.rsaEncrypted() + " (rsa)");

    made = SSHAuthMaterializer::materialize(SSHAuthStep::keyFile("/nonexistent/k"), "u", {}, live);
    EXPECT_EQ(made.skipped, (QList<Skipped>{{"key file /nonexistent/k", "unreadable"}}));

    made = SSHAuthMaterializer::materialize(SSHAuthStep::password(), "u", withPassword, live);
    ASSERT_EQ(made.attempts.size(), 1);
    EXPECT_EQ(made.attempts[0].description, "password");
    EXPECT_EQ(std::get<QString>(made.attempts[0].method->offer()), "pw");
    made = SSHAuthMaterializer::materialize(SSHAuthStep::password(), "u", {}, live);
    EXPECT_EQ(made.skipped, (QList<Skipped>{{"password", "no SSH password stored"}}));
}

TEST(SSHAuthPlanTest, MaterializesUsableAgentKeysAndReportsTheOthers)
{
    const auto &k = sshtest::keyFixtures();
    QTemporaryDir dir;
    const SSHAuthEnvironment live = SSHAuthEnvironment::live();

    auto made = SSHAuthMaterializer::materialize(SSHAuthStep::agent(dir.path() + "/nobody"), "u", {}, live);
    EXPECT_TRUE(made.attempts.isEmpty());
    ASSERT_EQ(made.skipped.size(), 1);
    EXPECT_EQ(made.skipped[0].what, "ssh-agent");
    EXPECT_TRUE(made.skipped[0].reason.startsWith("cannot list identities: ")) << made.skipped[0].reason.toStdString();

    sshtest::PrivateSSHAgent agent(dir.path() + "/agent");
    ASSERT_TRUE(agent.isRunning());
    made = SSHAuthMaterializer::materialize(SSHAuthStep::agent(agent.socketPath()), "u", {}, live);
    EXPECT_TRUE(made.attempts.isEmpty());
    EXPECT_TRUE(made.skipped.isEmpty());

    agent.add(k.rsa());
    agent.add(k.ed25519());
    made = SSHAuthMaterializer::materialize(SSHAuthStep::agent(agent.socketPath()), "u", {}, live);
    ASSERT_EQ(made.attempts.size(), 1);
    EXPECT_TRUE(made.attempts[0].description.startsWith("ssh-agent key '"));
    ASSERT_EQ(made.skipped.size(), 1);
    EXPECT_TRUE(made.skipped[0].what.startsWith("ssh-agent key '"));
    EXPECT_EQ(made.skipped[0].reason, "unsupported key type ssh-rsa (v1 agent auth supports ssh-ed25519)");
}

TEST(SSHAuthPlanTest, DelegateOffersOneKindOnce)
{
    using M = SSHSession::AuthMethod;
    SingleOfferDelegate password("u", QStringLiteral("pw"));
    EXPECT_THROW(password.nextOffer(M::PublicKey), SingleOfferDelegate::Rejected);
    EXPECT_FALSE(password.hasOffered());
    EXPECT_NO_THROW(password.nextOffer(M::PublicKey | M::Password));
    EXPECT_TRUE(password.hasOffered());
    EXPECT_THROW(password.nextOffer(M::Password), SingleOfferDelegate::Rejected);
}

TEST(SSHAuthPlanTest, DelegateNeverSendsAPasswordToAKeyOnlyServer)
{
    PELIDOR_REQUIRE_SSH(ssh);
    SSHSession session(ssh.host, ssh.publicKeyOnlyPort, ssh.user);
    session.connect();
    SingleOfferDelegate delegate(ssh.user, ssh.password);
    EXPECT_THROW(delegate.authenticate(session), SingleOfferDelegate::Rejected);
    EXPECT_FALSE(delegate.hasOffered());
}
