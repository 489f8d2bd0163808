/*
 * Runs SSHTunnel against live SSH servers and checks its logins, its host key verdicts, the bytes
 * it forwards, and how it ends. A test first takes its server from PELIDOR_REQUIRE_SSH, then
 * builds a TunnelHome, whose environment() decides which keys, agent and known_hosts file the
 * tunnel sees. The tunnel's target is mostly the SSH server's own port, so the banner it sends to
 * every client serves as test data. Starts that should fail go through tunnelError, which hands
 * back the message to compare. The host key table also runs the ssh program on copies of the same
 * files and compares the two verdicts.
 */
#include "KeyFixtures.h"
#include "SSHTestTools.h"

#include "support/AwaitTask.h"
#include "support/LoopbackSockets.h"
#include "support/SSHServerSessions.h"
#include "support/SilentListener.h"
#include "support/TemporaryDataHome.h"
#include "support/TestServices.h"

#include "core/models/DBError.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/ssh/SSHSession.h"
#include "core/ssh/SSHTunnel.h"
#include "core/ssh/SSHWire.h"
#include "core/util/CancellationError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelidor;
using pelidor::test::connectLoopback;
using pelidor::test::await;

namespace {

// A temporary HOME (with .ssh) and data directory for one test.
struct TunnelHome {
    QTemporaryDir home;
    pelidor::test::TemporaryDataHome data;

    // ssh-keygen and QFile::copy do not create missing folders, so .ssh has to exist before a test
    // puts keys there.
    TunnelHome() { QDir(home.path()).mkpath(".ssh"); }
    QString ssh(const QString &name) const { return home.path() + "/.ssh/" + name; }

