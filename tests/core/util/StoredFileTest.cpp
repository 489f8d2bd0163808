#include "core/util/AtomicFile.h"
#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace pelidor;

TEST(RegularFileTest, ReadsRegularFilesOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    EXPECT_EQ(readRegularFile(path), std::nullopt);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("dangling"))));
    EXPECT_EQ(readRegularFile(dir.filePath(QStringLiteral("dangling"))), std::nullopt);

    test::writeAll(path, "12345");
    EXPECT_EQ(readRegularFile(path), QByteArray("12345"));
    ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral("link"))));
    EXPECT_EQ(readRegularFile(dir.filePath(QStringLiteral("link"))), QByteArray("12345"));
    EXPECT_EQ(readRegularFile(path, 5), QByteArray("12345"));
    EXPECT_THROW(readRegularFile(path, 4), FileSystemError);
    test::writeAll(path, {});
    EXPECT_EQ(readRegularFile(path), QByteArray());

    int count = 0;
    for (const test::NonRegularFile &kind : test::nonRegularFiles) {
        SCOPED_TRACE(kind.label);
        const QString other = dir.filePath(QStringLiteral("other%1").arg(++count));
        ASSERT_TRUE(kind.place(other));
        EXPECT_THROW(readRegularFile(other), FileSystemError);
    }
}

TEST(NulCharacterTest, RefusesTextsHoldingNul)
{
    requireNoNulCharacter(u"/a/b c.sql");
    requireNoNulCharacter(u"");
    const QString cases[] = {QString(QChar(u'\0')), QStringLiteral("/a/") + QChar(u'\0') + QStringLiteral("x.sql"),
                             QStringLiteral("x") + QChar(u'\0')};
    for (const QString &text : cases) {
        try {
            requireNoNulCharacter(text);
            ADD_FAILURE() << "accepted";
        } catch (const FileSystemError &e) {
            EXPECT_FALSE(e.description().contains(QChar(u'\0')));
            EXPECT_TRUE(e.description().contains(QStringLiteral("\\0")));
        }
    }
    QTemporaryDir dir;
    EXPECT_THROW(readRegularFile(dir.path() + QChar(u'\0') + QStringLiteral("x")), FileSystemError);
}

// The new file stays out of sight until commit(); what was there keeps its content until then,
// and its permissions after.
TEST(AtomicFileTest, ReplacesOnlyOnCommit)
{
    QTemporaryDir dir;
    const auto entries = [&] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    const QString path = dir.filePath(QStringLiteral("report.csv"));
    test::writeAll(path, "old");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    {
        AtomicFile dropped(path);
        dropped.write("never seen");
    }
    EXPECT_EQ(test::readAll(path), "old");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("report.csv")});
    {
        AtomicFile file(path);
        file.write("new");
        EXPECT_EQ(test::readAll(path), "old");
        file.commit();
    }
    EXPECT_EQ(test::readAll(path), "new");
    EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                            | QFileDevice::WriteUser | QFileDevice::ReadGroup);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("report.csv")});

    // A name near the system's limit still gets a new file beside it.
    const QString longName = dir.filePath(QString(250, QLatin1Char('n')));
    AtomicFile longFile(longName);
    longFile.write("x");
    longFile.commit();
    EXPECT_EQ(test::readAll(longName), "x");
}

// For a program that writes a folder: an empty folder may be replaced, a full one is refused,
// and what the program made goes whole when the run is dropped.
TEST(AtomicFileTest, AFolderWrittenByAProgram)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("backup"));
    ASSERT_TRUE(QDir().mkdir(target));
    {
        AtomicFile dropped(target, AtomicFile::Creation::ByProgram);
        ASSERT_TRUE(QDir().mkpath(dropped.path() + QStringLiteral("/deep")));
        test::writeAll(dropped.path() + QStringLiteral("/deep/toc.dat"), "partial");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("backup")});

    AtomicFile made(target, AtomicFile::Creation::ByProgram);
    ASSERT_TRUE(QDir().mkdir(made.path()));
    test::writeAll(made.path() + QStringLiteral("/toc.dat"), "whole");
    made.commit();
    EXPECT_EQ(test::readAll(target + QStringLiteral("/toc.dat")), "whole");
    try {
        AtomicFile refused(target, AtomicFile::Creation::ByProgram);
        ADD_FAILURE() << "a folder that is not empty was accepted";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("cannot create backup: it is a folder that is not empty"));
    }
}
