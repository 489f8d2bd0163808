#include "core/persistence/SessionBuffers.h"
#include "core/persistence/SessionRestorePlan.h"
#include "core/persistence/SessionTabState.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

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
// those of a connection that no longer exists), every other buffer is moved into the kept
// folder, and whatever is not named "<tab id>.sql" stays untouched. A referenced buffer that
// cannot be read is moved aside before its tab could write over it, to a name no earlier copy
// holds.
TEST(SessionBuffersTest, ReadsReferencedBuffersAndKeepsTheOthersAside)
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
    writeAll(path(text(otherConnection) + ".sql"), "select 2");
    writeAll(path(text(tableTab) + ".sql"), "table tabs own no buffer");
    writeAll(path(text(orphan) + ".sql"), "closed long ago");
    writeAll(path("{" + text(sql) + "}.sql"), "braces are not a buffer name");
    writeAll(path("notes.sql"), "not a uuid");
    writeAll(path(text(orphan) + " 2.sql"), "a file manager's copy");
    writeAll(path(text(sql) + ".x.sql"), "two extensions");
    writeAll(path(text(orphan) + ".SQL"), "upper-case extension");
    writeAll(path(text(orphan) + ".txt"), "other extension");
    writeAll(path(".sql"), "no extension at all");
    ASSERT_TRUE(QDir(directory.path()).mkdir(text(orphan) + "-folder.sql"));
    // Opening a pipe would wait for a writer: start-up must never read one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(text(pipe) + ".sql")).constData(), 0600), 0);

    const SessionBuffers buffers = readBuffersAndKeepOrphansAside(snapshot, directory.path());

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

    const QString folder = path(QStringLiteral("Tabs not restored"));
    EXPECT_EQ(buffers.keptFolder, folder);
    EXPECT_EQ(buffers.keptUnlisted, 2);
    EXPECT_EQ(readAll(folder + '/' + text(orphan) + ".sql"), "closed long ago");
    EXPECT_EQ(readAll(folder + '/' + text(tableTab) + ".sql"), "table tabs own no buffer");
    QStringList kept{text(sql) + ".sql",
                     "Tabs not restored",
                     "{" + text(sql) + "}.sql",
                     "notes.sql",
                     text(orphan) + " 2.sql",
                     text(sql) + ".x.sql",
                     text(notUtf8) + ".sql.unreadable",
                     text(notUtf8) + ".sql.unreadable.2",
                     text(pipe) + ".sql.unreadable",
                     text(blocked) + ".sql.unreadable",
                     text(blocked) + ".sql.unreadable.2",
                     text(otherConnection) + ".sql",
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
    EXPECT_EQ(readBuffersAndKeepOrphansAside(snapshot, parent.filePath("missing")), SessionBuffers{});
    EXPECT_EQ(readBuffersAndKeepOrphansAside(snapshot, QString()), SessionBuffers{});
}

// A buffer that cannot be read was not written by the program, or was kept out of its tab at an
// earlier start because it could not be moved aside: once no tab names it, it still stays where
// it is. A readable one goes into the kept folder.
TEST(SessionBuffersTest, ABufferThatCannotBeReadStaysWhereItIs)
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

    // The next session names none of them (their tabs were closed).
    SessionSnapshot snapshot;
    snapshot.connections.insert(text(QUuid::createUuid()),
                                ConnectionSessionState{{tab(QUuid::createUuid(), SessionTabState::Kind::sql())}, {}});
    const SessionBuffers buffers = readBuffersAndKeepOrphansAside(snapshot, directory.path());
    EXPECT_TRUE(buffers.texts.isEmpty());
    EXPECT_TRUE(buffers.unreadable.isEmpty());
    EXPECT_EQ(buffers.keptUnlisted, 1);

    EXPECT_EQ(readAll(path(latin1)), bytes);
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path(pipe)).constData(), &status), 0);
    EXPECT_EQ(readAll(directory.filePath("Tabs not restored/" + text(readable) + ".sql")), "select 'closed long ago'");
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

    const SessionBuffers buffers = readBuffersAndKeepOrphansAside(snapshot, directory.path());
    EXPECT_EQ(buffers.texts, (QHash<QUuid, QString>{{readable, QStringLiteral("select 'edited, not saved'")}}));
    EXPECT_EQ(buffers.boundFileTexts, (QHash<QUuid, QString>{{shown, QStringLiteral("select * from report;")}}));
    ASSERT_EQ(buffers.unreadableBoundFiles.keys(), QList{missing});
    EXPECT_TRUE(buffers.unreadableBoundFiles[missing].contains(directory.filePath("gone.sql.txt")))
        << buffers.unreadableBoundFiles[missing].toStdString();
}

