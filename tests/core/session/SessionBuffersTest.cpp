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
// moved aside before its tab could write over it, to a name no earlier copy holds.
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
    // A folder in the way of the copy's first name: the buffer takes the next.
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

    // Moved aside whole, beside an older copy; the pipe is moved without being opened.
    EXPECT_EQ(buffers.unreadable[notUtf8].keptAs, path(text(notUtf8) + ".sql.unreadable.2"));
    EXPECT_EQ(readAll(path(text(notUtf8) + ".sql.unreadable.2")), latin1);
    EXPECT_EQ(readAll(path(text(notUtf8) + ".sql.unreadable")), "an older copy");
    EXPECT_EQ(buffers.unreadable[pipe].keptAs, path(text(pipe) + ".sql.unreadable"));
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(path(text(pipe) + ".sql.unreadable")).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(buffers.unreadable[blocked].keptAs, path(text(blocked) + ".sql.unreadable.2"));
    EXPECT_EQ(readAll(path(text(blocked) + ".sql.unreadable.2")), latin1);

    QStringList kept{text(sql) + ".sql",
                     text(notUtf8) + ".sql.unreadable",
                     text(notUtf8) + ".sql.unreadable.2",
                     text(pipe) + ".sql.unreadable",
                     text(blocked) + ".sql.unreadable",
                     text(blocked) + ".sql.unreadable.2",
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

// A buffer that cannot be read was not written by the program, or was kept out of its tab at an
// earlier start because it could not be moved aside: once no tab names it, it is still never
// deleted. Readable orphans go as before.
TEST(SessionBuffersTest, ABufferThatCannotBeReadIsNeverPruned)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const auto path = [&](const QUuid &id) { return directory.filePath(text(id) + ".sql"); };
    const QUuid latin1 = QUuid::createUuid();
    const QUuid pipe = QUuid::createUuid();
    const QUuid readable = QUuid::createUuid();
    const QByteArray bytes = "select 'caf\xe9'";
    writeAll(path(latin1), bytes);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(pipe)).constData(), 0600), 0);
    writeAll(path(readable), "select 'closed long ago'");
    writeAll(directory.filePath("notes.sql"), bytes);

    // The next session names none of them (their tabs were closed).
    SessionSnapshot snapshot;
    snapshot.connections.insert(text(QUuid::createUuid()),
                                ConnectionSessionState{{tab(QUuid::createUuid(), SessionTabState::Kind::sql())}, {}});
    EXPECT_EQ(readBuffersAndPruneOrphans(snapshot, directory.path()), SessionBuffers{});

    EXPECT_EQ(readAll(path(latin1)), bytes);
    EXPECT_EQ(readAll(directory.filePath("notes.sql")), bytes);
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path(pipe)).constData(), &status), 0);
    EXPECT_FALSE(QFile::exists(path(readable)));
}

// A file-bound tab whose buffer cannot be read gets its bound file's text instead, or the
// reason that cannot be read either; a bound tab whose buffer reads needs no such look.
TEST(SessionBuffersTest, ABoundTabWhoseBufferCannotBeReadGetsItsFilesText)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QByteArray latin1 = "select 'caf\xe9'";
    const QString report = directory.filePath("report.sql.txt");
    writeAll(report, "select * from report;");
    const auto boundTab = [&](const QUuid &id, const QString &file) {
        SessionTabState state = tab(id, SessionTabState::Kind::sql());
        state.boundFilePath = file;
        return state;
    };
    const QUuid shown = QUuid::createUuid(), missing = QUuid::createUuid(), readable = QUuid::createUuid();
    SessionSnapshot snapshot;
    snapshot.connections.insert(text(QUuid::createUuid()),
                                ConnectionSessionState{{boundTab(shown, report),
                                                        boundTab(missing, directory.filePath("gone.sql.txt")),
                                                        boundTab(readable, report)},
                                                       {}});
    writeAll(directory.filePath(text(shown) + ".sql"), latin1);
    writeAll(directory.filePath(text(missing) + ".sql"), latin1);
    writeAll(directory.filePath(text(readable) + ".sql"), "select 'edited, not saved'");

    const SessionBuffers buffers = readBuffersAndPruneOrphans(snapshot, directory.path());
    EXPECT_EQ(buffers.texts, (QHash<QUuid, QString>{{readable, QStringLiteral("select 'edited, not saved'")}}));
    EXPECT_EQ(buffers.boundFileTexts, (QHash<QUuid, QString>{{shown, QStringLiteral("select * from report;")}}));
    ASSERT_EQ(buffers.unreadableBoundFiles.keys(), QList{missing});
    EXPECT_TRUE(buffers.unreadableBoundFiles[missing].contains(directory.filePath("gone.sql.txt")))
        << buffers.unreadableBoundFiles[missing].toStdString();
}