    // Starts from the live environment but takes SSH_AUTH_SOCK out in every case, so the agent of
    // whoever runs the tests is not consulted. Without an argument the tunnel sees no agent at
    // all; with one it sees just that socket. Paths beginning with "~" are meant to resolve
    // against the temporary home.
    SSHAuthEnvironment environment(std::optional<QString> agentSocket = std::nullopt) const
    {
        SSHAuthEnvironment env = SSHAuthEnvironment::live();
        env.environment.remove("SSH_AUTH_SOCK");
        if (agentSocket)
            env.environment.insert("SSH_AUTH_SOCK", *agentSocket);
        env.homeDirectory = home.path();
        return env;
    }
};

// Without a port the service's main one is used; key and agent logins pass publicKeyOnlyPort
// instead.
SSHConfig tunnelConfig(const pelidor::test::SSHService &ssh, SSHAuthMode mode, std::optional<int> port = {})
{
    return SSHConfig{ssh.host, port.value_or(ssh.port), ssh.user, std::move(mode)};
}

ConnectionSecrets passwordSecrets(const pelidor::test::SSHService &ssh)
{
    return ConnectionSecrets{std::nullopt, ssh.password, std::nullopt};
}

// Expects the start to fail and returns the message. A start that succeeds is recorded as a
// failure and gives an empty string, so the caller's comparison fails as well. Exceptions that are
// not a DBError pass through to the test.
QString tunnelError(SSHTunnel &tunnel)
{
    try {
        await(tunnel.start());
    } catch (const DBError &error) {
        EXPECT_EQ(error.stage(), DBError::Stage::Tunnel);
        return error.message();
    }
    ADD_FAILURE() << "the tunnel started";
    return {};
}

// Reads until `wanted` bytes came, the peer closed, or `patience` ms passed without data.
QByteArray readSome(int fd, qsizetype wanted, int patience = 10'000)
{
    QByteArray bytes;
    while (bytes.size() < wanted) {
        pollfd p{fd, POLLIN, 0};
        // The patience begins anew with each poll, so a peer that trickles data can hold this loop
        // longer than `patience` in total.
        if (::poll(&p, 1, patience) <= 0)
            break;
        char buffer[4096];
        // One recv may take up to 4096 bytes, so the result can be longer than `wanted`; callers
        // therefore test a prefix or a minimum size, not an exact length.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

// End of stream (0) and an error such as a reset (-1) both count as closed. A byte still waiting
// to be read gives false, and so does ten seconds of silence.
bool peerClosed(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

// Tests the condition every 10 ms for up to a minute. It returns as soon as the condition holds,
// so the long limit costs time just when something is wrong. The steady clock keeps a change of
// the system time from moving the deadline.
template <typename F>
bool eventually(F condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Atomic, since a message handler runs on whichever thread logs the message.
std::atomic<int> tunnelWarnings{0};
QtMessageHandler previousHandler = nullptr;

// Counts a warning only if category, beginning and end all match, then passes every message on so
// that normal output is kept. qstrcmp accepts a null category. The previous handler is null until
// the test has stored what qInstallMessageHandler returned, hence the check before the call.
void countTunnelWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "pelidor.ssh") == 0 && message.startsWith("SSH tunnel to ")
        && message.endsWith(" dropped unexpectedly"))
        ++tunnelWarnings;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

TEST(SSHTunnelTest, EachModeLogsInAndSaysHow)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    // The copy lies in the temporary home so that "~/.ssh/rsa_copy" can be found only if the
    // tunnel expands "~" with the environment's home directory; the expected description holds the
    // expanded path.
    QFile::copy(ssh.rsaKeyPath, home.ssh("rsa_copy"));

    // `expected` is the beginning of the description, not all of it: the agent case stops at the
    // opening quote, as the name of the key that follows depends on the agent's contents.
    struct Case {
        SSHAuthMode mode;
        ConnectionSecrets secrets;
        std::optional<QString> agent;
        int port;
        QString expected;
    };
    const Case cases[] = {
        {SSHAuthMode::password(), passwordSecrets(ssh), {}, ssh.port, "password"},
        {SSHAuthMode::keyFile(ssh.ed25519KeyPath),
         {},
         {},
         ssh.publicKeyOnlyPort,
         "key file " + ssh.ed25519KeyPath + " (ed25519)"},
        {SSHAuthMode::keyFile("~/.ssh/rsa_copy"),
         {},
         {},
         ssh.publicKeyOnlyPort,
         "key file " + home.ssh("rsa_copy") + " (rsa)"},
        {SSHAuthMode::agent(), {}, ssh.agentSocket, ssh.publicKeyOnlyPort, "ssh-agent key '"},
    };
    for (const Case &c : cases) {
        SSHTunnel tunnel(tunnelConfig(ssh, c.mode, c.port), "127.0.0.1", ssh.port, c.secrets, home.environment(c.agent));
        const int port = await(tunnel.start());
        EXPECT_GT(port, 0);
        EXPECT_EQ(tunnel.localPort(), port);
        // An assertion that ends the test, because the next line dereferences the optional.
        ASSERT_TRUE(tunnel.authDescription().has_value());
        EXPECT_TRUE(tunnel.authDescription()->startsWith(c.expected)) << tunnel.authDescription()->toStdString();
        await(tunnel.close());
    }
}

TEST(SSHTunnelTest, AutomaticModeFallsBackFromARefusedKeyToThePassword)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    // This key was made a moment ago, so the server has never been told to accept it. It sits
    // under a default name, where automatic mode looks for keys.
    sshtest::runTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", home.ssh("id_ed25519")});
    SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::automatic()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                     home.environment());
    await(tunnel.start());
    EXPECT_EQ(tunnel.authDescription(), QString("password"));
    await(tunnel.close());

    // Without the password the refusals make up the message.
    SSHTunnel refused(tunnelConfig(ssh, SSHAuthMode::automatic()), "127.0.0.1", ssh.port, {}, home.environment());
    // A method that could not be tried is still listed with its reason: no agent socket is set and
    // no password was given, while the key was offered and turned down. The reasons are joined by
    // semicolons, and the key is named by path and type.
    EXPECT_EQ(tunnelError(refused), QStringLiteral("SSH authentication to 127.0.0.1:%1 failed \u2014 ssh-agent: "
                                                   "SSH_AUTH_SOCK is not set; password: no SSH password stored; "
                                                   "key file %2 (ed25519): rejected by server")
                                        .arg(ssh.port)
                                        .arg(home.ssh("id_ed25519")));
}

TEST(SSHTunnelTest, AnAgentKeyTheServerRefusesIsFollowedByTheNextOne)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    // The comment "stranger" becomes the name the agent reports for this key, which the last check
    // relies on.
    sshtest::runTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "stranger", "-f", home.ssh("stranger")});
    QTemporaryDir dir;
    // The agent is declared after its folder and so is destroyed before the folder is removed.
    sshtest::PrivateSSHAgent agent(dir.path() + "/agent");
    ASSERT_TRUE(agent.isRunning());
    // The unknown key goes in first so that the agent lists it first; in the opposite order the
    // login would succeed at once and show nothing about moving on.
    agent.add(home.ssh("stranger"));
    agent.add(ssh.ed25519KeyPath);
    SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::agent(), ssh.publicKeyOnlyPort), "127.0.0.1", ssh.port, {},
                     home.environment(agent.socketPath()));
    await(tunnel.start());
    ASSERT_TRUE(tunnel.authDescription().has_value());
    EXPECT_TRUE(tunnel.authDescription()->startsWith("ssh-agent key '"));
    // The prefix check above would also accept the stranger's key, so this one proves that the
    // login went on to the other.
    EXPECT_NE(tunnel.authDescription(), QString("ssh-agent key 'stranger'"));
}

