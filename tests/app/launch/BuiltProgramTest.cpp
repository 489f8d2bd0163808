#include "core/models/ConnectionConfig.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/InMemorySecretsStore.h"
#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/SessionStore.h"
#include "core/persistence/SessionTabState.h"
#include "core/util/JsonReader.h"
#include "support/AwaitTask.h"
#include "support/TestServices.h"
#include "support/app/Screenshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

// Starts the built program on an X server of the test's own (Xvfb, on a display it picks
// itself), watches from outside for its main window to be mapped, then stops it with a
// termination signal and expects a clean exit. Nothing in the program knows it is tested.

namespace {

constexpr int startTimeoutMs = 30'000;
constexpr int exitTimeoutMs = 10'000;

// Children die with the test, even if it crashes; Xvfb then still removes its lock files.
void dieWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Asks a child to stop, then kills it; QProcess's own destructor would only kill it.
class StopOnExit
{
public:
    explicit StopOnExit(QProcess &process) : m_process(process) {}
    StopOnExit(const StopOnExit &) = delete;
    StopOnExit &operator=(const StopOnExit &) = delete;
    ~StopOnExit()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5'000)) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }

private:
    QProcess &m_process;
};

QString programPath()
{
    return pelidor::test::buildDirectory() + QStringLiteral("/bin/pelidor");
}

// Runs an X client to completion and returns its standard output, empty when it failed.
QString runXClient(const QString &program, const QStringList &arguments)
{
    QProcess client;
    client.start(program, arguments);
    if (!client.waitForFinished(10'000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        client.kill();
        client.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(client.readAllStandardOutput());
}

} // namespace

#define PELIDOR_REQUIRE_TOOL(path, name) \
    do { \
        if ((path).isEmpty()) { \
            if (::pelidor::test::runningUnderCI()) \
                FAIL() << name << " is not installed (packages xvfb and x11-utils)"; \
            GTEST_SKIP() << "*** SKIPPED: " << name << " is not installed (packages xvfb and x11-utils) ***"; \
        } \
    } while (false)

// An X server of the test's own and an environment for the program with a home of its own.
class BuiltProgramFixture
{
protected:
    // Fails the test (returns false) when the tools or the program are missing or Xvfb gives
    // no display.
    void startDesktop()
    {
        const QString xvfbPath = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        m_xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        m_xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        PELIDOR_REQUIRE_TOOL(xvfbPath, "Xvfb");
        PELIDOR_REQUIRE_TOOL(m_xwininfo, "xwininfo");
        PELIDOR_REQUIRE_TOOL(m_xprop, "xprop");
        ASSERT_TRUE(QFile::exists(programPath())) << programPath().toStdString() << " is not built";

        // Xvfb picks a free display and writes its number to the descriptor given, once it
        // accepts connections.
        dieWithParent(m_xvfb);
        m_xvfb.start(xvfbPath, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-noreset")});
        ASSERT_TRUE(m_xvfb.waitForStarted()) << m_xvfb.errorString().toStdString();
        QByteArray displayNumber;
        const QDeadlineTimer xvfbDeadline(startTimeoutMs);
        while (!displayNumber.endsWith('\n') && !xvfbDeadline.hasExpired() && m_xvfb.state() == QProcess::Running) {
            m_xvfb.waitForReadyRead(200);
            displayNumber += m_xvfb.readAllStandardOutput();
        }
        ASSERT_TRUE(displayNumber.endsWith('\n'))
            << "Xvfb gave no display: " << m_xvfb.readAllStandardError().toStdString();
        m_display = QLatin1Char(':') + QString::fromLatin1(displayNumber.trimmed());

        // A home of its own, and no session-bus autolaunch: nothing of the run outlives it.
        ASSERT_TRUE(m_scratch.isValid());
        const QString home = m_scratch.filePath(QStringLiteral("home"));
        const QString runtime = m_scratch.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XAUTHORITY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "WAYLAND_DISPLAY"}) {
            m_environment.remove(QString::fromLatin1(name));
        }
        m_environment.insert(QStringLiteral("DISPLAY"), m_display);
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("HOME"), home);
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        if (m_environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty()) {
            const QString noBus = m_scratch.filePath(QStringLiteral("no-bus"));
            m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + noBus);
        }
    }

    // The ids of the mapped top-level windows titled "pelidor" (of one process when given).
    // Qt also gives its hidden helper windows the program's name, so each candidate is checked.
    QStringList shownWindows(std::optional<qint64> process = std::nullopt) const
    {
        static const QRegularExpression named(QStringLiteral(R"(^\s*(0x[0-9a-fA-F]+) "pelidor":)"),
                                              QRegularExpression::MultilineOption);
        const QString tree = runXClient(m_xwininfo, {QStringLiteral("-display"), m_display, QStringLiteral("-root"),
                                                     QStringLiteral("-tree")});
        QStringList shown;
        for (const QRegularExpressionMatch &match : named.globalMatch(tree)) {
            const QString id = match.captured(1);
            const QString info = runXClient(m_xwininfo,
                                            {QStringLiteral("-display"), m_display, QStringLiteral("-id"), id});
            if (!info.contains(QStringLiteral("Map State: IsViewable")))
                continue;
            if (process
                && runXClient(m_xprop, {QStringLiteral("-display"), m_display, QStringLiteral("-id"), id,
                                        QStringLiteral("_NET_WM_PID")})
                           .trimmed()
                       != QStringLiteral("_NET_WM_PID(CARDINAL) = ") + QString::number(*process)) {
                continue;
            }
            shown.append(id);
        }
        return shown;
    }

    // Waits until the program shows at least `count` windows; the ids, fewer when it did not.
    QStringList waitForWindows(QProcess &app, qsizetype count) const
    {
        QStringList shown;
        const QDeadlineTimer deadline(startTimeoutMs);
        while (shown.size() < count && !deadline.hasExpired() && app.state() == QProcess::Running) {
            shown = shownWindows(app.processId());
            if (shown.size() < count)
                app.waitForFinished(100); // a pause that ends early if the program exits
        }
        return shown;
    }

    void start(QProcess &app, const std::function<void()> &inChild = {}) const
    {
        app.setChildProcessModifier([inChild] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // In a process group of its own: stopped here (SIGSTOP), it is never a stopped job of
            // the test runner's group, which, once orphaned, the kernel would hang up and
            // continue whole, the runner and the tests beside this one with it.
            ::setpgid(0, 0);
            // As from a terminal: a script's background job (the test runner may be one) has
            // SIGINT ignored, which the program would keep.
            for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
                ::signal(signalNumber, SIG_DFL);
            if (inChild)
                inChild();
        });
        app.setProcessEnvironment(m_environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(programPath(), {});
        app.waitForStarted();
    }

    QString m_xwininfo;
    QString m_xprop;
    QProcess m_xvfb;
    StopOnExit m_stopXvfb{m_xvfb};
    QString m_display;
    QTemporaryDir m_scratch;
    QProcessEnvironment m_environment;
};

