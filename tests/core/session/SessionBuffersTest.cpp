#include "core/persistence/SessionBuffers.h"
#include "core/persistence/SessionTabState.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace pelidor;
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
// whatever is not exactly "*.sql" stays untouched.
TEST(SessionBuffersTest, ReadsReferencedBuffersAndDeletesOrphans)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QUuid sql = QUuid::createUuid();
    const QUuid notUtf8 = QUuid::createUuid();
    const QUuid otherConnection = QUuid::createUuid();
    const QUuid tableTab = QUuid::createUuid();
    const QUuid orphan = QUuid::createUuid();
    const QUuid pipe = QUuid::createUuid();

    SessionSnapshot snapshot;
    snapshot.connections.insert(text(QUuid::createUuid()),
                                ConnectionSessionState{{tab(sql, SessionTabState::Kind::sql()),
                                                        tab(tableTab, SessionTabState::Kind::table("public", "t")),
                                                        tab(notUtf8, SessionTabState::Kind::sql()),
                                                        tab(pipe, SessionTabState::Kind::sql())},
                                                       sql});
    snapshot.connections.insert(text(QUuid::createUuid()),
                                ConnectionSessionState{{tab(otherConnection, SessionTabState::Kind::sql())}, {}});

    const auto path = [&](const QString &name) { return directory.filePath(name); };
    writeAll(path(text(sql) + ".sql"), "select 'å'");
    writeAll(path(text(notUtf8) + ".sql"), "select \xff\xfe");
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

    const QHash<QUuid, QString> buffers = readBuffersAndPruneOrphans(snapshot, directory.path());

    const QHash<QUuid, QString> expected{
        {sql, QStringLiteral("select 'å'")},
        {notUtf8, QString()},
        {pipe, QString()},
        {otherConnection, QStringLiteral("select 2")},
    };
    EXPECT_EQ(buffers, expected);
    QStringList kept{text(sql) + ".sql",           text(notUtf8) + ".sql", text(otherConnection).toLower() + ".sql",
                     text(orphan) + ".SQL",        text(orphan) + ".txt",  ".sql",
                     text(orphan) + "-folder.sql", text(pipe) + ".sql"};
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
    EXPECT_TRUE(readBuffersAndPruneOrphans(snapshot, parent.filePath("missing")).isEmpty());
    EXPECT_TRUE(readBuffersAndPruneOrphans(snapshot, QString()).isEmpty());
}
