#include "ConnectionViewsTestSupport.h"

#include "core/manager/ScriptedDriver.h"
#include "support/LoopbackSockets.h"

#include "app/connections/TestConnectionModel.h"

#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

namespace pelidor::test {
namespace {

const QString Tunnel = QStringLiteral("SSH tunnel");
const QString Authentication = QStringLiteral("authentication");
const QString Query = QStringLiteral("query (SELECT 1)");

ConnectionDraft draftFor(const PostgresService &pg, int port, TLSMode tls, const QString &password)
{
    ConnectionDraft draft;
    draft.host = pg.host;
    draft.portText = QString::number(port);
    draft.database = pg.database;
    draft.user = pg.user;
    draft.tlsMode = tls;
    draft.secretValues.dbPassword = password;
    return draft;
}

// A valid form; the scripted driver ignores where it points.
ConnectionDraft scriptedDraft()
{
    ConnectionDraft draft;
    draft.database = QStringLiteral("d");
    draft.user = QStringLiteral("u");
    return draft;
}

QStringList namesOf(const QList<ConnectionTestStage> &stages)
{
    QStringList names;
    for (const ConnectionTestStage &stage : stages)
        names.append(stage.name);
    return names;
}

// Runs the test to its end and returns its stages.
QList<ConnectionTestStage> testOf(const ConnectionDraft &draft)
{
    TestConnectionModel model;
    model.run(draft, std::make_shared<PostgresDriver>(), quietTuning());
    EXPECT_TRUE(model.isRunning());
    EXPECT_TRUE(model.stages().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !model.isRunning(); }));
    return model.stages();
}

TEST(TestConnectionModelTest, TheServerDecidesEachStage)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const TemporaryHome home;
    const TemporaryDataHome data;

    // With and without TLS.
    for (const auto &[port, tls] :
         {std::pair{pg.tlsPort, TLSMode::Require}, std::pair{pg.plainPort, TLSMode::Disable}}) {
        const QList<ConnectionTestStage> stages = testOf(draftFor(pg, port, tls, pg.password));
        EXPECT_EQ(stages,
                  (QList<ConnectionTestStage>{{Authentication, true, std::nullopt}, {Query, true, std::nullopt}}));
    }

    const QList<ConnectionTestStage> wrong = testOf(draftFor(pg, pg.tlsPort, TLSMode::Require, QStringLiteral("nope")));
    ASSERT_EQ(namesOf(wrong), QStringList{Authentication});
    EXPECT_FALSE(wrong.front().passed);
    EXPECT_TRUE(wrong.front().message.value_or(QString()).contains(QStringLiteral("password authentication failed")))
        << wrong.front().message.value_or(QString()).toStdString();

    ConnectionDraft refused = draftFor(pg, refusedLoopbackPort(), TLSMode::Disable, pg.password);
    refused.host = QStringLiteral("127.0.0.1");
    const QList<ConnectionTestStage> closed = testOf(refused);
    ASSERT_EQ(namesOf(closed), QStringList{Authentication});
    EXPECT_FALSE(closed.front().passed);
    EXPECT_TRUE(closed.front().message.has_value());
}

