#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/SessionStore.h"
#include "core/util/JsonReader.h"
#include "support/AwaitTask.h"
#include "support/TestFiles.h"
#include "SessionPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace pelidor;
using pelidor::test::readAll;
using pelidor::test::writeAll;
using pelidor::test::await;

namespace {

QString connectionKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

SessionTabState titledSqlTab(const QString &title = QStringLiteral("Query 1"))
{
    return SessionTabState{QUuid::createUuid(), SessionTabState::Kind::sql(), QStringLiteral("app"), title};
}

// One connection with `tabCount` SQL tabs, the last one active.
SessionSnapshot snapshotWithTabs(int tabCount, const QString &key = connectionKey())
{
    ConnectionSessionState state;
    for (int i = 0; i < tabCount; ++i)
        state.tabs.append(titledSqlTab(QStringLiteral("Query %1").arg(i + 1)));
    if (tabCount > 0)
        state.activeTabID = state.tabs.last().id;
    return SessionSnapshot{{{key, state}}};
}

class SessionStoreTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("session.json")); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SessionStoreTest, LoadsNothingFromAMissingOrUnreadableFile)
{
    SessionStore store(path());
    EXPECT_EQ(store.fileURL(), path());
    EXPECT_FALSE(QFile::exists(path())) << "constructing the store touches no file";
    EXPECT_EQ(await(store.load()), std::nullopt);

    // No session is not the same as a session without connections.
    writeAll(path(), R"({"connections":{}})");
    EXPECT_EQ(await(store.load()), SessionSnapshot{});

    for (const QByteArray &bad : {QByteArray(), QByteArray("{\"connections\":"), QByteArray("[]"),
                                  QByteArray(R"({"connections":{"A":{"tabs":[{"id":"x"}]}}})")}) {
        writeAll(path(), bad);
        EXPECT_EQ(await(store.load()), std::nullopt) << bad.toStdString();
    }

    // Nor can a folder, a pipe or /dev/zero where the file should be; none of them is read, and
    // each is moved aside as it is.
    QFile::remove(path());
    for (const test::NonRegularFile &kind : test::nonRegularFiles) {
        SCOPED_TRACE(kind.label);
        ASSERT_TRUE(kind.place(path()));
        EXPECT_EQ(await(store.load()), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(path()));
        const std::optional<UnreadableFile> kept = store.unreadableFile();
        ASSERT_TRUE(kept && kept->keptAs);
        const QString aside = *kept->keptAs;
        ASSERT_TRUE(QFileInfo(aside).isDir() ? QDir(aside).removeRecursively() : QFile::remove(aside));
    }
}

// The file holds the snapshot as it was written, whatever its size: the tab limit is the
// restore's. A file of an older version, with "guarded" beside "connections", reads the same.
TEST_F(SessionStoreTest, SavesWholeSnapshotsAndLoadsThemBackAsWritten)
{
    SessionStore store(path());
    const SessionSnapshot two = snapshotWithTabs(2);
    await(store.save(two));
    EXPECT_EQ(readAll(path()), two.toJsonData());
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(await(store.load()), two);

    const SessionSnapshot many = snapshotWithTabs(120);
    store.writeNowSynchronously(many);
    EXPECT_EQ(readAll(path()), many.toJsonData());
    EXPECT_EQ(await(store.load()), many);

    writeAll(path(), two.toJsonData().chopped(1) + R"(,"guarded":true})");
    EXPECT_EQ(await(SessionStore(path()).load()), two);
}

TEST_F(SessionStoreTest, AFailedWriteRaisesNothingCreatesNothingAndSaysWhy)
{
    const QString missing = m_dir.filePath(QStringLiteral("gone/session.json"));
    SessionStore store(missing);
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    EXPECT_EQ(await(store.save(snapshotWithTabs(1))), reason);
    EXPECT_EQ(store.writeNowSynchronously(snapshotWithTabs(1)), reason);
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("gone"))));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Truncated, binary or of a shape this version does not know: the file is moved aside when it
// is loaded, so no write destroys it, and the user is told where it went. A copy kept at an
// earlier start stays: the new one takes the next free name.
TEST_F(SessionStoreTest, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite)
{
    const QString older = UnreadableFile::copyPath(path());
    const QString aside = UnreadableFile::copyPath(path(), 2);
    EXPECT_EQ(aside, path() + QStringLiteral(".unreadable.2"));
    const QByteArray unreadable[] = {
        R"({"connections":{"A":{"tabs":[{"id":"6A1B)",
        QByteArray("\x00\x01\xfe\xff binary", 12),
        R"({"connections":{"A":{"tabs":[{"kind":{"view":{}}}]}}})",
    };
    for (const bool synchronously : {false, true}) {
        for (const QByteArray &content : unreadable) {
            SCOPED_TRACE(std::string(synchronously ? "termination write of " : "save of ") + content.toStdString());
            QFile::remove(aside);
            writeAll(path(), content);
            writeAll(older, "an older copy");
            SessionStore store(path());
            ASSERT_EQ(await(store.load()), std::nullopt);
            EXPECT_FALSE(QFileInfo::exists(path()));
            EXPECT_EQ(readAll(aside), content);
            EXPECT_EQ(readAll(older), "an older copy");
            const std::optional<QString> notice = store.unreadableFileNotice();
            ASSERT_TRUE(notice);
            EXPECT_TRUE(notice->contains(QStringLiteral("\"") + aside + QStringLiteral("\""))) << notice->toStdString();

            const SessionSnapshot one = snapshotWithTabs(1);
            if (synchronously)
                store.writeNowSynchronously(one);
            else
                await(store.save(one));
            EXPECT_EQ(readAll(path()), one.toJsonData());
            EXPECT_EQ(readAll(aside), content);
        }
    }

    // A good file, or none, is nothing to tell.
    SessionStore fresh(path());
    ASSERT_TRUE(await(fresh.load()));
    EXPECT_EQ(fresh.unreadableFileNotice(), std::nullopt);
    QFile::remove(path());
    ASSERT_EQ(await(fresh.load()), std::nullopt);
    EXPECT_EQ(fresh.unreadableFileNotice(), std::nullopt);
    fresh.writeNowSynchronously(SessionSnapshot{});
    EXPECT_EQ(readAll(path()), QByteArray(R"({"connections":{}})"));
}

