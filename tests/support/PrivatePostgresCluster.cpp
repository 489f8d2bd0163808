/*
 * Creates a throwaway PostgreSQL server in a temporary directory and drives it through initdb and
 * pg_ctl. The constructor writes the password file, runs initdb, then writes the port and other
 * settings and starts the server. The commands that must succeed go through run(), which turns a
 * failure into m_error with the end of the server log; launch() below it decides which OS user
 * runs them. The server outlives the pg_ctl process that started it, so its state is read from
 * pg_ctl status or from postmaster.pid in the data directory, not from a QProcess.
 */
#include "support/PrivatePostgresCluster.h"

#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelidor::test {

namespace {

QString binariesDirectory()
{
    const QString configured = qEnvironmentVariable("PELIDOR_PG_BINDIR");
    return configured.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : configured;
}

// Draws 24 characters from 62 ASCII letters and digits, so the constructor's toLatin1() loses
// nothing and the password needs no quoting.
QString randomSecret()
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString secret;
    for (int i = 0; i < 24; ++i)
        secret.append(alphabet.at(QRandomGenerator::global()->bounded(int(alphabet.size()))));
    return secret;
}

// Tests a port by binding it on loopback and closing it again. The answer holds only for that
// moment: another process can take the port before the server binds it, which is why the
// constructor tries more than one port.
bool portIsFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// A free loopback port outside the kernel's ephemeral range, as scripts/test-services.sh picks
// them: a port the kernel hands out to outgoing connections could be taken while the server
// is stopped.
int pickPort()
{
    // Used when the kernel's range cannot be read or does not split into two numbers.
    int low = 32768;
    int high = 60999;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QStringList parts = QString::fromLatin1(range.readAll()).simplified().split(QLatin1Char(' '));
        if (parts.size() == 2) {
            low = parts[0].toInt();
            high = parts[1].toInt();
        }
    }
    int from = 10000;
    int to = 65000;
    // Picks the side of the ephemeral range that has room. A range of 32768 to 60999 gives ports
    // 15000 to 32767; one of 1024 to 60999 leaves no room below, so it gives 61000 to 65000.
    if (low > 16000) {
        from = 15000;
        to = low - 1;
    } else if (high < 64000) {
        from = high + 1;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // bounded() excludes its upper limit, so the + 1 lets `to` itself be drawn.
        const int port = from + int(QRandomGenerator::global()->bounded(quint32(to - from + 1)));
        if (portIsFree(port))
            return port;
    }
    // No free port turned up in 1000 draws.
    return 0;
}

const char *modeName(PrivatePostgresCluster::StopMode mode)
{
    switch (mode) {
    case PrivatePostgresCluster::StopMode::Smart:
        return "smart";
    case PrivatePostgresCluster::StopMode::Fast:
        return "fast";
    case PrivatePostgresCluster::StopMode::Immediate:
        return "immediate";
    }
    return "fast";
}

} // namespace

bool PrivatePostgresCluster::available()
{
    const QString binaries = binariesDirectory();
    if (!QFileInfo(binaries + QStringLiteral("/initdb")).isExecutable()
        || !QFileInfo(binaries + QStringLiteral("/pg_ctl")).isExecutable())
        return false;
    // initdb refuses to run as root: then the cluster belongs to the postgres OS user.
    return ::geteuid() != 0 || ::getpwnam("postgres") != nullptr;
}

