#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pelidor::test {

// A PostgreSQL cluster of one test's own, for tests that stop or restart the server: doing that
// to the clusters of scripts/test-services.sh would break the tests sharing them under ctest -j.
// Made the way that script makes its clusters (initdb into a temporary directory, pg_ctl), from
// the PostgreSQL programs in PELIDOR_PG_BINDIR or /usr/lib/postgresql/15/bin; when the tests run
// as root (as under CI) the server runs as the postgres OS user. It listens on 127.0.0.1 only,
// on a port outside the kernel's ephemeral range (so no outgoing connection takes it while the
// server is down), with TLS off and no unix socket; its one role is the superuser "postgres"
// with a random password. The destructor stops the server at once and removes the directory.
//
// Every call blocks until its programs have ended: a few seconds at most.
class PrivatePostgresCluster
{
public:
    enum class StopMode { Smart, Fast, Immediate };

    // Creates and starts the cluster; isRunning() tells whether that worked, error() why not.
    PrivatePostgresCluster();
    ~PrivatePostgresCluster();
    PrivatePostgresCluster(const PrivatePostgresCluster &) = delete;
    PrivatePostgresCluster &operator=(const PrivatePostgresCluster &) = delete;

    // Whether the PostgreSQL server programs are installed here.
    static bool available();

    bool isRunning() const;
    // What went wrong last, with the end of the server's log.
    const QString &error() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("postgres"); }
    const QString &password() const { return m_password; }
    QString database() const { return QStringLiteral("postgres"); }

    // Asks the server to stop. With `wait`, returns once it has stopped (true when it has);
    // without, returns at once (true when the request was delivered): a smart stop then leaves
    // the server running for the sessions it has, refusing new ones as shutting down.
    bool stop(StopMode mode, bool wait = true);
    // Starts the stopped server on the same port; true once it accepts connections.
    bool start();

private:
    // Starts the command as the cluster's owner.
    void launch(QProcess &process, const QStringList &command) const;
    bool run(const QStringList &command, int timeoutMs);
    bool pgCtl(const QStringList &arguments, int timeoutMs = 60'000);
    QString dataDirectory() const;
    QString withLogTail(const QString &what) const;

    QTemporaryDir m_dir;
    QString m_binaries;
    QString m_password;
    int m_port = 0;
    bool m_asPostgres = false;
    QString m_error;
};

} // namespace pelidor::test