class BuiltProgramTest : public ::testing::TestWithParam<int>, protected BuiltProgramFixture
{};

TEST_P(BuiltProgramTest, ShowsItsWindowAndQuitsCleanlyOnSignal)
{
    startDesktop();
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString home = m_environment.value(QStringLiteral("HOME"));

    // A saved connection with one SQL tab in the session and its buffer, which start-up restores
    // (the restored text's write then waits its second, so the signal comes while it waits), and a
    // buffer no tab owns, which start-up keeps aside: its going shows that start-up is done.
    const QString appDirectory = home + QStringLiteral("/.local/share/pelidor");
    const QString buffers = appDirectory + QStringLiteral("/Buffers");
    ASSERT_TRUE(QDir().mkpath(buffers));
    pelidor::ConnectionConfig connection;
    connection.id = QUuid::createUuid();
    connection.name = QStringLiteral("Restored");
    connection.host = QStringLiteral("127.0.0.1");
    connection.database = QStringLiteral("app");
    connection.user = QStringLiteral("app");
    {
        pelidor::ConnectionsStore connections(appDirectory, std::make_shared<pelidor::InMemorySecretsStore>());
        pelidor::test::await(connections.replaceAll({connection}));
    }
    const QUuid tab = QUuid::createUuid();
    pelidor::SessionSnapshot session;
    session.connections.insert(pelidor::uuidToJson(connection.id),
                               {{pelidor::SessionTabState{.id = tab,
                                                          .kind = pelidor::SessionTabState::Kind::sql(),
                                                          .database = QStringLiteral("app"),
                                                          .title = QStringLiteral("Query 1")}},
                                tab});
    const QString sessionFile = appDirectory + QStringLiteral("/session.json");
    pelidor::SessionStore(sessionFile).writeNowSynchronously(session);
    const QString tabBuffer = buffers + QLatin1Char('/') + pelidor::uuidToJson(tab) + QStringLiteral(".sql");
    const QString orphanBuffer = buffers + QStringLiteral("/6F9619FF-8B86-D011-B42D-00C04FC964FF.sql");
    for (const auto &[path, content] :
         {std::pair{tabBuffer, QByteArray("SELECT 'kept'")}, std::pair{orphanBuffer, QByteArray("x")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    QProcess app;
    StopOnExit stopApp(app);
    start(app);
    ASSERT_TRUE(app.waitForStarted()) << app.errorString().toStdString();

    const QStringList shown = waitForWindows(app, 1);
    ASSERT_EQ(shown.size(), 1) << "no window \"pelidor\" was shown:\n" << app.readAll().toStdString();
    const QString window = shown.constFirst();
    const QString hints = runXClient(m_xprop, {QStringLiteral("-display"), m_display, QStringLiteral("-id"), window,
                                               QStringLiteral("WM_NORMAL_HINTS")});
    EXPECT_TRUE(hints.contains(QStringLiteral("program specified minimum size: 760 by 480"))) << hints.toStdString();

    const QDeadlineTimer startedDeadline(startTimeoutMs);
    while (QFile::exists(orphanBuffer) && !startedDeadline.hasExpired() && app.state() == QProcess::Running)
        app.waitForFinished(50); // a pause that ends early if the program exits
    ASSERT_FALSE(QFile::exists(orphanBuffer)) << "start-up did not finish:\n" << app.readAll().toStdString();
    EXPECT_TRUE(QFile::exists(buffers + QStringLiteral("/Tabs not restored/6F9619FF-8B86-D011-B42D-00C04FC964FF.sql")));

    // Gone, so that only the write at termination can bring it back.
    ASSERT_TRUE(QFile::remove(sessionFile));
    ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), GetParam()), 0);
    ASSERT_TRUE(app.waitForFinished(exitTimeoutMs)) << "the program ignored the signal";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.readAll().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();

    // The signal quit like Quit does: the session was written at termination, naming the
    // restored tab, whose text is still on disk. (Under the sanitizers a wait left suspended at
    // exit would be reported as a leak and fail the exit code above.)
    EXPECT_EQ(pelidor::SessionSnapshot::fromJsonData([&] {
                  QFile written(sessionFile);
                  return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
              }()),
              session);
    QFile buffer(tabBuffer);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(buffer.readAll(), QByteArray("SELECT 'kept'"));
}

