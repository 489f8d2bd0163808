// The buffers' folder at start-up: what stands in its place is moved aside and a folder made;
// when that cannot be done, the notice says at once that the SQL tabs' texts are not kept.

#include "core/persistence/SQLBuffersDirectory.h"

#include "support/TemporaryDataHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

class SQLBuffersDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(QDir().mkpath(appDirectory()));
    }

    QString appDirectory() const { return m_home.path() + QStringLiteral("/pelidor"); }
    QString folder() const { return appDirectory() + QStringLiteral("/Buffers"); }
    QString aside() const { return folder() + QStringLiteral(".unreadable"); }

    TemporaryDataHome m_home;
};

// A folder, or a link to one the user made, is used as it is.
TEST_F(SQLBuffersDirectoryTest, AUsableFolderIsUsedAsItIs)
{
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link to a folder" : "a folder");
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
        const QString elsewhere = m_home.path() + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(linked ? elsewhere : folder()));
        if (linked)
            ASSERT_TRUE(QFile::link(elsewhere, folder()));
        writeAll(folder() + QStringLiteral("/A.sql"), "select 1");

        const SQLBuffersDirectory directory = SQLBuffersDirectory::prepare();

        EXPECT_EQ(directory.path, folder());
        EXPECT_EQ(directory.keptAside, std::nullopt);
        EXPECT_EQ(directory.notice(), std::nullopt);
        EXPECT_EQ(readAll(folder() + QStringLiteral("/A.sql")), "select 1");
    }
}

TEST_F(SQLBuffersDirectoryTest, WhatStandsInTheFoldersPlaceIsKeptAsideAndAFolderMade)
{
    const struct {
        const char *label;
        bool (*place)(const QString &path);
    } cases[] = {
        {"a file",
         [](const QString &path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("the user's notes") == 16;
         }},
        {"a pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"a link to /dev/zero", [](const QString &path) { return QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"a link to nothing", [](const QString &path) { return QFile::link(QStringLiteral("/nonexistent"), path); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
        QFile::remove(aside());
        ASSERT_TRUE(c.place(folder()));
        const QFileInfo placed(folder());
        const bool wasLink = placed.isSymLink();
        const bool wasFile = placed.isFile() && !wasLink;
        const QString linkTarget = placed.symLinkTarget();

        const SQLBuffersDirectory directory = SQLBuffersDirectory::prepare();

        ASSERT_EQ(directory.path, folder());
        EXPECT_TRUE(QFileInfo(folder()).isDir() && !QFileInfo(folder()).isSymLink());
        ASSERT_TRUE(directory.keptAside);
        EXPECT_EQ(directory.keptAside->keptAs, aside());
        // Moved as it is: the same file, or the same link.
        const QFileInfo kept(aside());
        EXPECT_EQ(kept.isSymLink(), wasLink);
        if (wasLink)
            EXPECT_EQ(kept.symLinkTarget(), linkTarget);
        else if (wasFile)
            EXPECT_EQ(readAll(aside()), "the user's notes");
        const std::optional<QString> notice = directory.notice();
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->contains(QDir::toNativeSeparators(aside()))) << notice->toStdString();
        EXPECT_TRUE(notice->contains(QDir::toNativeSeparators(folder()))) << notice->toStdString();
    }
}

// Every name a copy could take is taken: the file cannot move, so it stays, and the notice says
// at once that typed text is not kept.
TEST_F(SQLBuffersDirectoryTest, WithoutAFolderTheNoticeSaysTheTextsAreNotKept)
{
    writeAll(folder(), "the user's notes");
    for (int number = 1; number <= UnreadableFile::maxCopyNumber; ++number)
        ASSERT_TRUE(QDir().mkpath(UnreadableFile::copyPath(folder(), number)));

    const SQLBuffersDirectory directory = SQLBuffersDirectory::prepare();

    EXPECT_EQ(directory.path, std::nullopt);
    EXPECT_EQ(readAll(folder()), "the user's notes");
    ASSERT_TRUE(directory.keptAside);
    EXPECT_EQ(directory.keptAside->keptAs, std::nullopt);
    const std::optional<QString> notice = directory.notice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->startsWith(QStringLiteral("The SQL tabs' texts cannot be saved in this session: ")))
        << notice->toStdString();
    EXPECT_TRUE(notice->contains(QDir::toNativeSeparators(folder()))) << notice->toStdString();
}

} // namespace
