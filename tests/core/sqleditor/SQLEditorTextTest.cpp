// The store's text: the two entry points, the delayed re-split, the buffer file and its
// failures, the file binding, and the teardown. Real timers and a temporary directory.

#include "SQLEditorTestSupport.h"

#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelidor;
using namespace pelidor::test;
using namespace std::chrono_literals;

namespace {

using Access = SQLEditorStoreTestAccess;

QStringList statementTexts(const SQLEditorStore &store)
{
    QStringList texts;
    for (const SQLStatement &statement : store.statements())
        texts.append(statement.text);
    return texts;
}

class SQLEditorTextTest : public ::testing::Test
{
protected:
    QString bufferPath() const { return directory.filePath(QStringLiteral("A1B2.sql")); }

    std::unique_ptr<SQLEditorStore> storeWithBuffer(StoreOptions options = {})
    {
        auto store = makeStore(options);
        store->setBufferFile(bufferPath());
        return store;
    }

    QTemporaryDir directory;
};

TEST_F(SQLEditorTextTest, SetTextReloadsTheEditorAndSplitsAtOnceWhileSyncTextWaits)
{
    auto store = makeStore({.splitDebounce = 300ms});
    store->setText(QStringLiteral("SELECT 1; SELECT 2"));
    EXPECT_EQ(store->textGeneration(), 1);
    EXPECT_EQ(statementTexts(*store), (QStringList{"SELECT 1", "SELECT 2"}));
    EXPECT_FALSE(Access::pendingSplit(*store));

    store->syncText(QStringLiteral("SELECT 3"));
    EXPECT_EQ(store->text(), QStringLiteral("SELECT 3"));
    EXPECT_EQ(store->textGeneration(), 1);
    EXPECT_TRUE(Access::pendingSplit(*store));
    EXPECT_EQ(statementTexts(*store), (QStringList{"SELECT 1", "SELECT 2"}));
    ASSERT_TRUE(waitUntil([&] { return !Access::pendingSplit(*store); }));
    EXPECT_EQ(statementTexts(*store), (QStringList{"SELECT 3"}));
}

TEST_F(SQLEditorTextTest, EditsWithinTheDelayAreSplitOnceInTheirLastText)
{
    auto store = makeStore({.splitDebounce = 500ms});
    QSignalSpy split(store.get(), &SQLEditorStore::statementsChanged);
    store->syncText(QStringLiteral("SELECT 1"));
    spin(20ms);
    store->syncText(QStringLiteral("SELECT 1; SELECT 2"));
    spin(20ms);
    store->syncText(QStringLiteral("SELECT 1; SELECT 2; SELECT 3"));
    const auto lastEdit = std::chrono::steady_clock::now();

    ASSERT_TRUE(waitUntil([&] { return !Access::pendingSplit(*store); }));
    EXPECT_GE(std::chrono::steady_clock::now() - lastEdit, 500ms);
    EXPECT_EQ(split.count(), 1);
    EXPECT_EQ(store->statements().size(), 3);
}

TEST_F(SQLEditorTextTest, SplittingNowDropsThePendingSplit)
{
    auto store = makeStore({.splitDebounce = 50ms});
    store->syncText(QStringLiteral("SELECT 1; SELECT 2"));
    store->resplitNow();
    EXPECT_FALSE(Access::pendingSplit(*store));
    EXPECT_EQ(statementTexts(*store), (QStringList{"SELECT 1", "SELECT 2"}));
}

TEST_F(SQLEditorTextTest, EditsClearTheErrorHighlightAndMarkABoundFileUnsaved)
{
    auto store = makeStore();
    store->syncText(QStringLiteral("SELECT 1"));
    EXPECT_FALSE(store->hasUnsavedFileChanges()); // no file bound

    store->bindFile(directory.filePath(QStringLiteral("q.sql")));
    EXPECT_EQ(store->boundFileURL(), directory.filePath(QStringLiteral("q.sql")));
    EXPECT_FALSE(store->hasUnsavedFileChanges());
    store->syncText(QStringLiteral("SELECT 2"));
    EXPECT_TRUE(store->hasUnsavedFileChanges());
    store->markFileSaved();
    EXPECT_FALSE(store->hasUnsavedFileChanges());
    store->syncText(QStringLiteral("SELECT 3"));
    store->setText(QStringLiteral("SELECT 4")); // a program's text is not an unsaved edit
    EXPECT_FALSE(store->hasUnsavedFileChanges());
    EXPECT_EQ(store->boundFileURL(), directory.filePath(QStringLiteral("q.sql")));

    store->bindDefinition(QStringLiteral("public.v"));
    EXPECT_EQ(store->boundDefinitionName(), QStringLiteral("public.v"));
}

TEST_F(SQLEditorTextTest, ASavedFileStaysUnsavedWhenTheTextChangedDuringTheWrite)
{
    auto store = makeStore();
    store->syncText(QStringLiteral("SELECT 1"));
    const QString first = directory.filePath(QStringLiteral("a.sql"));
    store->bindSavedFile(first, QStringLiteral("SELECT 1"));
    EXPECT_EQ(store->boundFileURL(), first);
    EXPECT_FALSE(store->hasUnsavedFileChanges());

    // Typed while the write ran: bound to the new file, still unsaved.
    const QString second = directory.filePath(QStringLiteral("b.sql"));
    store->syncText(QStringLiteral("SELECT 12"));
    store->bindSavedFile(second, QStringLiteral("SELECT 1"));
    EXPECT_EQ(store->boundFileURL(), second);
    EXPECT_TRUE(store->hasUnsavedFileChanges());
    store->bindSavedFile(second, QStringLiteral("SELECT 12"));
    EXPECT_FALSE(store->hasUnsavedFileChanges());
}

TEST_F(SQLEditorTextTest, BufferIsWrittenASecondAfterTheFirstEditWithTheLatestText)
{
    auto store = storeWithBuffer();
    store->syncText(QStringLiteral("SELECT 'first'"));
    const auto firstEdit = std::chrono::steady_clock::now();
    spin(300ms);
    EXPECT_FALSE(QFile::exists(bufferPath()));
    store->syncText(QStringLiteral("SELECT 'second' -- \u00e9"));

    // The write that the first edit scheduled takes the second edit along.
    QByteArray seen;
    ASSERT_TRUE(waitUntil([&] {
        seen = readAll(bufferPath());
        return !seen.isEmpty();
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - firstEdit, 1s);
    EXPECT_EQ(seen, QStringLiteral("SELECT 'second' -- \u00e9").toUtf8());
    ASSERT_TRUE(waitUntil([&] { return !Access::bufferDirty(*store); }));
}

// Keys that come faster than the delay never put the write off: the file follows the text
// while the typing goes on, each write holding a text the editor held.
TEST_F(SQLEditorTextTest, SteadyTypingIsWrittenWhileItGoesOn)
{
    auto store = storeWithBuffer();
    QString typed;
    QList<QByteArray> written;
    for (int key = 0; key < 300 && written.size() < 2; ++key) {
        typed.append(QLatin1Char('a' + key % 26));
        store->syncText(typed);
        spin(100ms);
        const QByteArray seen = readAll(bufferPath());
        if (!seen.isEmpty() && (written.isEmpty() || written.last() != seen))
            written.append(seen);
    }
    ASSERT_EQ(written.size(), 2) << "the buffer was not written while the typing went on";
    for (const QByteArray &text : written)
        EXPECT_TRUE(typed.toUtf8().startsWith(text)) << text.constData();
}

TEST_F(SQLEditorTextTest, FlushWritesAtOnceAndThePendingWriteDoesNotFollow)
{
    auto store = storeWithBuffer();
    store->setText(QStringLiteral("SELECT 1"));
    store->flushBufferNow();
    EXPECT_EQ(readAll(bufferPath()), QByteArray("SELECT 1"));
    EXPECT_FALSE(Access::bufferDirty(*store));

    writeAll(bufferPath(), "changed on disk");
    spin(1300ms);
    EXPECT_EQ(readAll(bufferPath()), "changed on disk"); // the scheduled write was cancelled
    store->flushBufferNow();                             // nothing pending: nothing written
    EXPECT_EQ(readAll(bufferPath()), "changed on disk");

    // A buffer that is gone (its folder was removed) is written again even with nothing pending:
    // the tab's text would otherwise be on disk nowhere.
    QFile::remove(bufferPath());
    store->flushBufferNow();
    EXPECT_EQ(readAll(bufferPath()), QByteArray("SELECT 1"));
}

TEST_F(SQLEditorTextTest, WithoutABufferFileNothingIsWritten)
{
    auto store = makeStore();
    store->syncText(QStringLiteral("SELECT 1"));
    EXPECT_FALSE(Access::bufferDirty(*store));
    store->flushBufferNow();
    store->teardown();
    spin(100ms);
    EXPECT_TRUE(QDir(directory.path()).isEmpty());
}

TEST_F(SQLEditorTextTest, TeardownDeletesTheBufferInsteadOfWritingIt)
{
    auto store = storeWithBuffer();
    store->setText(QStringLiteral("SELECT 1"));
    store->flushBufferNow();
    ASSERT_TRUE(QFile::exists(bufferPath()));
    store->syncText(QStringLiteral("SELECT 2")); // not written yet

    store->teardown();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(bufferPath()); }));
    spin(1300ms);
    EXPECT_FALSE(QFile::exists(bufferPath()));
    // A flush after the teardown writes nothing either.
    store->flushBufferNow();
    spin(50ms);
    EXPECT_FALSE(QFile::exists(bufferPath()));
}

