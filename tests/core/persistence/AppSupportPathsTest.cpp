/*
 * Checks where the application keeps its data, by setting the XDG variables to temporary
 * directories and calling the static look-ups. Looking up a directory creates it for the owner
 * alone, while looking up a file creates only the application directory around it. The hand-over
 * socket's path is built from the runtime directory and the identity of the data folder, so those
 * tests vary both. Paths that cannot be used are reported as a FileSystemError.
 */
#include "core/persistence/AppSupportPaths.h"
#include "core/util/FileSystemError.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace pelidor;

namespace {

// Points the user's data directory at a temporary one for the test's duration.
class AppSupportPathsTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no look-up is tested without a
    // valid temporary directory.
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    // Not created beforehand: the first look-up makes it, parents included.
    QString dataHome() const { return m_home.filePath(QStringLiteral("data/share")); }

    // Must stay declared before m_dataHome, whose initialiser calls dataHome() and so reads this
    // member. Members are destroyed in reverse order, so the variable's override ends before the
    // directory is removed.
    QTemporaryDir m_home;
    test::ScopedEnvironment m_dataHome{"XDG_DATA_HOME", dataHome()};
};

// Qt reports the owner's rights and the current user's rights as separate flags, so both sets are
// needed for an exact comparison. Equality then also shows that group and others have no access.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                          | QFile::WriteUser | QFile::ExeUser;

TEST_F(AppSupportPathsTest, EveryLookUpCreatesItsPrivateDirectory)
{
    const QString app = dataHome() + QStringLiteral("/pelidor");
    const struct {
        QString (*lookUp)();
        QString expected;
    } cases[] = {
        {&AppSupportPaths::appDirectory, app},
        {&AppSupportPaths::historyDirectory, app + QStringLiteral("/History")},
        {&AppSupportPaths::savedQueriesDirectory, app + QStringLiteral("/SavedQueries")},
        {&AppSupportPaths::toolLogsDirectory, app + QStringLiteral("/ToolLogs")},
        {&AppSupportPaths::sqlBuffersDirectory, app + QStringLiteral("/Buffers")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(c.lookUp(), c.expected);
        const QFileInfo info(c.expected);
        EXPECT_TRUE(info.isDir());
        // The application directory is the first case, so its own mode is checked before the
        // directories beneath it are made.
        EXPECT_EQ(info.permissions(), kOwnerOnly);
        EXPECT_EQ(c.lookUp(), c.expected); // again, over the existing directory
    }
}

TEST_F(AppSupportPathsTest, FileLookUpsCreateOnlyTheApplicationDirectory)
{
    const QString app = dataHome() + QStringLiteral("/pelidor");
    const struct {
        QString (*lookUp)();
        QString expected;
    } cases[] = {
        {&AppSupportPaths::sessionFileURL, app + QStringLiteral("/session.json")},
        {&AppSupportPaths::knownHostsFile, app + QStringLiteral("/known_hosts")},
        {&AppSupportPaths::lockFile, app + QStringLiteral("/pelidor.lock")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(c.lookUp(), c.expected);
        EXPECT_TRUE(QFileInfo(app).isDir());
        // Hidden entries are listed too. The cases share one directory, so a file created by any
        // look-up so far would show up here.
        EXPECT_EQ(QDir(app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

TEST_F(AppSupportPathsTest, TheHandOverSocketIsShortAndEachDataFolderHasItsOwn)
{
    const QString runtime = m_home.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // mkpath leaves the mode to the process's umask, so the owner-only rights are set explicitly.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime);
    // Far longer than a local socket's path can be.
    const QString deep = m_home.filePath(QString(120, QLatin1Char('d')));
    const QString linked = m_home.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkpath(deep));
    // A second path to the same folder: the link's name differs, but it resolves to the deep
    // directory.
    ASSERT_TRUE(QFile::link(deep, linked));

    // The variable is changed only while the look-up runs; the path is computed before the
    // override ends. The parameter hides the fixture's method of the same name.
    const auto socketOver = [](const QString &dataHome) {
        const test::ScopedEnvironment data("XDG_DATA_HOME", dataHome);
        return AppSupportPaths::handOverSocket();
    };
    const QString socket = socketOver(deep);
    // The data folder's name alone has 120 characters, so the socket cannot lie inside it. It goes
    // into the runtime folder under a short name that stands for the data folder.
    EXPECT_TRUE(socket.startsWith(runtime + QStringLiteral("/pelidor-"))) << socket.toStdString();
    EXPECT_TRUE(socket.endsWith(QStringLiteral(".socket")));
    EXPECT_EQ(socketOver(linked), socket); // the same folder by another path
    EXPECT_NE(socketOver(dataHome()), socket);
    // The look-up only names the socket; creating it is left to whoever listens.
    EXPECT_FALSE(QFileInfo::exists(socket));

    // A runtime folder with no room left for the name: the reason, for both programs to tell.
    const QString longRuntime = m_home.filePath(QString(100, QLatin1Char('r')));
    ASSERT_TRUE(QDir().mkpath(longRuntime));
    ASSERT_TRUE(QFile::setPermissions(longRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const test::ScopedEnvironment tooLong("XDG_RUNTIME_DIR", longRuntime);
    try {
        // On Linux a local socket's path has room for 108 bytes. The folder's 100 letters, the 9
        // of "/pelidor-" and the 7 of ".socket" make 116 already, before the temporary directory's
        // own path is counted.
        AppSupportPaths::handOverSocket();
        FAIL() << "a socket path too long for a local socket was given";
    } catch (const FileSystemError &error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("longer than a local socket's path can be")))
            << error.description().toStdString();
    }
}

TEST_F(AppSupportPathsTest, ExistingDirectoryKeepsItsPermissions)
{
    const QString app = dataHome() + QStringLiteral("/pelidor");
    ASSERT_TRUE(QDir().mkpath(app));
    // The owner's full rights plus reading and entering for everyone else, which is mode 755.
    const QFile::Permissions open = kOwnerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                    | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(app, open));
    EXPECT_EQ(AppSupportPaths::appDirectory(), app);
    // The private mode applies only to directories the look-up creates; one that is already there
    // is not tightened, so a user's own choice stands.
    EXPECT_EQ(QFileInfo(app).permissions(), open);
}

TEST_F(AppSupportPathsTest, AFileInTheWayIsAnError)
{
    // Creates only the parent, leaving the name "pelidor" free for the file that blocks it.
    ASSERT_TRUE(QDir().mkpath(dataHome()));
    QFile blocker(dataHome() + QStringLiteral("/pelidor"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        // Asks for a subdirectory, so the obstacle lies one level above the path wanted.
        AppSupportPaths::historyDirectory();
        FAIL() << "a file named pelidor passed for the directory";
    } catch (const FileSystemError &error) {
        EXPECT_TRUE(error.description().contains(dataHome() + QStringLiteral("/pelidor")))
            << error.description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dataHome() + QStringLiteral("/pelidor/History")));
}

} // namespace