TEST(SSHTunnelTest, FailuresBeforeAnyLogin)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;

    SSHTunnel noAgent(tunnelConfig(ssh, SSHAuthMode::agent()), "127.0.0.1", ssh.port, {}, home.environment());
    EXPECT_EQ(tunnelError(noAgent), QStringLiteral("SSH authentication to 127.0.0.1:%1 failed \u2014 ssh-agent: "
                                                   "SSH_AUTH_SOCK is not set \u2014 no agent is running")
                                        .arg(ssh.port));
    // A host key met for the first time is recorded in this file, so its absence shows that the
    // tunnel gave up before it met the server.
    EXPECT_FALSE(QFile::exists(AppSupportPaths::knownHostsFile())) << "no connection was made";

    // The stop is requested before start() is called, so the token is already set on entry; the
    // result has to be a CancellationError and not a tunnel error.
    std::stop_source stopped;
    stopped.request_stop();
    SSHTunnel cancelled(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                        home.environment());
    EXPECT_THROW(await(cancelled.start(stopped.get_token())), CancellationError);
    EXPECT_FALSE(QFile::exists(AppSupportPaths::knownHostsFile())) << "no connection was made";

    // A closed port ends the login at once, although a password would follow.
    const int closed = connectLoopback(1) < 0 ? 1 : 9;
    // Port 1 is taken if nothing answers there, otherwise port 9. The agent and the password are
    // both on offer, so a message about the connection, not about authentication, shows that the
    // failure was not put down to a login method.
    SSHTunnel refused(SSHConfig{ssh.host, closed, ssh.user, SSHAuthMode::automatic()}, "127.0.0.1", ssh.port,
                      passwordSecrets(ssh), home.environment(ssh.agentSocket));
    EXPECT_TRUE(tunnelError(refused).startsWith(QStringLiteral("SSH connection to 127.0.0.1:%1 failed: ").arg(closed)));

    // One value just past the top, one below zero, and one bad target behind a valid SSH port, so
    // both ports must be checked. The values are 64 bits wide because a 16-bit port would wrap:
    // 65536 would become 0 and look valid.
    for (const auto &[sshPort, targetPort] : {std::pair<qint64, qint64>{65536, 5432}, {-1, 5432}, {ssh.port, 70000}}) {
        SSHTunnel outOfRange(SSHConfig{ssh.host, sshPort, ssh.user, SSHAuthMode::password()}, "127.0.0.1", targetPort,
                             passwordSecrets(ssh), home.environment());
        const QString message = tunnelError(outOfRange);
        EXPECT_TRUE(message.contains("outside 0\u201365535")) << message.toStdString();
    }
}

// Each block has a TunnelHome of its own, so a key recorded in one cannot decide the next.
TEST(SSHTunnelTest, HostKeysAreTrustedOnFirstUseAndChangedKeysRefused)
{
    PELIDOR_REQUIRE_SSH(ssh);
    {
        const TunnelHome home;
        SSHTunnel first(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                        home.environment());
        await(first.start());
        await(first.close());
        // The whole file is kept to compare after the second login, which must neither add a line
        // nor rewrite one. The bracketed "[host]:port" form is how known_hosts names a host on a
        // port other than 22.
        const QByteArray recorded = sshtest::readText(AppSupportPaths::knownHostsFile()).toUtf8();
        EXPECT_TRUE(recorded.startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(ssh.port).toUtf8())) << recorded.data();
        SSHTunnel second(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                         home.environment());
        await(second.start());
        EXPECT_EQ(sshtest::readText(AppSupportPaths::knownHostsFile()).toUtf8(), recorded);
    }
    {
        // The user's own file, hashed, is honoured: nothing new is recorded.
        const TunnelHome home;
        ASSERT_TRUE(QFile::copy(ssh.knownHostsPath, home.ssh("known_hosts")));
        // -H replaces the host names in the file with salted hashes, so the tunnel can find the
        // entry only by hashing the name it connects to with the salt of each line.
        sshtest::runTool("ssh-keygen", {"-q", "-H", "-f", home.ssh("known_hosts")});
        SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                         home.environment());
        await(tunnel.start());
        EXPECT_FALSE(QFile::exists(AppSupportPaths::knownHostsFile()));
    }
    {
        // Another key of the same types on file: refused, naming host, port and the key.
        const TunnelHome home;
        QByteArray lines;
        for (const char *type : {"ed25519", "ecdsa"}) {
            sshtest::runTool("ssh-keygen", {"-q", "-t", type, "-N", "", "-f", home.ssh(QString("other_") + type)});
            // A .pub file holds type, key and comment and ends in a newline, so putting the host
            // name in front makes a complete known_hosts line.
            lines += QStringLiteral("[127.0.0.1]:%1 ").arg(ssh.port).toUtf8()
                     + sshtest::readText(home.ssh(QString("other_") + type + ".pub")).toUtf8();
        }
        sshtest::writeText(home.ssh("known_hosts"), lines);
        SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                         home.environment());
        const QString message = tunnelError(tunnel);
        EXPECT_TRUE(message.startsWith(QStringLiteral("the SSH host key of 127.0.0.1:%1 has changed").arg(ssh.port)))
            << message.toStdString();
        EXPECT_TRUE(message.contains("SHA256:")) << message.toStdString();
        // A refused key must not be recorded either, or the next login would find it on file.
        EXPECT_FALSE(QFile::exists(AppSupportPaths::knownHostsFile()));
    }
}

