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
