// The store's text: the two entry points, the delayed re-split, the buffer file and its
// failures, the file binding, and the teardown. Real timers and a temporary directory.

#include "SQLEditorTestSupport.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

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

TEST_F(SQLEditorTextTest, BufferIsWrittenOnceASecondAfterTheLastEdit)
{
    auto store = storeWithBuffer();
    store->syncText(QStringLiteral("SELECT 'first'"));
    spin(300ms);
    EXPECT_FALSE(QFile::exists(bufferPath()));
    store->syncText(QStringLiteral("SELECT 'second' -- \u00e9"));
    const auto lastEdit = std::chrono::steady_clock::now();

    // The first text never reaches the file: its write was cancelled by the second edit.
    QByteArray seen;
    ASSERT_TRUE(waitUntil([&] {
        seen = readAll(bufferPath());
        return !seen.isEmpty();
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - lastEdit, 1s);
    EXPECT_EQ(seen, QStringLiteral("SELECT 'second' -- \u00e9").toUtf8());
    ASSERT_TRUE(waitUntil([&] { return !Access::bufferDirty(*store); }));
}

TEST_F(SQLEditorTextTest, FlushWritesAtOnceAndThePendingWriteDoesNotFollow)
{
    auto store = storeWithBuffer();
    store->setText(QStringLiteral("SELECT 1"));
    store->flushBufferNow();
    EXPECT_EQ(readAll(bufferPath()), QByteArray("SELECT 1"));
    EXPECT_FALSE(Access::bufferDirty(*store));

    QFile::remove(bufferPath());
    spin(1300ms);
    EXPECT_FALSE(QFile::exists(bufferPath())); // the scheduled write was cancelled
    store->flushBufferNow();                   // nothing pending: nothing written
    EXPECT_FALSE(QFile::exists(bufferPath()));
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

// A directory the process cannot write into. Root writes into any directory whatever its mode,
// so as root the buffer's directory is a plain file instead.
class UnwritableDirectory
{
public:
    explicit UnwritableDirectory(const QString &path) : m_path(path)
    {
        if (geteuid() == 0) {
            writeAll(path, "not a directory");
        } else {
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        }
    }

    void makeWritable()
    {
        if (geteuid() == 0)
            QFile::remove(m_path);
        QDir().mkpath(m_path);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QString m_path;
};

TEST_F(SQLEditorTextTest, FailedWriteKeepsTheBufferDirtyAndIsReportedOnce)
{
    const QString folder = directory.filePath(QStringLiteral("Buffers"));
    UnwritableDirectory unwritable(folder);
    auto store = makeStore();
    store->setBufferFile(folder + QStringLiteral("/C3D4.sql"));

    store->syncText(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(waitUntil([&] { return !store->messages().isEmpty(); }));
    EXPECT_TRUE(Access::bufferDirty(*store));
    EXPECT_TRUE(store->messages().front().isError());
    EXPECT_TRUE(store->messages().front().text().startsWith(QStringLiteral("could not save the tab's buffer file: ")))
        << store->messages().front().text().toStdString();

    // Failing again adds no line.
    store->syncText(QStringLiteral("SELECT 2"));
    spin(1300ms);
    store->flushBufferNow();
    EXPECT_EQ(store->messages().size(), 1);
    EXPECT_TRUE(Access::bufferDirty(*store));

    // The flush at termination writes it once the directory can take it.
    unwritable.makeWritable();
    store->flushBufferNow();
    EXPECT_EQ(readAll(folder + QStringLiteral("/C3D4.sql")), QByteArray("SELECT 2"));
    EXPECT_FALSE(Access::bufferDirty(*store));
}

} // namespace