// When the file cannot even be moved (here its name is too long for any copy's name to fit the
// file system), nothing is ever written over it, and the notice says the session is not saved.
TEST_F(SessionStoreTest, AnUnreadableFileThatCannotBeMovedIsNeverWrittenOver)
{
    const QByteArray truncated = R"({"connections":{"A":{"tab)";
    const QString path = m_dir.filePath(QString(245, QLatin1Char('s')) + QStringLiteral(".json"));
    writeAll(path, truncated);
    SessionStore store(path);
    ASSERT_EQ(await(store.load()), std::nullopt);
    const std::optional<UnreadableFile> file = store.unreadableFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->keptAs, std::nullopt);
    const std::optional<QString> notice = store.unreadableFileNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->contains(path) && notice->contains(QStringLiteral("not saved"))) << notice->toStdString();

    await(store.save(snapshotWithTabs(2)));
    store.writeNowSynchronously(snapshotWithTabs(1));
    EXPECT_EQ(readAll(path), truncated);
}

// Which buffers were the kept session's cannot be told, so every tab buffer goes with it into a
// folder of their own, out of reach of the next start; the notice says where. Each
// kept session gets its own folder; other files of the buffers folder stay.
TEST_F(SessionStoreTest, TheBuffersGoWithAnUnreadableFile)
{
    const QString buffers = m_dir.filePath(QStringLiteral("Buffers"));
    ASSERT_TRUE(QDir().mkpath(buffers));
    const QString tab = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".sql");
    writeAll(buffers + QLatin1Char('/') + tab, "select 'typed'");
    writeAll(buffers + QStringLiteral("/notes.txt"), "not a buffer");
    writeAll(path(), R"({"connections":{"A":{"tab)");

    SessionStore store(path(), buffers);
    ASSERT_EQ(await(store.load()), std::nullopt);
    const QString folder = buffers + QStringLiteral("/session.json.unreadable");
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + tab), "select 'typed'");
    EXPECT_EQ(QDir(buffers).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("notes.txt"), QStringLiteral("session.json.unreadable")}));
    std::optional<QString> notice = store.unreadableFileNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->contains(QStringLiteral("\"") + folder + QStringLiteral("\""))) << notice->toStdString();

    // Kept again at the next start, with the buffers written since.
    writeAll(buffers + QLatin1Char('/') + tab, "select 'typed since'");
    writeAll(path(), "[");
    ASSERT_EQ(await(store.load()), std::nullopt);
    const QString second = buffers + QStringLiteral("/session.json.unreadable.2");
    EXPECT_EQ(readAll(second + QLatin1Char('/') + tab), "select 'typed since'");
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + tab), "select 'typed'");
    EXPECT_EQ(readAll(UnreadableFile::copyPath(path(), 2)), "[");

    // A run without the data folder's lock keeps the file aside but leaves the buffers: they may
    // be another running program's.
    writeAll(path(), "[");
    writeAll(buffers + QLatin1Char('/') + tab, "select 'typed in the other run'");
    SessionStore unguarded(path(), buffers, false);
    ASSERT_EQ(await(unguarded.load()), std::nullopt);
    EXPECT_EQ(readAll(UnreadableFile::copyPath(path(), 3)), "[");
    EXPECT_EQ(readAll(buffers + QLatin1Char('/') + tab), "select 'typed in the other run'");
    EXPECT_FALSE(QFileInfo::exists(buffers + QStringLiteral("/session.json.unreadable.3")));
    ASSERT_TRUE(QFile::remove(buffers + QLatin1Char('/') + tab));

    // Without buffers there is no folder, and nothing about one to tell.
    writeAll(path(), "[");
    ASSERT_EQ(await(store.load()), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(buffers + QStringLiteral("/session.json.unreadable.4")));
    notice = store.unreadableFileNotice();
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->contains(buffers)) << notice->toStdString();
}