// No start deletes a buffer, whatever the session file says or when it was written. Those no
// restored tab takes go into one folder that later starts use again, under a free name when
// an earlier start kept a text of the same name; the buffer of a tab waiting for its
// connection stays where it is; a run without the lock moves nothing. When the folder cannot
// be made the texts stay, the notice says where, and the next start moves them.
TEST(SessionBuffersTest, NoBufferIsDeletedAndTheKeptFolderIsOne)
{
    enum class Fate { Kept, Left };
    struct Case {
        const char *name;
        bool moveAside;
        int namesTaken; // files standing in the folder's names
        Fate fate;
    };
    const Case cases[] = {
        {"a run holding the lock", true, 0, Fate::Kept},
        {"a file where the folder would be", true, 1, Fate::Kept},
        {"every name of the folder taken", true, UnreadableFile::maxCopyNumber, Fate::Left},
        {"a run without the lock", false, 0, Fate::Left},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir directory;
        ASSERT_TRUE(directory.isValid());
        const auto name = [](const QUuid &id) { return text(id) + ".sql"; };
        const auto content = [&](const QUuid &id) { return "select '" + name(id).toUtf8() + "'"; };
        const QUuid restored = QUuid::createUuid(), pastLimit = QUuid::createUuid();
        const QUuid unlisted = QUuid::createUuid(), waiting = QUuid::createUuid();
        for (const QUuid &id : {restored, pastLimit, unlisted, waiting})
            writeAll(directory.filePath(name(id)), content(id));
        const QString base = QStringLiteral("Tabs not restored");
        for (int number = 1; number <= test.namesTaken; ++number)
            writeAll(directory.filePath(number == 1 ? base : base + '.' + QString::number(number)), "not a folder");
        // A text of the same name kept at an earlier start.
        const QString folder = directory.filePath(test.namesTaken == 1 ? base + ".2" : base);
        if (test.namesTaken == 0) {
            ASSERT_TRUE(QDir().mkpath(folder));
            writeAll(folder + '/' + name(unlisted), "kept before");
        }

        SessionSnapshot snapshot;
        snapshot.connections.insert(text(QUuid::createUuid()),
                                    ConnectionSessionState{{tab(restored, SessionTabState::Kind::sql())}, {}});
        const SessionBuffers::Keeping keeping{.moveAside = test.moveAside,
                                              .notRestored = {pastLimit},
                                              .waiting = {waiting}};
        SessionBuffers buffers = readBuffersAndKeepOrphansAside(snapshot, directory.path(), keeping);

        EXPECT_EQ(buffers.texts, (QHash<QUuid, QString>{{restored, content(restored)}}));
        EXPECT_EQ(readAll(directory.filePath(name(waiting))), content(waiting));
        EXPECT_EQ(readAll(directory.filePath(name(restored))), content(restored));
        const QString unlistedKeptAs = test.namesTaken == 0 ? text(unlisted) + ".2.sql" : name(unlisted);
        if (test.fate == Fate::Kept) {
            EXPECT_EQ(readAll(folder + '/' + name(pastLimit)), content(pastLimit));
            EXPECT_EQ(readAll(folder + '/' + unlistedKeptAs), content(unlisted));
            EXPECT_EQ(buffers.keptFolder, folder);
            EXPECT_EQ(buffers.keptPastLimit, 1);
            EXPECT_EQ(buffers.keptUnlisted, 1);
            EXPECT_EQ(buffers.stayed, 0);
            const QString notice = buffers.keptNotice().value_or(QString());
            EXPECT_TRUE(notice.startsWith(QStringLiteral("The texts of 2 SQL tab(s) that were not reopened were kept "
                                                         "in \"%1\": 1 of tabs past the limit of 100 tabs of a "
                                                         "connection; 1 of tabs the session file did not list")
                                              .arg(folder)))
                << notice.toStdString();
        } else {
            EXPECT_EQ(readAll(directory.filePath(name(pastLimit))), content(pastLimit));
            EXPECT_EQ(readAll(directory.filePath(name(unlisted))), content(unlisted));
            EXPECT_EQ(buffers.keptFolder, std::nullopt);
        }
        if (test.namesTaken == 0) {
            EXPECT_EQ(readAll(folder + '/' + name(unlisted)), "kept before");
            EXPECT_FALSE(QFileInfo::exists(directory.filePath(base + ".2")));
        }
        if (!test.moveAside) {
            EXPECT_EQ(buffers.keptNotice(), std::nullopt);
            continue;
        }
        if (test.fate == Fate::Kept)
            continue;

        // The folder could not be made: the notice says where the texts are and why.
        EXPECT_EQ(buffers.stayed, 2);
        const QString notice = buffers.keptNotice().value_or(QString());
        EXPECT_EQ(notice, QStringLiteral("The texts of 2 SQL tab(s) that were not reopened stay in \"%1\": they could "
                                         "not be moved into \"%2\" (every name for it is taken). Nothing of them was "
                                         "deleted; the next start tries again.")
                              .arg(directory.path(), directory.filePath(base)));
        // Once the name is free, the next start moves them.
        ASSERT_TRUE(QFile::remove(directory.filePath(base)));
        buffers = readBuffersAndKeepOrphansAside(snapshot, directory.path(), keeping);
        EXPECT_EQ(buffers.keptPastLimit + buffers.keptUnlisted, 2);
        EXPECT_EQ(readAll(directory.filePath(base + '/' + name(unlisted))), content(unlisted));
    }
}