// The buffers' folder removed, or replaced by a file, while the program runs: the next write
// makes it again, as start-up does, and keeps what stood in its place beside it.
TEST_F(SQLEditorTextTest, AFolderRemovedOrReplacedWhileTheProgramRunsIsMadeAgainAtTheNextWrite)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by a file" : "removed");
        const QString folder = directory.filePath(replaced ? QStringLiteral("Replaced") : QStringLiteral("Removed"));
        ASSERT_TRUE(QDir().mkpath(folder));
        auto store = makeStore();
        store->setBufferFile(folder + QStringLiteral("/E5F6.sql"));
        store->setText(QStringLiteral("SELECT 1"));
        store->flushBufferNow();

        ASSERT_TRUE(QDir(folder).removeRecursively());
        if (replaced)
            writeAll(folder, "in the folder's place");
        store->syncText(QStringLiteral("SELECT 2"));
        ASSERT_TRUE(waitUntil([&] { return readAll(folder + QStringLiteral("/E5F6.sql")) == "SELECT 2"; }));
        EXPECT_EQ(store->bufferWriteFailure(), std::nullopt);
        EXPECT_TRUE(store->messages().isEmpty());
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        if (replaced)
            EXPECT_EQ(readAll(folder + QStringLiteral(".unreadable")), "in the folder's place");
    }
}