TEST_F(SessionStoreTest, TheTerminationWriteIsNotOverwrittenBySavesStillQueued)
{
    SessionStore store(path());
    // Queue many saves on the store's thread, then write the final snapshot from this one:
    // whichever of them the store's thread has not reached yet must not land after it.
    std::vector<QCoro::Task<std::optional<QString>>> queued;
    for (int i = 0; i < 50; ++i)
        queued.push_back(store.save(snapshotWithTabs(50)));
    const SessionSnapshot last = snapshotWithTabs(1);
    store.writeNowSynchronously(last);
    for (auto &task : queued)
        EXPECT_EQ(await(std::move(task)), std::nullopt); // written, or left to the newer snapshot
    EXPECT_EQ(readAll(path()), last.toJsonData());

    // A save asked for after the termination write is newer and is written.
    const SessionSnapshot later = snapshotWithTabs(2);
    await(store.save(later));
    EXPECT_EQ(readAll(path()), later.toJsonData());
}

// A tab the file names for the first time has its text on disk before the file names it; a tab
// the file on disk names already, or one it does not name, is not written again. A buffer that
// cannot be written keeps the previous file, and the next write tries it again.
TEST_F(SessionStoreTest, TheFileNamesAnSQLTabOnlyOnceItsBufferIsWritten)
{
    for (const bool synchronously : {false, true}) {
        SCOPED_TRACE(synchronously ? "termination write" : "save");
        QFile::remove(path());
        SessionStore store(path());
        SessionSnapshot snapshot = snapshotWithTabs(1);
        const QUuid named = snapshot.connections.first().tabs[0].id;
        writeAll(path(), snapshot.toJsonData());
        ASSERT_TRUE(await(store.load()));
        const QByteArray before = readAll(path());

        SessionTabState added = titledSqlTab(QStringLiteral("Query 2"));
        snapshot.connections.first().tabs.append(added);
        QStringList writes;
        std::optional<QString> failure = QStringLiteral("No space left on device");
        const auto recorded = [&](const QUuid &tab) {
            return SessionBufferWrite{tab, [&, tab]() -> std::optional<QString> {
                                          // The file on disk does not name the tab yet.
                                          if (readAll(path()).contains(uuidToJson(tab).toUtf8()))
                                              writes.append(QStringLiteral("after the file"));
                                          writes.append(tab == added.id ? QStringLiteral("added")
                                                                        : QStringLiteral("other"));
                                          return failure;
                                      }};
        };
        const QList<SessionBufferWrite> buffers = {recorded(named), recorded(added.id), recorded(QUuid::createUuid())};
        const auto write = [&] {
            return synchronously ? store.writeNowSynchronously(snapshot, buffers)
                                 : await(store.save(snapshot, buffers));
        };

        EXPECT_EQ(write(), failure);
        EXPECT_EQ(readAll(path()), before);
        EXPECT_EQ(writes, QStringList{QStringLiteral("added")});

        failure.reset();
        writes.clear();
        EXPECT_EQ(write(), std::nullopt);
        EXPECT_EQ(readAll(path()), snapshot.toJsonData());
        EXPECT_EQ(writes, QStringList{QStringLiteral("added")});

        writes.clear();
        EXPECT_EQ(write(), std::nullopt);
        EXPECT_EQ(writes, QStringList());
    }
}

// A closed tab's buffer goes only once the file on disk does not name the tab: at once for a
// tab it never named, else right after the next write without it. A later deletion of the same
// tab (it was reopened and closed again) replaces the one that waits.
TEST_F(SessionStoreTest, AClosedTabsBufferIsDeletedOnceTheFileNoLongerNamesIt)
{
    SessionStore store(path());
    const SessionSnapshot two = snapshotWithTabs(2);
    const QUuid first = two.connections.first().tabs[0].id;
    const QUuid second = two.connections.first().tabs[1].id;
    await(store.save(two));

    QStringList removed;
    const auto removal = [&](const QUuid &tab, const QString &name) {
        return [&, tab, name] {
            // Run on the store's thread, once the file on disk does not name the tab.
            removed.append(readAll(path()).contains(uuidToJson(tab).toUtf8()) ? name + QStringLiteral(" while named")
                                                                              : name);
        };
    };
    const QUuid neverNamed = QUuid::createUuid();
    store.removeBufferOnceUnnamed(neverNamed, removal(neverNamed, QStringLiteral("never named")));
    store.removeBufferOnceUnnamed(first, removal(first, QStringLiteral("first, closed")));
    store.removeBufferOnceUnnamed(first, removal(first, QStringLiteral("first, closed again")));
    await(store.save(two));
    EXPECT_EQ(removed, QStringList{QStringLiteral("never named")});

    SessionSnapshot withoutFirst = two;
    withoutFirst.connections.first().tabs.removeFirst();
    withoutFirst.connections.first().activeTabID = second;
    await(store.save(withoutFirst));
    EXPECT_EQ(removed, (QStringList{QStringLiteral("never named"), QStringLiteral("first, closed again")}));
}
