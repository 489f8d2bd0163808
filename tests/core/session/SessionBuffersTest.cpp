#include "core/persistence/SessionBuffers.h"
#include "core/persistence/SessionTabState.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <sys/stat.h>

using namespace pelidor;
using pelidor::test::readAll;
using pelidor::test::writeAll;

namespace {

QString text(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

SessionTabState tab(const QUuid &id, SessionTabState::Kind kind)
{
    SessionTabState state;
    state.id = id;
    state.kind = std::move(kind);
    state.database = QStringLiteral("app");
    state.title = QStringLiteral("Query");
    return state;
}

QStringList remainingFiles(const QString &directory)
{
    QStringList names = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// One pass over a directory holding every kind of entry: referenced buffers are read (also
// those of a connection that no longer exists), everything else named "*.sql" goes, and
// whatever is not exactly "*.sql" stays untouched. A referenced buffer that cannot be read is
// moved aside before its tab could write over it, or left alone when it cannot be moved.
TEST(SessionBuffersTest, ReadsReferencedBuffersKeepsUnreadableOnesAsideAndDeletesOrphans)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QUuid sql = QUuid::createUuid();
    const QUuid notUtf8 = QUuid::createUuid();
    const QUuid otherConnection = QUuid::createUuid();
    const QUuid tableTab = QUuid::createUuid();
    const QUuid orphan = QUuid::createUuid();
    const QUuid pipe = QUuid::createUuid();
    const QUuid blocked = QUuid::createUuid();

    SessionSnapshot snapshot;
    snapshot.connections.insert(text(QUuid::createUuid()),
                                ConnectionSessionState{{tab(sql, SessionTabState::Kind::sql()),
                                                        tab(tableTab, SessionTabState::Kind::table("public", "t")),
                                                        tab(notUtf8, SessionTabState::Kind::sql()),
                                                        tab(pipe, SessionTabState::Kind::sql()),
                                                        tab(blocked, SessionTabState::Kind::sql())},
                                                       sql});
    snapshot.connections.insert(text(QUuid::createUuid()),
                                ConnectionSessionState{{tab(otherConnection, SessionTabState::Kind::sql())}, {}});

    const auto path = [&](const QString &name) { return directory.filePath(name); };
    const QByteArray latin1 = "select 'caf\xe9' -- written by another editor, in Latin-1";
    writeAll(path(text(sql) + ".sql"), "select 'å'");
    writeAll(path(text(notUtf8) + ".sql"), latin1);
    writeAll(path(text(notUtf8) + ".sql.unreadable"), "an older copy");
    writeAll(path(text(blocked) + ".sql"), latin1);
    // A folder in the way of the copy's name: the buffer cannot be moved there.
    ASSERT_TRUE(QDir(directory.path()).mkpath(text(blocked) + ".sql.unreadable/inside"));
    writeAll(path(text(otherConnection).toLower() + ".sql"), "select 2");
    writeAll(path(text(tableTab) + ".sql"), "table tabs own no buffer");
    writeAll(path(text(orphan) + ".sql"), "closed long ago");
    writeAll(path("{" + text(sql) + "}.sql"), "braces are not a buffer name");
    writeAll(path("notes.sql"), "not a uuid");
    writeAll(path(text(sql) + ".x.sql"), "two extensions");
    writeAll(path(text(orphan) + ".SQL"), "upper-case extension");
    writeAll(path(text(orphan) + ".txt"), "other extension");
    writeAll(path(".sql"), "no extension at all");
    ASSERT_TRUE(QDir(directory.path()).mkdir(text(orphan) + "-folder.sql"));
    // Opening a pipe would wait for a writer: start-up must never read one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(text(pipe) + ".sql")).constData(), 0600), 0);

    const SessionBuffers buffers = readBuffersAndPruneOrphans(snapshot, directory.path());

    const QHash<QUuid, QString> expected{
        {sql, QStringLiteral("select 'å'")},
        {otherConnection, QStringLiteral("select 2")},
    };
    EXPECT_EQ(buffers.texts, expected);
    QList<QUuid> unreadable = buffers.unreadable.keys();
    std::sort(unreadable.begin(), unreadable.end());
    QList<QUuid> expectedUnreadable{notUtf8, pipe, blocked};
    std::sort(expectedUnreadable.begin(), expectedUnreadable.end());
    ASSERT_EQ(unreadable, expectedUnreadable);

    // Moved aside whole, replacing an older copy; the pipe is moved without being opened.
    EXPECT_EQ(buffers.unreadable[notUtf8].keptAs, path(text(notUtf8) + ".sql.unreadable"));
    EXPECT_EQ(readAll(path(text(notUtf8) + ".sql.unreadable")), latin1);
    EXPECT_EQ(buffers.unreadable[pipe].keptAs, path(text(pipe) + ".sql.unreadable"));
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(path(text(pipe) + ".sql.unreadable")).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // Left where it is, with its bytes, and said why.
    EXPECT_EQ(buffers.unreadable[blocked].path, path(text(blocked) + ".sql"));
    EXPECT_EQ(buffers.unreadable[blocked].keptAs, std::nullopt);
    EXPECT_FALSE(buffers.unreadable[blocked].keepFailure.isEmpty());
    EXPECT_EQ(readAll(path(text(blocked) + ".sql")), latin1);

    QStringList kept{text(sql) + ".sql",
                     text(notUtf8) + ".sql.unreadable",
                     text(pipe) + ".sql.unreadable",
                     text(blocked) + ".sql",
                     text(blocked) + ".sql.unreadable",
                     text(otherConnection).toLower() + ".sql",
                     text(orphan) + ".SQL",
                     text(orphan) + ".txt",
                     ".sql",
                     text(orphan) + "-folder.sql"};
    kept.sort();
    EXPECT_EQ(remainingFiles(directory.path()), kept);
}

TEST(SessionBuffersTest, AMissingDirectoryGivesNothing)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    SessionSnapshot snapshot;
    snapshot.connections.insert(text(QUuid::createUuid()),
                                ConnectionSessionState{{tab(QUuid::createUuid(), SessionTabState::Kind::sql())}, {}});
    EXPECT_EQ(readBuffersAndPruneOrphans(snapshot, parent.filePath("missing")), SessionBuffers{});
    EXPECT_EQ(readBuffersAndPruneOrphans(snapshot, QString()), SessionBuffers{});
}