// A closed tab's buffer is deleted on the workers; when the tab comes back before that
// deletion has run, the deletion must not take the text the reopened tab has written since.
TEST_F(SQLEditorTextTest, AClosedTabsDeletionNeverTakesTheTextOfItsReopenedTab)
{
    auto closed = storeWithBuffer();
    closed->setText(QStringLiteral("SELECT 1"));
    closed->flushBufferNow();

    // The workers held up, so the deletion is still queued when the tab comes back.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore hold;
    pool->start([&hold] { hold.acquire(); });
    closed->teardown();
    auto reopened = storeWithBuffer();
    reopened->setText(QStringLiteral("SELECT 1"));
    reopened->flushBufferNow();
    hold.release();
    ASSERT_TRUE(pool->waitForDone(30'000));
    pool->setMaxThreadCount(threads);

    EXPECT_EQ(readAll(bufferPath()), QByteArray("SELECT 1"));
}

// A directory the process cannot write into. Root writes into any directory whatever its mode,
// and a file in the folder's own place is moved aside for a new folder; so as root the folder
// above it is a plain file instead, which is not the store's to move.
class UnwritableDirectory
{
public:
    explicit UnwritableDirectory(const QString &path) : m_path(path)
    {
        if (geteuid() == 0) {
            writeAll(QFileInfo(path).path(), "not a directory");
        } else {
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        }
    }

    void makeWritable()
    {
        if (geteuid() == 0)
            QFile::remove(QFileInfo(m_path).path());
        QDir().mkpath(m_path);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QString m_path;
};

TEST_F(SQLEditorTextTest, FailedWriteKeepsTheBufferDirtyAndIsReportedOnce)
{
    const QString folder = directory.filePath(QStringLiteral("pelidor/Buffers"));
    UnwritableDirectory unwritable(folder);
    auto store = makeStore();
    store->setBufferFile(folder + QStringLiteral("/C3D4.sql"));
    QSignalSpy failures(store.get(), &SQLEditorStore::bufferWriteFailureChanged);

    store->syncText(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(waitUntil([&] { return !store->messages().isEmpty(); }));
    EXPECT_TRUE(Access::bufferDirty(*store));
    EXPECT_TRUE(store->messages().front().isError());
    EXPECT_TRUE(store->messages().front().text().startsWith(QStringLiteral("could not save the tab's buffer file: ")))
        << store->messages().front().text().toStdString();
    // The system's reason: the folder above is a file for root, and not writable for anyone else.
    EXPECT_EQ(store->bufferWriteFailure(), QString::fromLocal8Bit(std::strerror(geteuid() == 0 ? ENOTDIR : EACCES)));
    EXPECT_EQ(failures.size(), 1);

    // Failing again adds no line.
    store->syncText(QStringLiteral("SELECT 2"));
    spin(1300ms);
    store->flushBufferNow();
    EXPECT_EQ(store->messages().size(), 1);
    EXPECT_TRUE(Access::bufferDirty(*store));
    EXPECT_EQ(failures.size(), 1);

    // The flush at termination writes it once the directory can take it.
    unwritable.makeWritable();
    store->flushBufferNow();
    EXPECT_EQ(readAll(folder + QStringLiteral("/C3D4.sql")), QByteArray("SELECT 2"));
    EXPECT_FALSE(Access::bufferDirty(*store));
    EXPECT_EQ(store->bufferWriteFailure(), std::nullopt);
    EXPECT_EQ(failures.size(), 2);
}

// The session's write of a tab's buffer is numbered with the tab's own writes: taken before a
// newer one, it leaves the newer text in place and gives that write's outcome, a failure
// included. The session needs none once a text of the tab is in its buffer, nor for an empty
// tab bound to no file, which reads back empty without a buffer.
TEST_F(SQLEditorTextTest, TheSessionsBufferWriteNeverPutsAnOlderTextOverANewerOne)
{
    auto store = storeWithBuffer();
    EXPECT_FALSE(store->bufferWriteForSession());
    store->setText(QStringLiteral("SELECT 1"));
    const SessionBufferWrite::Write older = store->bufferWriteForSession();
    ASSERT_TRUE(older);
    store->syncText(QStringLiteral("SELECT 2"));
    const SessionBufferWrite::Write newer = store->bufferWriteForSession();
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer(), std::nullopt);
    EXPECT_EQ(older(), std::nullopt);
    EXPECT_EQ(readAll(bufferPath()), QByteArray("SELECT 2"));
    // The tab's own write of the text the session wrote leaves the file alone (a write replaces it).
    const auto inode = [&] {
        struct stat status {};
        return ::stat(QFile::encodeName(bufferPath()).constData(), &status) == 0 ? status.st_ino : 0;
    };
    const ino_t written = inode();
    store->flushBufferNow();
    EXPECT_EQ(inode(), written);
    EXPECT_FALSE(store->bufferWriteForSession());

    const QString folder = directory.filePath(QStringLiteral("pelidor/Buffers"));
    UnwritableDirectory unwritable(folder);
    auto failing = makeStore();
    failing->setBufferFile(folder + QStringLiteral("/C3D4.sql"));
    failing->bindFile(directory.filePath(QStringLiteral("emptied.sql")));
    const SessionBufferWrite::Write overtaken = failing->bufferWriteForSession();
    ASSERT_TRUE(overtaken) << "a bound tab without a buffer would show its file's text";
    failing->setText(QStringLiteral("SELECT 3"));
    failing->flushBufferNow();
    ASSERT_TRUE(failing->bufferWriteFailure());
    EXPECT_EQ(overtaken(), failing->bufferWriteFailure());
    EXPECT_TRUE(failing->bufferWriteForSession());
}

// Once its tab may be named by a session file, the store hands the deletion of its buffer at
// the close to its keeper instead of deleting it; a keeper that cannot take it leaves the
// deletion to the store.
TEST_F(SQLEditorTextTest, TheBufferOfAClosedTabGoesWhenItsKeeperSays)
{
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "kept" : "refused");
        auto store = storeWithBuffer();
        store->setText(QStringLiteral("SELECT 1"));
        store->flushBufferNow();
        std::function<void()> kept;
        store->keepBufferRemovalWith([&](std::function<void()> remove) {
            kept = std::move(remove);
            return taken;
        });
        store->teardown();
        ASSERT_TRUE(kept);
        if (taken) {
            spin(100ms);
            EXPECT_EQ(readAll(bufferPath()), QByteArray("SELECT 1"));
            kept();
        }
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(bufferPath()); }));
    }
}

