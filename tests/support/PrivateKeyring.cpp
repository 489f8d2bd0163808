#include "support/PrivateKeyring.h"

#include "core/persistence/KeychainSecretsStore.h"
#include "support/WaitUntil.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <signal.h>

namespace pelidor::test {

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// Runs a program that puts itself in the background and returns its output, or an error text.
bool runToEnd(QProcess &process, const QString &program, const QStringList &arguments, QString &error,
              const QByteArray &input = {})
{
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        error = program + QStringLiteral(" did not start: ") + process.errorString();
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

// A connection of its own to the bus at the address, for the life of the object.
class BusConnection
{
public:
    explicit BusConnection(const QString &address)
        : m_name(QStringLiteral("pelidor-private-keyring-") + QUuid::createUuid().toString(QUuid::Id128))
        , m_bus(QDBusConnection::connectToBus(address, m_name))
    {}
    ~BusConnection() { QDBusConnection::disconnectFromBus(m_name); }
    BusConnection(const BusConnection &) = delete;
    BusConnection &operator=(const BusConnection &) = delete;

    QDBusConnection &operator*() { return m_bus; }
    QDBusConnection *operator->() { return &m_bus; }

private:
    QString m_name;
    QDBusConnection m_bus;
};

// Starts gnome-keyring's Secret Service on the bus over the files below `home`, unlocked with
// the password; its process id, or 0 with `error` set.
qint64 startKeyringDaemon(const QString &address, const QString &home, const QString &password, QString &error)
{
    const QString runtime = home + QStringLiteral("/run");
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess keyring;
    keyring.setProcessEnvironment(env);
    if (!runToEnd(keyring, QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")}, error, password.toUtf8()))
        return 0;

    BusConnection bus(address);
    const bool claimed = waitUntil([&] { return bus->interface()->isServiceRegistered(secretsService).value(); },
                                   std::chrono::seconds(30));
    if (!claimed) {
        error = QStringLiteral("gnome-keyring-daemon did not claim ") + secretsService;
        return 0;
    }
    return bus->interface()->servicePid(secretsService).value();
}

// Ends whatever serves the keyring on the bus, and waits until nothing does.
bool endKeyringDaemon(const QString &address)
{
    BusConnection bus(address);
    if (!bus->isConnected())
        return false;
    const QDBusReply<uint> pid = bus->interface()->servicePid(secretsService);
    if (!pid.isValid())
        return true; // none
    ::kill(pid_t(pid.value()), SIGTERM);
    return waitUntil([&] { return !bus->interface()->isServiceRegistered(secretsService).value(); },
                     std::chrono::seconds(30));
}

// Whether the process has ended. The daemons are no children of ours: one that has ended may stay
// a zombie until whoever adopted it reaps it.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) state ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 || line.mid(nameEnd + 2, 1) == "Z";
}

QString defaultCollection(QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(secretsService, servicePath, serviceInterface,
                                                       QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> reply = bus.call(call);
    return reply.isValid() ? reply.value().path() : QString();
}

} // namespace

PrivateKeyring::PrivateKeyring(Service service)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    const auto bytes = QRandomGenerator::global()->generate64();
    m_password = QString::number(bytes, 36) + QUuid::createUuid().toString(QUuid::Id128);
    if (startBus() && service == Service::Keyring)
        startKeyring();
}

PrivateKeyring::~PrivateKeyring()
{
    // The keyring may have been started anew since (restart()).
    if (m_busPid > 0)
        endKeyringDaemon(m_address);
    for (const qint64 pid : {m_keyringPid, m_busPid}) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    }
    // The bus removes its socket from the folder as it ends: removed meanwhile, the file is gone
    // when the folder's removal comes to it, and that removal gives up and leaves the folder.
    for (const qint64 pid : {m_keyringPid, m_busPid}) {
        if (pid > 0 && !waitUntil([pid] { return processEnded(pid); }, std::chrono::seconds(30)))
            ADD_FAILURE() << "process " << pid << " of the private keyring did not end";
    }
}

bool PrivateKeyring::startBus()
{
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // A session bus like the standard one, less its service directories.
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(m_dir.filePath(QStringLiteral("bus")))
                     .toUtf8());
    config.close();
    QProcess daemon;
    if (!runToEnd(daemon, QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--fork"),
                   QStringLiteral("--nosyslog"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--print-pid=1")},
                  m_error))
        return false;
    const QStringList printed = QString::fromUtf8(daemon.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (printed.size() < 2) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    m_address = printed.at(0).trimmed();
    m_busPid = printed.at(1).trimmed().toLongLong();
    return true;
}

bool PrivateKeyring::startKeyring()
{
    m_keyringPid = startKeyringDaemon(m_address, home(), m_password, m_error);
    return m_keyringPid > 0;
}

QString PrivateKeyring::home() const
{
    return m_dir.filePath(QStringLiteral("home"));
}

bool PrivateKeyring::restart(const QString &busAddress, const QString &home, const QString &password)
{
    QString error;
    return endKeyringDaemon(busAddress) && startKeyringDaemon(busAddress, home, password, error) > 0;
}

QProcessEnvironment PrivateKeyring::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("PELIDOR_TEST_KEYRING_PASSWORD"), m_password);
    env.insert(QStringLiteral("PELIDOR_TEST_KEYRING_HOME"), home());
    return env;
}

