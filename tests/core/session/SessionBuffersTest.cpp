#include "core/persistence/SessionBuffers.h"
#include "core/persistence/SessionTabState.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QDateTime>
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

// A session file written after every buffer of the test: it left out the tabs it does not name.
SessionBuffers::Pruning writtenAfterTheBuffers()
{
    return SessionBuffers::Pruning{.sessionWrittenAt = QDateTime::currentDateTime().addSecs(1)};
}

QStringList remainingFiles(const QString &directory)
{
    QStringList names = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// One pass over a directory holding every kind of entry: referenced buffers are read (also
// those of a connection that no longer exists), everything else named "*.sql" goes (the
// session was written after it), and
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

    const SessionBuffers buffers = readBuffersAndPruneOrphans(snapshot, directory.path(), writtenAfterTheBuffers());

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
    EXPECT_EQ(readBuffersAndPruneOrphans(snapshot, directory.path(), writtenAfterTheBuffers()), SessionBuffers{});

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

// What becomes of the buffers no restored tab takes, by what is known of the session file:
// one it names past the tab limit is never deleted; one it does not name is deleted only when
// the file was written after it by a run holding the lock; the rest are kept in one folder the
// notice names; a run without the lock touches none of them.
TEST(SessionBuffersTest, OnlyBuffersALaterGuardedSessionLeftOutAreDeleted)
{
    using Unlisted = SessionBuffers::Pruning::Unlisted;
    enum class Fate { Deleted, Kept, Left };
    struct Case {
        const char *name;
        Unlisted unlisted;
        bool timeKnown;
        Fate pastLimit, older, newer;
    };
    const Case cases[] = {
        {"a guarded session", Unlisted::DeleteOlder, true, Fate::Kept, Fate::Deleted, Fate::Kept},
        {"a guarded session of unknown time", Unlisted::DeleteOlder, false, Fate::Kept, Fate::Kept, Fate::Kept},
        {"an unguarded or older session", Unlisted::KeepAside, true, Fate::Kept, Fate::Kept, Fate::Kept},
        {"a run without the lock", Unlisted::Leave, true, Fate::Left, Fate::Left, Fate::Left},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir directory;
        ASSERT_TRUE(directory.isValid());
        const auto name = [](const QUuid &id) { return text(id) + ".sql"; };
        const QUuid restored = QUuid::createUuid(), pastLimit = QUuid::createUuid();
        const QUuid older = QUuid::createUuid(), newer = QUuid::createUuid();
        const QDateTime sessionWrittenAt = QDateTime::currentDateTime().addSecs(-60);
        for (const QUuid &id : {restored, pastLimit, older, newer})
            writeAll(directory.filePath(name(id)), "select '" + name(id).toUtf8() + "'");
        QFile written(directory.filePath(name(older)));
        ASSERT_TRUE(written.open(QIODevice::ReadWrite));
        ASSERT_TRUE(written.setFileTime(sessionWrittenAt.addSecs(-60), QFileDevice::FileModificationTime));
        written.close();

        SessionSnapshot snapshot;
        snapshot.connections.insert(text(QUuid::createUuid()),
                                    ConnectionSessionState{{tab(restored, SessionTabState::Kind::sql())}, {}});
        SessionBuffers::Pruning pruning{.unlisted = test.unlisted, .notRestored = {pastLimit}};
        if (test.timeKnown)
            pruning.sessionWrittenAt = sessionWrittenAt;
        const SessionBuffers buffers = readBuffersAndPruneOrphans(snapshot, directory.path(), pruning);

        EXPECT_EQ(buffers.texts, (QHash<QUuid, QString>{{restored, "select '" + name(restored) + "'"}}));
        const QString folder = directory.filePath(QStringLiteral("Tabs not restored"));
        const auto fate = [&](const QUuid &id) {
            if (QFile::exists(directory.filePath(name(id))))
                return Fate::Left;
            return readAll(folder + '/' + name(id)) == "select '" + name(id).toUtf8() + "'" ? Fate::Kept
                                                                                            : Fate::Deleted;
        };
        EXPECT_EQ(fate(pastLimit), test.pastLimit);
        EXPECT_EQ(fate(older), test.older);
        EXPECT_EQ(fate(newer), test.newer);
        EXPECT_TRUE(QFile::exists(directory.filePath(name(restored))));

        const qsizetype kept = (test.older == Fate::Kept) + (test.newer == Fate::Kept);
        EXPECT_EQ(buffers.keptPastLimit, test.pastLimit == Fate::Kept ? 1 : 0);
        EXPECT_EQ(buffers.keptUnlisted, kept);
        if (test.pastLimit == Fate::Left) {
            EXPECT_EQ(buffers.keptFolder, std::nullopt);
            EXPECT_EQ(buffers.keptNotice(), std::nullopt);
            continue;
        }
        EXPECT_EQ(buffers.keptFolder, folder);
        const QString notice = buffers.keptNotice().value_or(QString());
        EXPECT_TRUE(notice.startsWith(QStringLiteral("The texts of %1 SQL tab(s) that were not reopened were kept in "
                                                     "\"%2\": 1 of tabs past the limit of 100 tabs of a connection")
                                          .arg(1 + kept)
                                          .arg(folder)))
            << notice.toStdString();
    }
}