namespace {

// The outcomes that ssh and the tunnel are both reduced to, so that they can be compared. Other
// stands for an outcome that neither function could place.
enum class HostKeyVerdict { Accepted, Changed, Revoked, Other };

// Gives words instead of numbers in failed comparisons. The switch has no default, so a compiler
// can warn when a new enumerator is not handled.
const char *verdictName(HostKeyVerdict verdict)
{
    switch (verdict) {
    case HostKeyVerdict::Accepted:
        return "accepted";
    case HostKeyVerdict::Changed:
        return "changed";
    case HostKeyVerdict::Revoked:
        return "revoked";
    case HostKeyVerdict::Other:
        break;
    }
    return "other";
}

// OpenSSH's ssh on the same files, accepting a new key as the program does: its verdict, and
// whether it recorded the key.
std::pair<HostKeyVerdict, bool> sshVerdict(const pelidor::test::SSHService &ssh, const QStringList &knownHostsFiles)
{
    QProcess process;
    // "-F none" and the empty global file keep this machine's own ssh settings and known hosts out
    // of the verdict, and BatchMode keeps ssh from asking for anything. The known hosts files are
    // passed as one list separated by spaces, so their paths must not contain spaces.
    process.setProgram("ssh");
    // The key exchange does not bear on the verdict; ssh's default one costs a third of a second.
    process.setArguments({"-F",
                          "none",
                          "-o",
                          "KexAlgorithms=curve25519-sha256",
                          "-o",
                          "BatchMode=yes",
                          "-o",
                          "ConnectTimeout=10",
                          "-o",
                          "StrictHostKeyChecking=accept-new",
                          "-o",
                          "UserKnownHostsFile=" + knownHostsFiles.join(' '),
                          "-o",
                          "GlobalKnownHostsFile=/dev/null",
                          "-o",
                          "IdentitiesOnly=yes",
                          "-i",
                          ssh.ed25519KeyPath,
                          "-p",
                          QString::number(ssh.port),
                          ssh.user + "@" + ssh.host,
                          "true"});
    // With the null device as input, ssh reads end of file at once and cannot wait for the
    // terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // Reached on a time-out and also if ssh could not be started. No failure is added here, but
    // Other cannot pass unnoticed: the tunnel's verdict differs from it, or is Other too and has
    // added a failure of its own.
    if (!process.waitForFinished(60000))
        return {HostKeyVerdict::Other, false};
    const QByteArray errors = process.readAllStandardError();
    const bool recorded = errors.contains("Permanently added");
    // The remote command is "true", so exit code 0 means that the host key was accepted and the
    // login completed.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {HostKeyVerdict::Accepted, recorded};
    if (errors.contains("REVOKED HOST KEY DETECTED"))
        return {HostKeyVerdict::Revoked, recorded};
    if (errors.contains("REMOTE HOST IDENTIFICATION HAS CHANGED"))
        return {HostKeyVerdict::Changed, recorded};
    ADD_FAILURE() << "ssh: " << errors.constData();
    return {HostKeyVerdict::Other, recorded};
}

// Reads the tunnel's verdict from the text of its error, so a change to the wording of those
// messages ends in Other with a failure that shows the new text. The environment has to carry an
// agent socket whose key the server accepts; otherwise an accepted host key would still end in a
// failed login.
HostKeyVerdict tunnelVerdict(const pelidor::test::SSHService &ssh, const SSHAuthEnvironment &environment)
{
    // An agent key, as a password check costs the server far more time.
    SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::agent()), "127.0.0.1", ssh.port, {}, environment);
    QString message;
    try {
        await(tunnel.start());
        return HostKeyVerdict::Accepted;
    } catch (const DBError &error) {
        message = error.message();
    }
    const QString prefix = QStringLiteral("the SSH host key of %1:%2 ").arg(ssh.host).arg(ssh.port);
    if (message.startsWith(prefix + "has changed"))
        return HostKeyVerdict::Changed;
    if (message.startsWith(prefix + "has been revoked"))
        return HostKeyVerdict::Revoked;
    ADD_FAILURE() << message.toStdString();
    return HostKeyVerdict::Other;
}

} // namespace