INSTANTIATE_TEST_SUITE_P(Signals, BuiltProgramTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

class BuiltProgramStartsTest : public ::testing::Test, protected BuiltProgramFixture
{
protected:
    // Reads the program's output until it holds `text` (or the program ends); all of it.
    static QByteArray outputUntil(QProcess &app, const QByteArray &text, QByteArray &output)
    {
        const QDeadlineTimer deadline(60'000);
        while (!output.contains(text) && !deadline.hasExpired() && app.state() == QProcess::Running) {
            app.waitForReadyRead(100);
            output += app.readAll();
        }
        return output += app.readAll();
    }

    // A start made as a user makes it, which hands over: it ends with 0 at once.
    void handsOver(const char *what)
    {
        QProcess start;
        StopOnExit stop(start);
        this->start(start);
        ASSERT_TRUE(start.waitForFinished(startTimeoutMs)) << what << ": the start did not end";
        EXPECT_EQ(start.exitCode(), 0) << what << ":\n" << start.readAll().toStdString();
    }
};

// Starts over a data folder deeper than a local socket's path can name, with a lock file left
// unreadable (dated ahead of the clock, as after a power loss), as "nohup pelidor &" starts it.
TEST_F(BuiltProgramStartsTest, LaterStartsReachTheRunningProgramAndOnlyWhileTheyWait)
{
    startDesktop();
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString dataHome = m_scratch.filePath(QString(110, QLatin1Char('d')));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    const QString appDirectory = dataHome + QStringLiteral("/pelidor");
    ASSERT_TRUE(QDir().mkpath(appDirectory));
    ASSERT_TRUE(QFile::setPermissions(appDirectory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                        | QFile::ExeOther));
    const QString lockFile = appDirectory + QStringLiteral("/pelidor.lock");
    {
        QFile garbage(lockFile);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        ASSERT_EQ(garbage.write("\x01\x02"), 2);
        ASSERT_TRUE(garbage.flush());
        ASSERT_TRUE(garbage.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    }

    QProcess first;
    StopOnExit stopFirst(first);
    start(first, [] { ::signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(first.waitForStarted()) << first.errorString().toStdString();
    ASSERT_EQ(waitForWindows(first, 1).size(), 1) << "no window \"pelidor\":\n" << first.readAll().toStdString();
    // Its lock names the process, host, machine and boot: not for other users of the folder.
    EXPECT_EQ(QFile::permissions(lockFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // The hang-up it was started to ignore leaves it running: the next start hands over to it.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGHUP), 0);
    handsOver("after the hang-up");
    ASSERT_EQ(waitForWindows(first, 2).size(), 2) << first.readAll().toStdString();

    // A start that gave up while the program was stopped is not served once it runs again,
    // though its message still waits for the user.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);
    QProcess refused;
    StopOnExit stopRefused(refused);
    start(refused);
    QByteArray said;
    outputUntil(refused, "did not open a window for this start", said);
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGCONT), 0);
    ASSERT_TRUE(said.contains("pelidor: Another pelidor (process " + QByteArray::number(first.processId()) + ")"))
        << said.toStdString();
    ASSERT_EQ(refused.state(), QProcess::Running) << "the refused start did not wait for its message to be read";
    // Taken in turn: once a later start is answered, the one before was read and dropped.
    handsOver("after the stop");
    EXPECT_EQ(waitForWindows(first, 3).size(), 3);
    EXPECT_EQ(shownWindows(first.processId()).size(), 3);

    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
    ASSERT_TRUE(first.waitForFinished(exitTimeoutMs)) << "the program ignored SIGTERM";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.readAll().toStdString();
}

// With a runtime folder that leaves no room for the socket, the running program says so in its
// log, and a later start refuses at once, saying why.
TEST_F(BuiltProgramStartsTest, AStartThatCannotReachTheRunningProgramSaysWhyAtOnce)
{
    startDesktop();
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString runtime = m_scratch.filePath(QString(100, QLatin1Char('r')));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    const QByteArray reason = "is longer than a local socket's path can be";

    QProcess first;
    StopOnExit stopFirst(first);
    start(first);
    ASSERT_TRUE(first.waitForStarted()) << first.errorString().toStdString();
    ASSERT_EQ(waitForWindows(first, 1).size(), 1) << "no window \"pelidor\":\n" << first.readAll().toStdString();
    QByteArray logged;
    outputUntil(first, reason, logged);
    EXPECT_TRUE(logged.contains("pelidor: a second start over this data folder cannot ask this program for a window: "))
        << logged.toStdString();

    QProcess refused;
    StopOnExit stopRefused(refused);
    start(refused);
    QByteArray said;
    outputUntil(refused, reason, said);
    EXPECT_TRUE(said.contains(", and this start cannot ask it for a window: ")) << said.toStdString();
    EXPECT_TRUE(said.contains(reason)) << said.toStdString();
}
