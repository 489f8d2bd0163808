#include "core/persistence/AppSupportPaths.h"
#include "core/util/FileSystemError.h"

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
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_saved = qgetenv("XDG_DATA_HOME");
        m_hadValue = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    }

    void TearDown() override
    {
        if (m_hadValue)
            qputenv("XDG_DATA_HOME", m_saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    // Not created beforehand: the first look-up makes it, parents included.
    QString dataHome() const { return m_home.filePath(QStringLiteral("data/share")); }

    QTemporaryDir m_home;
    QByteArray m_saved;
    bool m_hadValue = false;
};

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
        {&AppSupportPaths::handOverSocket, app + QStringLiteral("/pelidor.socket")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(c.lookUp(), c.expected);
        EXPECT_TRUE(QFileInfo(app).isDir());
        EXPECT_EQ(QDir(app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

TEST_F(AppSupportPathsTest, ExistingDirectoryKeepsItsPermissions)
{
    const QString app = dataHome() + QStringLiteral("/pelidor");
    ASSERT_TRUE(QDir().mkpath(app));
    const QFile::Permissions open = kOwnerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                    | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(app, open));
    EXPECT_EQ(AppSupportPaths::appDirectory(), app);
    EXPECT_EQ(QFileInfo(app).permissions(), open);
}

TEST_F(AppSupportPathsTest, AFileInTheWayIsAnError)
{
    ASSERT_TRUE(QDir().mkpath(dataHome()));
    QFile blocker(dataHome() + QStringLiteral("/pelidor"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        AppSupportPaths::historyDirectory();
        FAIL() << "a file named pelidor passed for the directory";
    } catch (const FileSystemError &error) {
        EXPECT_TRUE(error.description().contains(dataHome() + QStringLiteral("/pelidor")))
            << error.description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dataHome() + QStringLiteral("/pelidor/History")));
}

} // namespace