TEST(SSHTunnelTest, HostKeyVerdictsAreThoseOfOpenSSH)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const QByteArray name = QStringLiteral("[%1]:%2").arg(ssh.host).arg(ssh.port).toUtf8();
    // The server's own keys, and keys of the same types that are not the server's.
    QMap<QByteArray, QByteArray> right;
    // Keyed by key type, each value being "type base64" without host or comment, so that the table
    // can put any host pattern or marker in front of it.
    for (const QByteArray &line : sshtest::readText(ssh.knownHostsPath).toUtf8().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3 && fields[0] == name)
            right[fields[1]] = fields[1] + ' ' + fields[2];
    }
    // Ends the test if a type is missing, since operator[] would otherwise supply an empty key and
    // the cases built from it would mean nothing.
    ASSERT_EQ(right.size(), 3);
    const QByteArray ed25519 = right["ssh-ed25519"];
    const QByteArray rsa = right["ssh-rsa"];
    QTemporaryDir keys;
    QMap<QByteArray, QByteArray> wrong;
    for (const char *type : {"ed25519", "ecdsa"}) {
        const QString path = keys.filePath(type);
        sshtest::runTool("ssh-keygen", {"-q", "-t", type, "-N", "", "-f", path});
        const QList<QByteArray> fields = sshtest::readText(path + ".pub").toUtf8().split(' ');
        // Keyed by the short ssh-keygen name, such as "ed25519", whereas `right` uses the full
        // name, "ssh-ed25519".
        wrong[type] = fields[0] + ' ' + fields[1];
    }
    // An RSA key that is not the server's: its modulus with one bit changed.
    QByteArray otherRsa = QByteArray::fromBase64(rsa.split(' ')[1]);
    // The modulus is the last field of the blob, so the last byte is its lowest. Flipping the bit
    // of value 2 leaves the number odd, as an RSA modulus has to be: 0xC5 would become 0xC7.
    otherRsa[otherRsa.size() - 1] = char(otherRsa[otherRsa.size() - 1] ^ 2);
    wrong["rsa"] = "ssh-rsa " + otherRsa.toBase64();
    // The server's RSA key with its integers one zero byte longer, the same key to ssh.
    QByteArray longerRsa;
    {
        const QByteArray blob = QByteArray::fromBase64(rsa.split(' ')[1]);
        qsizetype position = 0;
        longerRsa = sshtest::sshString(SSHWire::readString(blob, position));
        // The two fields are the exponent and the modulus. A leading zero byte leaves an integer's
        // value as it was: an exponent of 01 00 01 becomes 00 01 00 01, its length 4 instead of 3.
        // A comparison of raw bytes would then miss that the two keys are equal.
        for (int field = 0; field < 2; ++field)
            longerRsa += sshtest::sshString('\0' + SSHWire::readString(blob, position));
    }
    // A certificate of the server's Ed25519 key, and one whose signature is broken.
    sshtest::runTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", keys.filePath("ca")});
    sshtest::writeText(keys.filePath("server.pub"), ed25519 + '\n');
    // Signing needs just the server's public key, so its private key is not involved. -h makes it
    // a host certificate, and ssh-keygen writes it beside the input as server-cert.pub.
    sshtest::runTool("ssh-keygen", {"-q", "-s", keys.filePath("ca"), "-I", "server", "-h", keys.filePath("server.pub")});
    const QList<QByteArray> certificateFields = sshtest::readText(keys.filePath("server-cert.pub")).toUtf8().split(' ');
    const QByteArray certificate = certificateFields.value(0) + ' ' + certificateFields.value(1);
    QByteArray forged = QByteArray::fromBase64(certificateFields.value(1));
    // The signature is the last field of a certificate, so this changes one bit of it while the
    // key and all the lengths still parse.
    forged[forged.size() - 1] = char(forged[forged.size() - 1] ^ 1);
    const QByteArray forgedCertificate = certificateFields.value(0) + ' ' + forged.toBase64();
    const QString hashable = keys.filePath("hashed");
    // The right key is on the first line and the wrong one on the second; hashing keeps that
    // order, so the table takes them as hashed 0 and 1.
    sshtest::writeText(hashable, name + ' ' + ed25519 + '\n' + name + ' ' + wrong["ed25519"] + '\n');
    sshtest::runTool("ssh-keygen", {"-q", "-H", "-f", hashable});
    const QList<QByteArray> hashed = sshtest::readText(hashable).toUtf8().split('\n');

    QByteArray binary;
    // The same bytes on every run. As 7919 is odd, each 256 steps pass through all byte values,
    // beginning with 13 and 252, so the block contains NULs and also newlines that split it into
    // several lines.
    for (int i = 0; i < 4000; ++i)
        binary.append(char((i * 7919 + 13) % 256));
    const QByteArray wrongLine = name + ' ' + wrong["ed25519"];
    // One set of known hosts files, given alike to ssh and to the tunnel. `what` labels the
    // failures. If `differs` is empty the two must agree on the verdict and on recording the key.
    struct Case {
        std::string what;
        QByteArray userFile;
        QByteArray applicationFile = {};
        // Where the program refuses what ssh records, its verdict and ssh's: a key revoked under
        // the host alone when the host is met on another port, by a certificate whose signature
        // is broken, or on a line whose marker a tab ends; and a revoked RSA key that ssh does
        // not ask for, as its line on file is revoked, meeting an Ed25519 key not on file.
        std::optional<std::pair<HostKeyVerdict, HostKeyVerdict>> differs = {};
    };
    // Some entries depend on small details. The NUL line passes its length, as the constructor
    // would otherwise stop at the NUL. The pattern "*,!name" matches every host but the named one,
    // so its wrong key does not apply here. Cutting 8 characters off the end leaves a key whose
    // base64 is still readable but whose data is too short.
    const std::vector<Case> cases{
        {"wrong key", wrongLine},
        {"wrong key of another type only", name + ' ' + wrong["ecdsa"]},
        {"wrong key in the application's file", "", wrongLine},
        {"wrong key in the user's file, right key in the application's", wrongLine, name + ' ' + ed25519},
        {"overlong line before a wrong key", QByteArray(9000, 'x') + '\n' + wrongLine},
        {"NUL line before a wrong key", QByteArray("x\0y", 3) + QByteArray(200, 'y') + '\n' + wrongLine},
        {"binary before a wrong key", binary + '\n' + wrongLine},
        {"unknown key type before a wrong key", name + " ssh-foo AAAA\n" + wrongLine},
        {"truncated base64 of a wrong key", wrongLine.left(wrongLine.size() - 8)},
        {"junk after the right key", name + ' ' + ed25519 + '\n' + binary},
        {"wrong key of the preferred type beside the right RSA key", wrongLine + '\n' + name + ' ' + rsa},
        {"the right RSA key only", name + ' ' + rsa},
        {"wrong RSA key named rsa-sha2-512", name + " rsa-sha2-512 " + wrong["rsa"].split(' ')[1]},
        {"the host alone, right key", ssh.host.toUtf8() + ' ' + ed25519},
        {"the host alone, wrong key", ssh.host.toUtf8() + ' ' + wrong["ed25519"]},
        {"hashed, right key", hashed.value(0)},
        {"hashed, wrong key", hashed.value(1)},
        {"wildcard, wrong key", "* " + wrong["ed25519"]},
        {"negated, wrong key", "*,!" + name + ' ' + wrong["ed25519"]},
        {"revoked", "@revoked " + name + ' ' + ed25519},
        {"revoked for all hosts, beside the right key", name + ' ' + ed25519, "@revoked * " + ed25519},
        {"revoked Ed25519 key, right RSA key", "@revoked " + name + ' ' + ed25519 + '\n' + name + ' ' + rsa},
        {"RSA key revoked in a longer encoding, beside it",
         "@revoked " + name + " ssh-rsa " + longerRsa.toBase64() + '\n' + name + ' ' + rsa,
         {},
         std::pair{HostKeyVerdict::Revoked, HostKeyVerdict::Changed}},
        {"revoked under the host alone",
         "@revoked " + ssh.host.toUtf8() + ' ' + ed25519,
         {},
         std::pair{HostKeyVerdict::Revoked, HostKeyVerdict::Accepted}},
        {"certificate authority", "@cert-authority " + name + ' ' + ed25519},
        {"certificate of the server's key", name + ' ' + certificate},
        {"revoked certificate of the server's key, beside the key",
         name + ' ' + ed25519 + "\n@revoked " + name + ' ' + certificate},
        // ssh checks a certificate's signature and passes over a line whose signature is broken.
        {"revoked certificate with a broken signature",
         "@revoked " + name + ' ' + forgedCertificate,
         {},
         std::pair{HostKeyVerdict::Revoked, HostKeyVerdict::Accepted}},
        {"revoked, a tab after the marker",
         "@revoked\t" + name + ' ' + ed25519,
         {},
         std::pair{HostKeyVerdict::Revoked, HostKeyVerdict::Accepted}},
    };
    for (const Case &c : cases) {
        const TunnelHome home;
        QTemporaryDir copies;
        // ssh works on copies because accept-new writes new keys to the first file it is given;
        // run on the tunnel's own file, it would record the key there and decide the tunnel's
        // verdict in advance.
        const QString userCopy = copies.filePath("user");
        const QString applicationCopy = copies.filePath("application");
        sshtest::writeText(home.ssh("known_hosts"), c.userFile);
        sshtest::writeText(userCopy, c.userFile);
        sshtest::writeText(applicationCopy, c.applicationFile);
        // With no content the file is left out altogether, so the tunnel meets a missing file, as
        // on a first run.
        if (!c.applicationFile.isEmpty())
            sshtest::writeText(AppSupportPaths::knownHostsFile(), c.applicationFile);
        const auto [openSSH, sshRecorded] = sshVerdict(ssh, {userCopy, applicationCopy});
        const HostKeyVerdict program = tunnelVerdict(ssh, home.environment(ssh.agentSocket));
        QFile applicationFile(AppSupportPaths::knownHostsFile());
        // A missing file reads as empty, which equals an empty `applicationFile` and counts as
        // nothing recorded; any difference from what was written above counts as recorded.
        const bool recorded = (applicationFile.open(QIODevice::ReadOnly) ? applicationFile.readAll() : QByteArray())
                              != c.applicationFile;
        if (!c.differs) {
            // Wrapping one side in std::string makes this a comparison of text; two const char
            // pointers would be compared by address.
            EXPECT_EQ(verdictName(program), std::string(verdictName(openSSH))) << c.what;
            EXPECT_EQ(recorded, sshRecorded) << c.what;
        } else {
            EXPECT_EQ(verdictName(program), std::string(verdictName(c.differs->first))) << c.what;
            EXPECT_EQ(verdictName(openSSH), std::string(verdictName(c.differs->second))) << c.what;
            EXPECT_FALSE(recorded) << c.what;
        }
    }
}