PrivatePostgresCluster::PrivatePostgresCluster()
    : m_binaries(binariesDirectory())
    , m_password(randomSecret())
    , m_asPostgres(::geteuid() == 0)
{
    // Has to come before the chown step below, which relies on the postgres OS user existing when
    // running as root.
    if (!available()) {
        m_error = QStringLiteral("the PostgreSQL server programs are not installed in ") + m_binaries;
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory: ") + m_dir.errorString();
        return;
    }
    const QString passwordFile = m_dir.filePath(QStringLiteral("superuser-password"));
    {
        // The inner scope closes the file, and so flushes the password to disk, before initdb
        // reads it.
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_password.toLatin1() + '\n') < 0) {
            m_error = QStringLiteral("cannot write ") + passwordFile;
            return;
        }
    }
    if (m_asPostgres) {
        // Not null here: available() has already looked the user up for the root case. Both the
        // directory and the file change hands, since initdb runs as that user and must create the
        // data directory and read the password.
        const passwd *postgres = ::getpwnam("postgres");
        const QByteArray directory = QFile::encodeName(m_dir.path());
        const QByteArray password = QFile::encodeName(passwordFile);
        if (::chown(directory.constData(), postgres->pw_uid, postgres->pw_gid) != 0
            || ::chown(password.constData(), postgres->pw_uid, postgres->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand ") + m_dir.path() + QStringLiteral(" to the postgres OS user");
            return;
        }
    }
    const bool initialised = run({m_binaries + QStringLiteral("/initdb"), QStringLiteral("-D"), dataDirectory(),
                                  QStringLiteral("-U"), user(), QStringLiteral("--pwfile=") + passwordFile,
                                  QStringLiteral("-A"), QStringLiteral("scram-sha-256"), QStringLiteral("-E"),
                                  QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                                  QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
                                 120'000);
    // Removed whether or not initdb succeeded, so the password does not stay on disk in plain
    // text.
    QFile::remove(passwordFile);
    if (!initialised)
        return;

    // Each attempt draws a new port, in case the last one was taken between the check and the
    // server's start. If all three fail, m_error keeps the last failure.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = pickPort();
        // The server reads postgresql.auto.conf after postgresql.conf, so these values win over
        // initdb's defaults. The file already exists, and truncating it keeps its owner, so a
        // server running as postgres can still read it.
        QFile conf(dataDirectory() + QStringLiteral("/postgresql.auto.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write ") + conf.fileName();
            return;
        }
        conf.write(QStringLiteral("listen_addresses = '127.0.0.1'\n"
                                  "port = %1\n"
                                  "unix_socket_directories = ''\n"
                                  "ssl = off\n"
                                  "fsync = off\n"
                                  "synchronous_commit = off\n"
                                  "full_page_writes = off\n")
                       .arg(m_port)
                       .toUtf8());
        conf.close();
        if (start())
            return;
    }
}

PrivatePostgresCluster::~PrivatePostgresCluster()
{
    // Runs before m_dir is destroyed, so the server is gone before its files are removed. Without
    // a pid file there is nothing to stop, as when the constructor gave up early.
    if (QFile::exists(dataDirectory() + QStringLiteral("/postmaster.pid")))
        stop(StopMode::Immediate);
}

QString PrivatePostgresCluster::dataDirectory() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

bool PrivatePostgresCluster::isRunning() const
{
    // pg_ctl status answers 0 only while the postmaster of the data directory is alive.
    QProcess status;
    // Uses launch() rather than run(): a stopped server is a normal answer here and must not
    // overwrite m_error.
    launch(status,
           {m_binaries + QStringLiteral("/pg_ctl"), QStringLiteral("status"), QStringLiteral("-D"), dataDirectory()});
    return status.waitForFinished(60'000) && status.exitStatus() == QProcess::NormalExit && status.exitCode() == 0;
}

bool PrivatePostgresCluster::stop(StopMode mode, bool wait)
{
    // The exit status is not the answer: the server may have ended on its own meanwhile (a smart
    // stop whose last session just left), when pg_ctl finds nothing to stop.
    const bool delivered = pgCtl(
        {QStringLiteral("stop"), QStringLiteral("-m"), QString::fromLatin1(modeName(mode)), QStringLiteral("-W")});
    if (!wait)
        return delivered;
    // With -W pg_ctl returns once the signal is sent, so the wait happens here. The server removes
    // postmaster.pid at the end of its shutdown.
    const QString pidFile = dataDirectory() + QStringLiteral("/postmaster.pid");
    if (waitUntil([&] { return !QFile::exists(pidFile); }))
        return true;
    m_error = withLogTail(QStringLiteral("the server did not stop"));
    return false;
}

bool PrivatePostgresCluster::start()
{
    // -w makes pg_ctl wait until the server is ready, for up to 60 seconds. The log named by -l is
    // the one withLogTail() reads.
    return pgCtl({QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                  QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log"))});
}

bool PrivatePostgresCluster::pgCtl(const QStringList &arguments, int timeoutMs)
{
    QStringList command{m_binaries + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDirectory()};
    command += arguments;
    return run(command, timeoutMs);
}

bool PrivatePostgresCluster::run(const QStringList &command, int timeoutMs)
{
    QProcess process;
    // Merged so that the error text holds what the program wrote to either channel.
    process.setProcessChannelMode(QProcess::MergedChannels);
    launch(process, command);
    const bool finished = process.waitForFinished(timeoutMs);
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (!finished)
        process.kill();
    m_error = withLogTail(command.join(QLatin1Char(' ')) + QStringLiteral(" failed:\n")
                          + QString::fromLocal8Bit(process.readAll()));
    return false;
}

void PrivatePostgresCluster::launch(QProcess &process, const QStringList &command) const
{
    // Gives the programs an empty input, so none can block waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    // The -- ends runuser's own options, so that -D and the like reach the command.
    if (m_asPostgres)
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    else
        process.start(command.first(), command.mid(1));
}

QString PrivatePostgresCluster::withLogTail(const QString &what) const
{
    QFile log(m_dir.filePath(QStringLiteral("server.log")));
    if (!log.open(QIODevice::ReadOnly))
        return what;
    const QStringList lines = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'));
    // Keeps the last 20 pieces: of 50, mid() starts at 30. The max() keeps the start at 0 for a
    // shorter log.
    return what + QStringLiteral("\nserver log:\n") + lines.mid(std::max<qsizetype>(0, lines.size() - 20)).join('\n');
}

} // namespace pelidor::test