// A disk that fills up in the middle of a write: the write fails with the system's reason
// and the text written before stays whole, never a cut copy of the new one.
TEST_F(SQLEditorTextTest, AWriteCutShortByAFullDiskFailsAndLeavesTheLastTextWhole)
{
    auto store = storeWithBuffer();
    store->setText(QStringLiteral("SELECT 'kept'"));
    store->flushBufferNow();
    const QString longer = QStringLiteral("SELECT '%1'").arg(QString(300, QLatin1Char('x')));
    store->syncText(longer);
    {
        FileSizeLimit fullDisk(64);
        ASSERT_TRUE(fullDisk.isActive());
        store->flushBufferNow();
    }
    EXPECT_EQ(store->bufferWriteFailure(), FileSizeLimit::reason());
    EXPECT_EQ(readAll(bufferPath()), QByteArray("SELECT 'kept'"));
    EXPECT_TRUE(Access::bufferDirty(*store));
    ASSERT_EQ(store->messages().size(), 1);
    EXPECT_EQ(store->messages().front().text(),
              QStringLiteral("could not save the tab's buffer file: ") + FileSizeLimit::reason());

    // With room again, the next write puts the whole text there.
    store->flushBufferNow();
    EXPECT_EQ(readAll(bufferPath()), longer.toUtf8());
    EXPECT_EQ(store->bufferWriteFailure(), std::nullopt);

    // A closed tab no longer has text waiting to be written.
    {
        FileSizeLimit fullDisk(16);
        store->syncText(longer + QStringLiteral(" -- more"));
        store->flushBufferNow();
    }
    ASSERT_TRUE(store->bufferWriteFailure());
    store->teardown();
    EXPECT_EQ(store->bufferWriteFailure(), std::nullopt);
}

} // namespace