// However a session file merged or edited by hand names its tabs, start-up gives each restored
// SQL tab a buffer file of its own and the text the file it was listed under holds: a tab whose
// id another tab (restored or waiting for its connection) keeps, or the null id, is given an id
// of its own. Only the program's own spelling of a buffer's name is read; a twin under another
// spelling stays as it is. No planted file is read over, moved or written.
TEST(SessionBuffersTest, EveryRestoredSQLTabHasABufferOfItsOwn)
{
    // Tabs by a letter of their id ('0' the null id), in connections 'A' and 'B' (listed) and
    // 'C' (not listed); planted files by the same letter, upper case for the program's spelling.
    struct Tab {
        char connection;
        char id;
        const char *title;
        bool sql = true;
        const char *boundFile = nullptr;
    };
    struct Case {
        const char *name;
        std::vector<Tab> tabs;
        std::vector<std::pair<const char *, const char *>> files;  // name without ".sql", text
        std::vector<std::pair<char, char>> active;                 // connection, id
        std::vector<std::pair<const char *, const char *>> texts;  // title, text shown (none: no text)
        std::vector<std::pair<char, const char *>> activeTitles{}; // connection, title of its active tab
    };
    const Case cases[] = {
        {"a lower-case twin beside the buffer",
         {{'A', 'X', "one"}},
         {{"X", "select 'upper'"}, {"x", "select 'lower'"}},
         {},
         {{"one", "select 'upper'"}}},
        {"a lower-case file alone", {{'A', 'X', "one"}}, {{"x", "select 'lower'"}}, {}, {{"one", nullptr}}},
        {"one id under two connections",
         {{'A', 'X', "one"}, {'B', 'X', "two"}},
         {{"X", "select 'shared'"}},
         {{'B', 'X'}},
         {{"one", "select 'shared'"}, {"two", "select 'shared'"}},
         {{'B', "two"}}},
        {"one id twice in one connection",
         {{'A', 'X', "one"}, {'A', 'X', "two"}},
         {{"X", "select 'shared'"}},
         {{'A', 'X'}},
         {{"one", "select 'shared'"}, {"two", "select 'shared'"}},
         {{'A', "one"}}},
        {"a table tab and an SQL tab under one id",
         {{'A', 'X', "films", false}, {'A', 'X', "query"}},
         {{"X", "select 'shared'"}},
         {{'A', 'X'}},
         {{"query", "select 'shared'"}},
         {{'A', "query"}}},
        {"the null id",
         {{'A', '0', "null"}, {'A', 'Y', "other"}},
         {{"0", "select 'null id'"}, {"Y", "select 'other'"}},
         {{'A', '0'}},
         {{"null", "select 'null id'"}, {"other", "select 'other'"}},
         {{'A', "null"}}},
        {"an id a waiting tab holds",
         {{'A', 'X', "one"}, {'C', 'X', "waiting"}},
         {{"X", "select 'shared'"}},
         {},
         {{"one", "select 'shared'"}}},
        {"one id under two connections, bound to two files, without a buffer",
         {{'A', 'X', "one", true, "first.txt"}, {'B', 'X', "two", true, "second.txt"}},
         {},
         {},
         {{"one", "select 'first.txt'"}, {"two", "select 'second.txt'"}}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir directory;
        ASSERT_TRUE(directory.isValid());
        const QHash<char, QUuid> ids{{'X', QUuid::createUuid()}, {'Y', QUuid::createUuid()}, {'0', QUuid()}};
        const QHash<char, QUuid> connections{{'A', QUuid::createUuid()},
                                             {'B', QUuid::createUuid()},
                                             {'C', QUuid::createUuid()}};
        const QString bound = directory.filePath(QStringLiteral("bound"));
        ASSERT_TRUE(QDir().mkpath(bound));
        for (const char *name : {"first.txt", "second.txt"})
            writeAll(bound + '/' + name, QByteArray("select '") + name + "'");
        const QString buffers = directory.filePath(QStringLiteral("Buffers"));
        ASSERT_TRUE(QDir().mkpath(buffers));
        QHash<QString, QByteArray> planted;
        for (const auto &[name, content] : test.files) {
            const QString id = text(ids.value(QChar(name[0]).toUpper().toLatin1()));
            const QString file = (QChar(name[0]).isLower() ? id.toLower() : id) + ".sql";
            planted.insert(file, content);
            writeAll(buffers + '/' + file, content);
        }

        SessionSnapshot loaded;
        for (const Tab &listed : test.tabs) {
            SessionTabState state = tab(ids.value(listed.id), listed.sql ? SessionTabState::Kind::sql()
                                                                         : SessionTabState::Kind::table("public", "t"));
            state.title = QString::fromLatin1(listed.title);
            if (listed.boundFile)
                state.boundFilePath = bound + '/' + listed.boundFile;
            loaded.connections[text(connections.value(listed.connection))].tabs.append(state);
        }
        for (const auto &[connection, id] : test.active)
            loaded.connections[text(connections.value(connection))].activeTabID = ids.value(id);
        const SessionRestorePlan plan = SessionRestorePlan::make(loaded, {connections['A'], connections['B']});
        const SessionBuffers read = readBuffersAndKeepOrphansAside(plan.restored, buffers,
                                                                   {.formerIDs = plan.formerIDs,
                                                                    .waiting = plan.carriedSQLTabs});

        // Each tab shows the text it was listed with; each SQL tab writes a file no other tab
        // writes, none a waiting tab's or the null id's.
        QHash<QString, SessionTabState> restored;
        QSet<QString> written;
        for (const QUuid &waiting : plan.carriedSQLTabs)
            written.insert(bufferFileName(waiting));
        written.insert(bufferFileName(QUuid()));
        for (auto entry = plan.restored.connections.cbegin(); entry != plan.restored.connections.cend(); ++entry) {
            for (const SessionTabState &state : entry->tabs) {
                EXPECT_FALSE(state.id.isNull());
                restored.insert(state.title, state);
                if (state.kind.which() != SessionTabState::Kind::Case::Sql)
                    continue;
                EXPECT_FALSE(written.contains(bufferFileName(state.id))) << state.title.toStdString();
                written.insert(bufferFileName(state.id));
            }
        }
        for (const Tab &listed : test.tabs) {
            if (listed.connection == 'C')
                continue;
            const SessionTabState state = restored.value(QString::fromLatin1(listed.title));
            if (state.id != ids.value(listed.id))
                EXPECT_EQ(plan.formerIDs.value(state.id), ids.value(listed.id)) << listed.title;
        }
        for (const auto &[title, content] : test.texts) {
            const QUuid id = restored.value(QString::fromLatin1(title)).id;
            const std::optional<QString> shown = read.texts.contains(id) ? read.texts.value(id)
                                                 : read.boundFileTexts.contains(id)
                                                     ? std::optional(read.boundFileTexts.value(id))
                                                     : std::nullopt;
            EXPECT_EQ(shown, content ? std::optional(QString::fromUtf8(content)) : std::nullopt) << title;
        }
        for (const auto &[connection, title] : test.activeTitles)
            EXPECT_EQ(plan.restored.connections.value(text(connections.value(connection))).activeTabID,
                      restored.value(QString::fromLatin1(title)).id)
                << title;

        // Every planted file is where it was, as it was; nothing was kept aside.
        EXPECT_EQ(read.keptFolder, std::nullopt);
        for (auto file = planted.cbegin(); file != planted.cend(); ++file)
            EXPECT_EQ(readAll(buffers + '/' + file.key()), file.value()) << file.key().toStdString();
        QStringList expectedNames = planted.keys();
        expectedNames.sort();
        EXPECT_EQ(remainingFiles(buffers), expectedNames);
    }
}