TEST(SSHTunnelTest, AKnownHostsFileThatCannotBeReadRefusesTheLogin)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    const QString user = home.ssh("known_hosts");
    const QString application = AppSupportPaths::knownHostsFile();
    // Builds the complete expected message. Passing path and reason in one arg() call fills %3 and
    // %4 together, so a percent sign in the path is not taken for a placeholder.
    const auto refusal = [&](const QString &path, const QString &reason) {
        return QStringLiteral("the SSH host key of %1:%2 cannot be checked: \"%3\" cannot be read (%4); the "
                              "connection was refused")
            .arg(ssh.host)
            .arg(ssh.port)
            .arg(path, reason);
    };
    // `make` puts something unreadable at `path`, and `reason` is the text expected in the
    // parentheses of the message.
    struct Case {
        QString path;
        std::function<void()> make;
        QString reason;
    };
    // Opening a FIFO for reading blocks until a writer appears, so a tunnel that simply opened
    // these paths would hang instead of refusing. The link that points to itself can never be
    // resolved. An ASSERT inside a lambda leaves just the lambda, not the test.
    std::vector<Case> cases{
        {user, [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(user).constData(), 0600), 0); }, "it is not a regular file"},
        {application, [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(application).constData(), 0600), 0); },
         "it is not a regular file"},
        {user, [&] { ASSERT_TRUE(QDir().mkpath(user)); }, "it is a folder"},
        {user, [&] { ASSERT_TRUE(QFile::link(user, user)); }, "Too many levels of symbolic links"},
    };
    // Root reads a file whatever its mode.
    if (::geteuid() != 0) {
        cases.push_back({user,
                         [&] {
                             sshtest::writeText(user, "");
                             ASSERT_TRUE(QFile::setPermissions(user, {}));
                         },
                         "Permission denied"});
    }
    // The cases share one home, so each obstacle has to be gone before the next is made; two of
    // them at once would blur which path the message names.
    for (const Case &c : cases) {
        c.make();
        SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                         home.environment());
        EXPECT_EQ(tunnelError(tunnel), refusal(c.path, c.reason));
        // isFile() and not exists(), because in one case a FIFO stands at this very path.
        EXPECT_FALSE(QFileInfo(application).isFile()) << c.path.toStdString();
        // Gives the owner access again before the removal. The result is not checked, as the link
        // to itself has no target whose mode could be set.
        QFile::setPermissions(c.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFileInfo(c.path).isDir() ? QDir(c.path).removeRecursively() : QFile::remove(c.path));
    }
}

