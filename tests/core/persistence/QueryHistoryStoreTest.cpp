/*
 * Tests a query history that is held in memory and saved as a compact JSON array, one file per
 * connection. Tests drive a store through its load, append and flush tasks, then read the file
 * with their own helpers, so memory and disk are checked apart. The two run in opposite orders:
 * load() gives the newest entry first, while the file holds the oldest first. An append shows in
 * memory at once but reaches the disk after a delay or on a flush, so a check of the file has to
 * follow one of these. A second store over the same path plays the next start of the program.
 */
#include "core/persistence/AppPreferences.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/persistence/QueryHistoryStore.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "support/TemporaryDataHome.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <mutex>

using namespace pelidor;
using pelidor::test::waitUntil;
using pelidor::test::await;
using namespace std::chrono_literals;

namespace {

const QString ellipsis = QString(QChar(0x2026));

// The clock is static, so each entry is one millisecond later than the one before, across tests
// too. The id is random, so a test that compares whole entries must keep the ones it made.
QueryHistoryEntry entry(const QString &sql, std::optional<qint64> rowCount = 1)
{
    static qint64 clock = 1714566600'000000;
    clock += 1000; // whole milliseconds survive the file exactly
    return QueryHistoryEntry{QUuid::createUuid(),
                             sql,
                             QStringLiteral("shop"),
                             Instant::fromMicrosecondsSinceEpoch(clock),
                             7,
                             rowCount,
                             false};
}

QStringList sqlOf(const QList<QueryHistoryEntry> &entries)
{
    QStringList texts;
    for (const QueryHistoryEntry &e : entries)
        texts << e.sql;
    return texts;
}

// A missing file, one that cannot be opened and an empty one all give the same empty bytes, so
// this alone cannot tell them apart.
QByteArray readHistoryFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content, and the file is closed on return, so a store can read it at once. A
// failed ASSERT here leaves this helper but not the test that called it.
void writeHistoryFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Goes round the store, so a test can write more entries or longer texts than a store would keep.
// The order is taken as given: pass the oldest first.
QByteArray historyFile(const QList<QueryHistoryEntry> &entries)
{
    QJsonArray array;
    for (const QueryHistoryEntry &e : entries)
        array.append(e.toJson());
    return writeJson(array, JsonStyle::Compact);
}

// The SQL texts of the history file, oldest first.
QStringList sqlInFile(const QString &path)
{
    QStringList texts;
    for (const QJsonValue &value : JsonReader::parseArray(readHistoryFile(path)))
        texts << value.toObject().value(QStringLiteral("sql")).toString();
    return texts;
}

// Handles events while the time passes, where a plain sleep would hold up timers and callbacks due
// on this thread.
void runEventLoop(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tells a replaced file from an untouched one: a new file moved over the old one has another inode
// number, even with equal content. A missing file gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The lines a store hands its notice handler, on its own thread.
class Notices
{
public:
    // The returned function keeps this object's address, so a Notices has to be declared before
    // the store that uses it and so outlive it.
    QueryHistoryStore::NoticeHandler handler()
    {
        return [this](const QString &line) {
            const std::lock_guard lock(m_mutex);
            m_lines.append(line);
        };
    }
    // Returns a copy made under the lock, so a check never reads the list while the store's thread
    // adds to it.
    QStringList lines()
    {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

class QueryHistoryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        path = QueryHistoryStore::fileURLFor(temp.path(), connection);
    }

    // Uses the path as it is at the time of the call, so a test that points path elsewhere first
    // gets its stores there. Resetting the pointer lets a test choose when a store ends.
    std::unique_ptr<QueryHistoryStore> makeStore(qint64 limit = 1000)
    {
        return std::make_unique<QueryHistoryStore>(path, limit);
    }

    QTemporaryDir temp;
    const QUuid connection = QUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    QString path;
};

TEST_F(QueryHistoryStoreTest, FileIsNamedByTheConnection)
{
    // The id is given in lower case, but the file name has it in upper case and without braces.
    // Where file names are case-sensitive, another spelling would miss an existing history.
    EXPECT_EQ(path, temp.path() + QStringLiteral("/6F9619FF-8B86-D011-B42D-00C04FC964FF.json"));
}

TEST_F(QueryHistoryStoreTest, LivesInTheHistoryFolderCappedByThePreference)
{
    pelidor::test::TemporaryDataHome home;
    ASSERT_TRUE(home.isValid());
    AppPreferences preferences;
    preferences.historyLimit = 10; // below what the settings allow
    const qint64 limit = preferences.clamped().historyLimit;
    const QString file = QueryHistoryStore::fileURLFor(AppSupportPaths::historyDirectory(), connection);
    EXPECT_EQ(file, home.path() + QStringLiteral("/pelidor/History/6F9619FF-8B86-D011-B42D-00C04FC964FF.json"));
    {
        QueryHistoryStore store(file, limit);
        for (int i = 0; i < 60; ++i)
            await(store.append(entry(QStringLiteral("select %1").arg(i))));
        // Needed because a store that ends drops a write still waiting for its delay.
        await(store.flush());
    }
    // The next start of the program.
    QueryHistoryStore restarted(file, limit);
    const QList<QueryHistoryEntry> loaded = await(restarted.load());
    // The preference of 10 was raised to 50, so of "select 0" to "select 59" the ten oldest are
    // gone.
    ASSERT_EQ(loaded.size(), 50);
    EXPECT_EQ(loaded.front().sql, QStringLiteral("select 59"));
    EXPECT_EQ(loaded.back().sql, QStringLiteral("select 10"));
}

TEST_F(QueryHistoryStoreTest, KeepsTheNewestEntriesUpToTheLimit)
{
    const struct {
        qint64 limit;
        qint64 kept;
        QStringList appended;
        QStringList newestFirst;
    } cases[] = {
        {0, 1, {"A", "B"}, {"B"}},
        {-5, 1, {"A"}, {"A"}},
        {1, 1, {"A", "B", "C"}, {"C"}},
        {3, 3, {"A", "B", "C"}, {"C", "B", "A"}},
        {3, 3, {"A", "B", "C", "D"}, {"D", "C", "B"}},
    };
    for (const auto &c : cases) {
        // Otherwise the store would start with the entries of the case before.
        QFile::remove(path);
        auto store = makeStore(c.limit);
        // A limit below 1 counts as 1: both 0 and -5 keep the latest entry.
        EXPECT_EQ(store->limit(), c.kept);
        for (const QString &sql : c.appended)
            await(store->append(entry(sql)));
        EXPECT_EQ(sqlOf(await(store->load())), c.newestFirst) << "limit " << c.limit;
        await(store->flush());
        QStringList oldestFirst = c.newestFirst;
        std::reverse(oldestFirst.begin(), oldestFirst.end());
        EXPECT_EQ(sqlInFile(path), oldestFirst) << "limit " << c.limit;
    }
}

TEST_F(QueryHistoryStoreTest, ReadsTheFileOnceKeepingItsNewestEntries)
{
    QList<QueryHistoryEntry> stored;
    for (int i = 0; i < 1500; ++i)
        stored.append(entry(QStringLiteral("select %1").arg(i), i % 3 ? std::optional<qint64>(i) : std::nullopt));
    const QByteArray file = historyFile(stored);
    writeHistoryFile(path, file);

    auto store = makeStore(1000);
    const QList<QueryHistoryEntry> loaded = await(store->load());
    // Of the entries 0 to 1499, the newest 1000 are 500 to 1499. Every third one has no row count,
    // so both forms are read.
    ASSERT_EQ(loaded.size(), 1000);
    EXPECT_EQ(loaded.front(), stored.at(1499));
    EXPECT_EQ(loaded.back(), stored.at(500));
    EXPECT_EQ(readHistoryFile(path), file); // reading never rewrites

    // Read once: a later change on disk is not seen.
    writeHistoryFile(path, "[]");
    EXPECT_EQ(await(store->load()).size(), 1000);

    // The append makes 1001 entries, so "select 500" drops out. The write comes from memory and
    // replaces the "[]" now on disk.
    await(store->append(entry(QStringLiteral("newest"))));
    await(store->flush());
    const QStringList written = sqlInFile(path);
    ASSERT_EQ(written.size(), 1000);
    EXPECT_EQ(written.front(), QStringLiteral("select 501"));
    EXPECT_EQ(written.back(), QStringLiteral("newest"));
}

TEST_F(QueryHistoryStoreTest, ShortensLongSQLByUserPerceivedCharacters)
{
    // The limit is 100000 characters as a reader sees them, so one more character after these
    // reaches it exactly.
    const QString a99999(99999, u'a');
    // Three emoji with joiners and a skin tone: ten UTF-16 units that count as one character. A
    // cut by units would split it, just as it could part the accent from its letter in the last
    // case.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F3FD");
    const struct {
        QString sql;
        QString kept;
    } cases[] = {
        {a99999 + u'a', a99999 + u'a'},
        {a99999 + QStringLiteral("aa"), a99999 + u'a' + ellipsis},
        {a99999 + family, a99999 + family},
        {a99999 + family + u'b', a99999 + family + ellipsis},
        {a99999 + u'a' + ellipsis, a99999 + u'a' + ellipsis}, // already shortened
        {a99999 + QStringLiteral("a\u0301b"), a99999 + QStringLiteral("a\u0301") + ellipsis},
    };
    auto store = makeStore(10);
    for (const auto &c : cases)
        await(store->append(entry(c.sql)));
    await(store->flush());
    QStringList expected;
    // Prepending turns the cases round to match load(), which gives the newest first. The limit of
    // 10 leaves room for all six.
    for (const auto &c : cases)
        expected.prepend(c.kept);
    EXPECT_EQ(sqlOf(await(store->load())), expected);

    // A file written by someone else is shortened as it is read, and reads back the same.
    QList<QueryHistoryEntry> stored{entry(a99999 + QStringLiteral("aaa")), entry(a99999 + u'a' + ellipsis)};
    writeHistoryFile(path, historyFile(stored));
    EXPECT_EQ(sqlOf(await(makeStore()->load())), QStringList({a99999 + u'a' + ellipsis, a99999 + u'a' + ellipsis}));
}

TEST_F(QueryHistoryStoreTest, WritesACompactArrayThatSurvivesARestart)
{
    // An entry with no row count leaves the key out, while the failed one stores its 0, so
    // "rowCount" appears once in the file. Reading must keep the two apart.
    const QueryHistoryEntry withoutCount = entry(QStringLiteral("select 'a/b'"), std::nullopt);
    QueryHistoryEntry failed = entry(QStringLiteral("selec"), 0);
    failed.isError = true;
    {
        auto store = makeStore();
        await(store->append(withoutCount));
        await(store->append(failed));
        await(store->flush());
    }
    const QByteArray bytes = readHistoryFile(path);
    EXPECT_TRUE(bytes.startsWith("[{\"database\":\"shop\",\"durationMs\":7,\"executedAt\":"));
    EXPECT_TRUE(bytes.contains(R"("sql":"select 'a\/b'")"));
    EXPECT_TRUE(bytes.endsWith("}]"));
    EXPECT_FALSE(bytes.contains(": ") || bytes.contains(", ") || bytes.contains('\n'));
    EXPECT_EQ(bytes.count("rowCount"), 1);
    EXPECT_TRUE(bytes.contains(uuidToJson(failed.id).toUtf8()));
    // The history may be read by its owner alone.
    EXPECT_FALSE(QFileInfo(path).permissions()
                 & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));

    // Whole entries are compared, times included, which works because the times carry no fraction
    // of a millisecond.
    const QList<QueryHistoryEntry> reloaded = await(makeStore()->load());
    EXPECT_EQ(reloaded, (QList<QueryHistoryEntry>{failed, withoutCount}));
}

TEST_F(QueryHistoryStoreTest, AppendsOfABurstAreWrittenOnceAfterTheLast)
{
    auto store = makeStore();
    for (const char *sql : {"A", "B", "C"})
        await(store->append(entry(QString::fromUtf8(sql))));
    // Held at once, written later.
    EXPECT_EQ(sqlOf(await(store->load())), QStringList({"C", "B", "A"}));
    // Holds only while the three appends and the load take less time than the write delay.
    EXPECT_FALSE(QFileInfo::exists(path));

    // The content is read as soon as the name appears, so the store has to put the finished file
    // in place in one step.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path); }));
    EXPECT_EQ(sqlInFile(path), QStringList({"A", "B", "C"}));
    const ino_t written = inodeOf(path);
    // Twice the delay gives a stray second write time to happen; a wait shorter than the delay
    // would prove nothing.
    runEventLoop(QueryHistoryStore::writeDelay * 2);
    EXPECT_EQ(inodeOf(path), written); // no second write of the same burst

    // The next append is written too, again after the delay.
    await(store->append(entry(QStringLiteral("D"))));
    ASSERT_TRUE(waitUntil([&] { return inodeOf(path) != written; }));
    EXPECT_EQ(sqlInFile(path), QStringList({"A", "B", "C", "D"}));
}

TEST_F(QueryHistoryStoreTest, AReleasedStoreDropsItsPendingWrite)
{
    auto store = makeStore();
    await(store->append(entry(QStringLiteral("A"))));
    store.reset();
    runEventLoop(QueryHistoryStore::writeDelay * 2);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(QueryHistoryStoreTest, FlushWritesAtOnceAlsoWhileTheProgramEnds)
{
    auto store = makeStore();
    await(store->append(entry(QStringLiteral("A"))));
    await(store->flush());
    EXPECT_EQ(sqlInFile(path), QStringList({"A"}));

    // What the application does as it quits: ask for the flush, then let the store go. The
    // flush is finished before the store is.
    await(store->append(entry(QStringLiteral("B"))));
    (void)store->flush();
    store.reset();
    EXPECT_EQ(sqlInFile(path), QStringList({"A", "B"}));
    EXPECT_EQ(sqlOf(await(makeStore()->load())), QStringList({"B", "A"}));
}

// Neither store has an entry to add: one never read the file, the other did. A flush that wrote
// its memory regardless would replace the file with an empty array, losing the history in the
// first case and the damaged but recoverable text in the second.
TEST_F(QueryHistoryStoreTest, FlushNeverReplacesAHistoryWithNothing)
{
    const QByteArray valid = historyFile({entry(QStringLiteral("A"))});
    // Well-formed JSON, but the entry lacks required keys, so it is refused as a history and not
    // as JSON.
    const QByteArray corrupt = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","sql":"x"}])";
    for (const QByteArray &file : {valid, corrupt}) {
        writeHistoryFile(path, file);
        auto unread = makeStore();
        await(unread->flush());
        EXPECT_EQ(readHistoryFile(path), file);

        auto read = makeStore();
        (void)await(read->load());
        await(read->flush());
        EXPECT_EQ(readHistoryFile(path), file);
    }
}

TEST_F(QueryHistoryStoreTest, AnUnreadableFileIsAnEmptyHistoryAndKeptAsideBeforeTheNextWrite)
{
    // Made without a row count, so the null added below is the only "rowCount" key in its entry.
    const QByteArray good = historyFile({entry(QStringLiteral("kept"), std::nullopt)});
    QByteArray withNullsAndExtras = good;
    // Replacing changes nothing when the text is not found, so these edits depend on the compact
    // style and on the values entry() sets, such as the 7 and "shop".
    withNullsAndExtras.replace("\"isError\":false", "\"isError\":false,\"rowCount\":null,\"tab\":1");
    QByteArray wrongType = good;
    wrongType.replace("\"durationMs\":7", "\"durationMs\":\"7\"");
    QByteArray badUuid = good;
    badUuid.replace("\"id\":\"", "\"id\":\"x");
    QByteArray missingKey = good;
    missingKey.replace("\"database\":\"shop\",", "");
    const QByteArray farFuture = QString::fromUtf8(good)
                                     .replace(QRegularExpression(QStringLiteral(R"("executedAt":[^,}]+)")),
                                              QStringLiteral(R"("executedAt":1e300)"))
                                     .toUtf8();

    // A file is read whole or not at all: in the last case a valid entry is followed by an empty
    // object, and the valid one is not loaded either. An existing file with no content counts as
    // unreadable too.
    const struct {
        const char *name;
        QByteArray content;
        bool readable;
    } cases[] = {
        {"good", good, true},
        {"null row count and unknown keys", withNullsAndExtras, true},
        {"empty", "", false},
        {"truncated", good.left(good.size() - 2), false},
        {"object", "{}", false},
        {"not objects", "[1]", false},
        {"wrong type", wrongType, false},
        {"bad uuid", badUuid, false},
        {"missing key", missingKey, false},
        {"instant out of range", farFuture, false},
        {"one bad of two", good.left(good.size() - 1) + ",{}]", false},
    };
    const QString aside = path + QStringLiteral(".unreadable");
    for (const auto &c : cases) {
        // Removed so that a copy found below can only come from this case.
        QFile::remove(aside);
        writeHistoryFile(path, c.content);
        Notices notices;
        auto store = std::make_unique<QueryHistoryStore>(path, 1000, notices.handler());
        const QList<QueryHistoryEntry> loaded = await(store->load());
        EXPECT_EQ(sqlOf(loaded), c.readable ? QStringList({"kept"}) : QStringList()) << c.name;
        if (c.readable) {
            EXPECT_EQ(loaded.front().rowCount, std::nullopt) << c.name;
        }

        await(store->append(entry(QStringLiteral("new"))));
        await(store->flush());
        EXPECT_EQ(sqlInFile(path), c.readable ? QStringList({"kept", "new"}) : QStringList({"new"})) << c.name;
        // What could not be read is still there, byte for byte, for the user to recover, and
        // the user is told where.
        if (c.readable) {
            EXPECT_FALSE(QFileInfo::exists(aside)) << c.name;
            EXPECT_EQ(notices.lines(), QStringList()) << c.name;
        } else {
            EXPECT_EQ(readHistoryFile(aside), c.content) << c.name;
            const QStringList lines = notices.lines();
            // Loading, appending and flushing together give a single notice for the damaged file.
            ASSERT_EQ(lines.size(), 1) << c.name;
            EXPECT_TRUE(lines[0].contains(QStringLiteral("\"") + aside + QStringLiteral("\""))) << c.name;
        }
    }
}

TEST_F(QueryHistoryStoreTest, SomethingElseInPlaceOfTheFileIsAnEmptyHistoryMovedAsideBeforeTheNextWrite)
{
    const QString aside = path + QStringLiteral(".unreadable");
    for (const test::NonRegularFile &kind : test::nonRegularFiles) {
        SCOPED_TRACE(kind.label);
        ASSERT_TRUE(kind.place(path));
        auto store = makeStore();
        EXPECT_TRUE(await(store->load()).isEmpty());
        await(store->append(entry(QStringLiteral("new"))));
        await(store->flush());
        store.reset();
        // Moved as it is, never opened (the pipe did not block the store), before the write.
        EXPECT_EQ(sqlInFile(path), QStringList({"new"}));
        // Clears the place for the next kind, which could not be put there over the new history.
        QFile::remove(path);
        const QFileInfo moved(aside);
        // exists() follows links, so a link whose target is missing needs the second check.
        EXPECT_TRUE(moved.exists() || moved.isSymLink());
        ASSERT_TRUE(moved.isDir() ? QDir(aside).removeRecursively() : QFile::remove(aside));
    }
}

TEST_F(QueryHistoryStoreTest, AFailedWriteKeepsTheEntriesForTheNextOne)
{
    const QString directory = temp.path() + QStringLiteral("/History");
    // The folder does not exist yet and the store does not create it, so the first flush cannot
    // write. The entry stays in memory and goes out with the next one once the folder is there.
    path = QueryHistoryStore::fileURLFor(directory, connection);
    auto store = makeStore();
    await(store->append(entry(QStringLiteral("A"))));
    await(store->flush());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(sqlOf(await(store->load())), QStringList({"A"}));

    ASSERT_TRUE(QDir().mkpath(directory));
    await(store->append(entry(QStringLiteral("B"))));
    await(store->flush());
    EXPECT_EQ(sqlInFile(path), QStringList({"A", "B"}));

    // A folder in the history's place that cannot even be moved aside (its name leaves no room
    // for a copy's) is never replaced; the store still works from memory, and says so once.
    const QString folder = temp.path() + QLatin1Char('/') + QString(245, QLatin1Char('f')) + QStringLiteral(".json");
    ASSERT_TRUE(QDir().mkpath(folder));
    Notices notices;
    QueryHistoryStore blocked(folder, 10, notices.handler());
    await(blocked.append(entry(QStringLiteral("C"))));
    await(blocked.flush());
    // A second blocked write, to show that the notice is not repeated and that both entries stay
    // in memory.
    await(blocked.append(entry(QStringLiteral("D"))));
    await(blocked.flush());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(sqlOf(await(blocked.load())), QStringList({"D", "C"}));
    const QStringList lines = notices.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(folder) && lines[0].contains(QStringLiteral("not saved"))) << lines[0].toStdString();
}

} // namespace
