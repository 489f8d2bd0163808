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

// The id of a mapped top-level window titled "pelidor", or empty while there is none. Qt
// also gives its hidden helper windows the program's name, so each candidate is checked.
QString shownMainWindow(const QString &xwininfo, const QString &display)
{
    static const QRegularExpression named(QStringLiteral(R"(^\s*(0x[0-9a-fA-F]+) "pelidor":)"),
                                          QRegularExpression::MultilineOption);
    const QString tree = runXClient(xwininfo, {QStringLiteral("-display"), display, QStringLiteral("-root"),
                                               QStringLiteral("-tree")});
    for (const QRegularExpressionMatch &match : named.globalMatch(tree)) {
        const QString id = match.captured(1);
        const QString info = runXClient(xwininfo, {QStringLiteral("-display"), display, QStringLiteral("-id"), id});
        if (info.contains(QStringLiteral("Map State: IsViewable")))
            return id;
    }
    return {};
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

class BuiltProgramTest : public ::testing::TestWithParam<int>
{};

TEST_P(BuiltProgramTest, ShowsItsWindowAndQuitsCleanlyOnSignal)
{
    const QString xvfbPath = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    PELIDOR_REQUIRE_TOOL(xvfbPath, "Xvfb");
    PELIDOR_REQUIRE_TOOL(xwininfo, "xwininfo");
    PELIDOR_REQUIRE_TOOL(xprop, "xprop");
    const QString program = programPath();
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString() << " is not built";

    // Xvfb picks a free display and writes its number to the descriptor given, once it
    // accepts connections.
    QProcess xvfb;
    dieWithParent(xvfb);
    StopOnExit stopXvfb(xvfb);
    xvfb.start(xvfbPath, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-noreset")});
    ASSERT_TRUE(xvfb.waitForStarted()) << xvfb.errorString().toStdString();
    QByteArray displayNumber;
    const QDeadlineTimer xvfbDeadline(startTimeoutMs);
    while (!displayNumber.endsWith('\n') && !xvfbDeadline.hasExpired() && xvfb.state() == QProcess::Running) {
        xvfb.waitForReadyRead(200);
        displayNumber += xvfb.readAllStandardOutput();
    }
    ASSERT_TRUE(displayNumber.endsWith('\n')) << "Xvfb gave no display: " << xvfb.readAllStandardError().toStdString();
    const QString display = QLatin1Char(':') + QString::fromLatin1(displayNumber.trimmed());

    // A home of its own, and no session-bus autolaunch: nothing of the run outlives it.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString home = scratch.filePath(QStringLiteral("home"));
    const QString runtime = scratch.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"XAUTHORITY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty()) {
        const QString noBus = scratch.filePath(QStringLiteral("no-bus"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + noBus);
    }

    // A saved connection with one SQL tab in the session and its buffer, which start-up restores
    // (the restored text's write then waits its second, so the signal comes while it waits), and a
    // buffer no tab owns, which start-up deletes: its going shows that start-up is done.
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
    dieWithParent(app);
    StopOnExit stopApp(app);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(program, {});
    ASSERT_TRUE(app.waitForStarted()) << app.errorString().toStdString();

    QString window;
    const QDeadlineTimer shownDeadline(startTimeoutMs);
    while (window.isEmpty() && !shownDeadline.hasExpired()) {
        ASSERT_EQ(app.state(), QProcess::Running) << "the program ended before showing its window:\n"
                                                  << app.readAll().toStdString();
        window = shownMainWindow(xwininfo, display);
        if (window.isEmpty())
            app.waitForFinished(100); // a pause that ends early if the program exits
    }
    ASSERT_FALSE(window.isEmpty()) << "no window \"pelidor\" was shown:\n" << app.readAll().toStdString();
    const QString hints = runXClient(xprop, {QStringLiteral("-display"), display, QStringLiteral("-id"), window,
                                             QStringLiteral("WM_NORMAL_HINTS")});
    EXPECT_TRUE(hints.contains(QStringLiteral("program specified minimum size: 760 by 480"))) << hints.toStdString();

    const QDeadlineTimer startedDeadline(startTimeoutMs);
    while (QFile::exists(orphanBuffer) && !startedDeadline.hasExpired() && app.state() == QProcess::Running)
        app.waitForFinished(50); // a pause that ends early if the program exits
    ASSERT_FALSE(QFile::exists(orphanBuffer)) << "start-up did not finish:\n" << app.readAll().toStdString();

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