TEST(SSHTunnelTest, CarriesEachLocalConnectionAsItsOwnChannel)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    // The target is the SSH server itself, which greets every connection with its banner.
    SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                     home.environment());
    const int port = await(tunnel.start());
    // Atomic because the callback may come from another thread than the one that reads the count.
    std::atomic<int> callbacks{0};
    tunnel.setOnUnexpectedClose([&] { ++callbacks; });

    const int a = connectLoopback(port);
    const int b = connectLoopback(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(readSome(a, 8).startsWith("SSH-2.0-"));
    EXPECT_TRUE(readSome(b, 8).startsWith("SSH-2.0-"));
    ::close(a);
    // The other channel goes on: its server answers a client banner with its key exchange.
    const QByteArray banner("SSH-2.0-pelidor_test\r\n");
    // MSG_NOSIGNAL turns a write to a closed socket into an error; without it SIGPIPE would end
    // the whole test program.
    ASSERT_EQ(::send(b, banner.constData(), size_t(banner.size()), MSG_NOSIGNAL), banner.size());
    EXPECT_GE(readSome(b, 64).size(), 64);

    await(tunnel.close());
    EXPECT_EQ(tunnel.localPort(), std::nullopt);
    EXPECT_TRUE(peerClosed(b));
    ::close(b);
    EXPECT_LT(connectLoopback(port), 0) << "the port still accepts";
    // Leaves time for a late callback to arrive: a close that was asked for must not be reported
    // as unexpected.
    QThread::msleep(100);
    EXPECT_EQ(callbacks.load(), 0);
}

TEST(SSHTunnelTest, ADroppedConnectionIsReportedOnce)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                     home.environment());
    const int port = await(tunnel.start());
    std::atomic<int> callbacks{0};
    tunnel.setOnUnexpectedClose([&] { ++callbacks; });
    // The counter is global, so it is reset before the handler that raises it is installed.
    tunnelWarnings = 0;
    previousHandler = qInstallMessageHandler(countTunnelWarnings);

    const int open = connectLoopback(port);
    ASSERT_TRUE(readSome(open, 8).startsWith("SSH-2.0-"));
    // Cuts the connection from the server's end while a channel is open, so the tunnel itself has
    // done nothing to cause the end.
    pelidor::test::killServerSideOf(ssh.port);
    EXPECT_TRUE(eventually([&] { return callbacks.load() == 1; }));
    EXPECT_TRUE(peerClosed(open));
    ::close(open);

    const int late = connectLoopback(port);
    // After the drop the port still accepts, but a new connection is closed straight away, so a
    // client sees an end of stream instead of waiting for an answer.
    ASSERT_GE(late, 0) << "the listener stays open";
    EXPECT_TRUE(peerClosed(late));
    ::close(late);
    // The count had already reached 1; the pause gives a second callback or warning the chance to
    // show itself, perhaps set off by the late connection.
    QThread::msleep(100);
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_EQ(tunnelWarnings.load(), 1);
    EXPECT_EQ(tunnel.localPort(), port);
}