TEST(TestConnectionModelTest, ATunnelAddsItsStageFirst)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    const TemporaryHome home;
    const TemporaryDataHome data;
    ConnectionDraft draft = draftFor(pg, pg.plainPort, TLSMode::Disable, pg.password);
    draft.useSSH = true;
    draft.sshHost = ssh.host;
    draft.sshPortText = QString::number(ssh.port);
    draft.sshUser = ssh.user;
    draft.sshAuth = SSHAuthChoice::Password;
    draft.secretValues.sshPassword = ssh.password;
    const QList<ConnectionTestStage> stages = testOf(draft);
    EXPECT_EQ(namesOf(stages), (QStringList{Tunnel, Authentication, Query}));
    for (const ConnectionTestStage &stage : stages)
        EXPECT_TRUE(stage.passed) << stage.name.toStdString() << ": "
                                  << stage.message.value_or(QString()).toStdString();

    // A tunnel that cannot log in is the only stage.
    draft.secretValues.sshPassword = QStringLiteral("wrong");
    const QList<ConnectionTestStage> refused = testOf(draft);
    ASSERT_EQ(namesOf(refused), QStringList{Tunnel});
    EXPECT_FALSE(refused.front().passed);

    // A known_hosts that cannot be read, and a revoked host key, refuse the tunnel in their words.
    draft.secretValues.sshPassword = ssh.password;
    const QString knownHosts = home.path() + QStringLiteral("/.ssh/known_hosts");
    const QString hostAndPort = ssh.host + QLatin1Char(':') + QString::number(ssh.port);
    ASSERT_EQ(::mkfifo(QFile::encodeName(knownHosts).constData(), 0600), 0);
    const QList<ConnectionTestStage> unreadable = testOf(draft);
    ASSERT_EQ(namesOf(unreadable), QStringList{Tunnel});
    EXPECT_FALSE(unreadable.front().passed);
    EXPECT_TRUE(unreadable.front().message.value_or(QString()).contains(
        QStringLiteral("the SSH host key of %1 cannot be checked: \"%2\" cannot be read (it is not a regular "
                       "file); the connection was refused")
            .arg(hostAndPort, knownHosts)))
        << unreadable.front().message.value_or(QString()).toStdString();

    ASSERT_TRUE(QFile::remove(knownHosts));
    QFile serverKeys(ssh.knownHostsPath);
    ASSERT_TRUE(serverKeys.open(QIODevice::ReadOnly));
    QFile revoked(knownHosts);
    ASSERT_TRUE(revoked.open(QIODevice::WriteOnly));
    for (const QByteArray &line : serverKeys.readAll().split('\n')) {
        if (!line.isEmpty())
            revoked.write("@revoked " + line + '\n');
    }
    revoked.close();
    const QList<ConnectionTestStage> refusedKey = testOf(draft);
    ASSERT_EQ(namesOf(refusedKey), QStringList{Tunnel});
    const QString message = refusedKey.front().message.value_or(QString());
    EXPECT_TRUE(message.contains(QStringLiteral("the SSH host key of %1 has been revoked: the server presents "
                                                "ssh-ed25519 SHA256:")
                                     .arg(hostAndPort)))
        << message.toStdString();
    EXPECT_TRUE(
        message.endsWith(QStringLiteral(", which \"%1\" marks as revoked; the connection was refused").arg(knownHosts)))
        << message.toStdString();
}

TEST(TestConnectionModelTest, AnInvalidFormStartsNothingAndKeepsTheLastResult)
{
    auto driver = std::make_shared<ScriptedDriver>();
    TestConnectionModel model;
    ConnectionDraft draft = scriptedDraft();
    model.run(draft, driver, quietTuning());
    driver->fail(0, DBError(DBError::Stage::Network, QStringLiteral("refused")));
    ASSERT_TRUE(waitUntil([&] { return !model.isRunning(); }));
    const QList<ConnectionTestStage> last = model.stages();
    ASSERT_EQ(last.size(), 1);

    QSignalSpy running(&model, &TestConnectionModel::runningChanged);
    draft.portText = QStringLiteral("0");
    model.run(draft, driver, quietTuning());
    EXPECT_FALSE(model.isRunning());
    EXPECT_EQ(model.stages(), last);
    EXPECT_EQ(driver->attempts.size(), 1);
    EXPECT_TRUE(running.isEmpty());
    model.cancel(); // nothing runs: nothing visible changes
    EXPECT_EQ(model.stages(), last);
    EXPECT_TRUE(running.isEmpty());
}

TEST(TestConnectionModelTest, AStoppedTestNeverShowsItsResult)
{
    auto driver = std::make_shared<ScriptedDriver>();
    TestConnectionModel model;
    ConnectionDraft draft = scriptedDraft();

    model.run(draft, driver, quietTuning());
    ASSERT_TRUE(model.isRunning());
    model.cancel();
    EXPECT_FALSE(model.isRunning()) << "Stop acts at once";

    // A new test after Stop: only its result is shown, however the stopped one ends.
    model.run(draft, driver, quietTuning());
    ASSERT_EQ(driver->attempts.size(), 2);
    const auto late = driver->succeed(0); // its "SELECT 1" fails, then it closes
    ASSERT_TRUE(waitUntil([&] { return late->closeCalls == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.isRunning());
    EXPECT_TRUE(model.stages().isEmpty());
    driver->fail(1, DBError(DBError::Stage::Authentication, QStringLiteral("denied"), QStringLiteral("28P01")));
    ASSERT_TRUE(waitUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(model.stages(), (QList<ConnectionTestStage>{{Authentication, false, QStringLiteral("denied")}}));
}

TEST(TestConnectionModelTest, AResultForAModelThatIsGoneIsDropped)
{
    auto driver = std::make_shared<ScriptedDriver>();
    auto model = std::make_unique<TestConnectionModel>();
    ConnectionDraft draft = scriptedDraft();
    model->run(draft, driver, quietTuning());
    model.reset();
    const auto late = driver->succeed(0);
    EXPECT_TRUE(waitUntil([&] { return late->closeCalls == 1; })) << "the tester still closes what it opened";
}

} // namespace
} // namespace pelidor::test