bool PrivateKeyring::lock(const QString &busAddress)
{
    BusConnection bus(busAddress);
    const QString collection = defaultCollection(*bus);
    QDBusMessage call = QDBusMessage::createMethodCall(secretsService, servicePath, serviceInterface,
                                                       QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
    return !collection.isEmpty() && bus->call(call).type() == QDBusMessage::ReplyMessage;
}

bool PrivateKeyring::unlock(const QString &busAddress, const QString &password)
{
    BusConnection bus(busAddress);
    const QString collection = defaultCollection(*bus);
    QDBusMessage open = QDBusMessage::createMethodCall(secretsService, servicePath, serviceInterface,
                                                       QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus->call(open);
    if (collection.isEmpty() || opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    QDBusArgument secret;
    secret.beginStructure();
    secret << opened.arguments().at(1).value<QDBusObjectPath>() << QByteArray() << password.toUtf8()
           << QStringLiteral("text/plain");
    secret.endStructure();
    QDBusMessage unlock =
        QDBusMessage::createMethodCall(secretsService, servicePath,
                                       QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                       QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(collection)) << QVariant::fromValue(secret);
    return bus->call(unlock).type() == QDBusMessage::ReplyMessage;
}

QMap<QString, QString> keyringItems()
{
    const auto valuesOf = [](const QByteArray &printed, const QString &key) {
        QStringList values;
        const QRegularExpression line(QStringLiteral("^%1 = (.*)$").arg(QRegularExpression::escape(key)),
                                      QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(QString::fromUtf8(printed)); match.hasNext();)
            values.push_back(match.next().captured(1));
        return values;
    };
    // secret-tool lists the items, then reads each one's secret: an item that tests running beside
    // this one delete in between ends the listing ("No such secret item") or drops that secret
    // while its attributes stay printed, which would pair names with other items' secrets. Such a
    // listing is no picture of the keyring at any moment; it is read again, up to a bound.
    QByteArray lastErrors;
    for (int attempt = 0; attempt < 50; ++attempt) {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                   QStringLiteral("server"), KeychainSecretsStore::service});
        if (!tool.waitForFinished(60'000)) {
            ADD_FAILURE() << "secret-tool did not finish";
            return {};
        }
        const QByteArray printed = tool.readAllStandardOutput();
        lastErrors = tool.readAllStandardError();
        const QStringList secrets = valuesOf(printed, QStringLiteral("secret"));
        const QStringList names = valuesOf(lastErrors, QStringLiteral("attribute.user"));
        const bool whole = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0
                           && !lastErrors.contains("secret-tool:") && secrets.size() == names.size();
        if (!whole)
            continue;
        QMap<QString, QString> items;
        for (qsizetype i = 0; i < names.size(); ++i)
            items.insert(names[i], secrets[i]);
        return items;
    }
    ADD_FAILURE() << "secret-tool gave no whole listing of the keyring: " << lastErrors.toStdString();
    return {};
}

} // namespace pelidor::test