// No local connection is ever made here, so no failed read or write on a channel can reveal the
// drop; the tunnel has to notice it on the SSH connection itself.
TEST(SSHTunnelTest, ADropIsSeenWithoutAnyChannelOpen)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                     home.environment());
    await(tunnel.start());
    std::atomic<int> callbacks{0};
    tunnel.setOnUnexpectedClose([&] { ++callbacks; });
    pelidor::test::killServerSideOf(ssh.port);
    EXPECT_TRUE(eventually([&] { return callbacks.load() == 1; }));
}

TEST(SSHTunnelTest, EveryByteReachesItsLocalConnectionWithoutFurtherTraffic)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    // Six programs talk through one tunnel at the same moment. Each server greets, then answers
    // the client's greeting with its key exchange and waits: nothing but these answers can move
    // a channel along, so one that libssh took in and nobody delivered would stay stuck.
    SSHTunnel tunnel(tunnelConfig(ssh, SSHAuthMode::password()), "127.0.0.1", ssh.port, passwordSecrets(ssh),
                     home.environment());
    const int port = await(tunnel.start());
    const QByteArray banner("SSH-2.0-pelidor_test\r\n");
    int answered = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<int> sockets;
        for (int i = 0; i < 6; ++i)
            sockets.push_back(connectLoopback(port));
        for (const int fd : sockets)
            EXPECT_TRUE(readSome(fd, 8, 5'000).startsWith("SSH-2.0-"));
        // All six banners go out before any answer is read, so the answers cross the tunnel
        // together instead of one after another.
        for (const int fd : sockets)
            ::send(fd, banner.constData(), size_t(banner.size()), MSG_NOSIGNAL);
        for (const int fd : sockets) {
            // The rest of the greeting line, then the key exchange packet.
            if (readSome(fd, 200, 5'000).size() >= 200)
                ++answered;
            ::close(fd);
        }
    }
    // 20 rounds of 6 connections; a single answer that stays stuck for five seconds makes the
    // count fall short.
    EXPECT_EQ(answered, 120);
    await(tunnel.close());
}

TEST(SSHTunnelTest, ALoginCanBeAbandoned)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    // A server that never says a word: the login would wait for its greeting until libssh's own
    // time-out, ten seconds later.
    const pelidor::test::SilentListener silent;
    SSHTunnel tunnel(SSHConfig{"127.0.0.1", silent.port(), ssh.user, SSHAuthMode::password()}, "127.0.0.1", ssh.port,
                     passwordSecrets(ssh), home.environment());
    std::stop_source stop;
    // The timer fires from this thread's event loop, so it depends on await() running that loop
    // while the login is pending.
    QTimer::singleShot(300, [&] { stop.request_stop(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(await(tunnel.start(stop.get_token())), CancellationError);
    // The stop ended it, not libssh's time-out (a busy machine may add seconds to either).
    EXPECT_LT(clock.elapsed(), SSHSession::connectTimeoutSeconds * 1000 / 2);
    // Checked repeatedly, since the exception may reach the test before the socket has been
    // closed.
    EXPECT_TRUE(eventually([&] { return pelidor::test::ownConnectionsTo(silent.port()) == 0; }))
        << "the abandoned login left its connection open";
}

TEST(SSHTunnelTest, DestroyingATunnelNeverWaitsForItsLogin)
{
    PELIDOR_REQUIRE_SSH(ssh);
    const TunnelHome home;
    const pelidor::test::SilentListener silent;
    // Held by pointer so that the test can choose the moment of destruction and time it.
    auto tunnel = std::make_unique<SSHTunnel>(SSHConfig{"127.0.0.1", silent.port(), ssh.user, SSHAuthMode::password()},
                                              "127.0.0.1", ssh.port, passwordSecrets(ssh), home.environment());
    // Started and left waiting for the silent server's greeting.
    auto starting = tunnel->start();
    // Gives the login time to connect, so that the destructor really meets one in progress.
    QThread::msleep(300);
    QElapsedTimer clock;
    clock.start();
    // `starting` outlives the tunnel here and is never awaited, so the time measured is that of
    // the destructor alone.
    tunnel.reset();
    // Waiting for the login would take until libssh's time-out.
    EXPECT_LT(clock.elapsed(), SSHSession::connectTimeoutSeconds * 1000 / 2);
    // The destructor may return before the login has let go of its socket, but the connection
    // still has to disappear in the end.
    EXPECT_TRUE(eventually([&] { return pelidor::test::ownConnectionsTo(silent.port()) == 0; }));
}
