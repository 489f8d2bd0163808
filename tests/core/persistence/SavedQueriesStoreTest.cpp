/*
 * Checks SavedQueriesStore against real folders on disk, from scanning and naming through to what
 * it refuses to touch. A test places files with the byte helpers, waits for the store's coroutine
 * with await, then compares the returned location, the bytes on disk or a one-line outline of the
 * tree. A refused job shows up as a FileSystemError thrown out of await. GoogleTest builds a new
 * fixture for each test, so nothing carries over between tests, but within one test the table rows
 * often depend on files that earlier rows made.
 */
#include "core/persistence/SavedQueriesStore.h"
#include "core/util/FileSystemError.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace pelidor;
using pelidor::test::await;

namespace {

using Kind = SavedQueryNode::Kind;

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed open
// therefore ends this helper and marks the test as failed, but the caller carries on. The file is
// closed when the helper returns, so the bytes can then be read by the store.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    // Makes the missing parent folders, so a test can write "f/g/b.sql" without preparing "f/g"
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so comparing with expected text that is not empty
// also proves that the file exists.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "name" for a query, "name/" for a folder, with the children in brackets: a whole tree in one
// comparable line.
QString outline(const QList<SavedQueryNode> &nodes)
{
    // The nodes keep the order in which the store returned them, so comparing outlines checks the
    // sorting as well as the contents. A folder f holding b, followed by the query a, gives
    // "f/[b],a"; an empty folder ends in "/[]".
    QStringList parts;
    for (const SavedQueryNode &node : nodes) {
        if (node.kind == Kind::Query)
            parts << node.name;
        else
            parts << node.name + QStringLiteral("/[") + outline(node.children) + QLatin1Char(']');
    }
    return parts.join(QLatin1Char(','));
}

// Counts folders as well as queries, at every depth: "Alpha/[q],b" has two nodes at the top and
// one below, which makes 3.
qsizetype countNodes(const QList<SavedQueryNode> &nodes)
{
    qsizetype count = nodes.size();
    for (const SavedQueryNode &node : nodes)
        count += countNodes(node.children);
    return count;
}

class SavedQueriesStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null store.
        ASSERT_TRUE(temp.isValid());
        root = temp.path() + QStringLiteral("/SavedQueries");
        // Lies beside the root in the same temporary folder, so a test can look here for damage
        // when an operation gets out of the root.
        outside = temp.path() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(outside));
        store = std::make_unique<SavedQueriesStore>(root);
    }

    QString at(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(at(relative)); }
    // Works on the path text alone. A location beside the root would come out starting with "../",
    // so comparing relative paths also shows that a result stayed inside.
    QString relative(const QUrl &location) const { return QDir(root).relativeFilePath(location.toLocalFile()); }

    // Declared before the store so that it is destroyed after it: members go in reverse order, and
    // the folder must outlast the store that works in it.
    QTemporaryDir temp;
    QString root;
    QString outside;
    std::unique_ptr<SavedQueriesStore> store;
};

// The names cover each reason to leave an entry out: a different extension, a leading full stop on
// a file or on a folder, and no extension after a final full stop. The extension matches in either
// case, and just one is taken off for display, so "daily.sql.sql" is shown as "daily.sql".
TEST_F(SavedQueriesStoreTest, ScanListsFoldersFirstThenQueriesByNameIgnoringCase)
{
    for (const char *name : {"b.sql", "A.sql", "notes.txt", ".hidden.sql", "Mixed.SQL", "daily.sql.sql", "z/inner.sql",
                             "z/.secret/x.sql", "Alpha/q.sql", ".hiddenFolder/y.sql", "trailing."})
        writeBytes(at(QString::fromUtf8(name)), "select 1");
    // Needs its own mkpath, since writeBytes makes folders only on the way to a file.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("empty"))));

    const QList<SavedQueryNode> tree = await(store->tree());
    EXPECT_EQ(outline(tree), QStringLiteral("Alpha/[q],empty/[],z/[inner],A,b,daily.sql,Mixed"));

    // Folders keep their whole name; queries carry their file's location, extension included.
    EXPECT_EQ(tree.at(0).url, url(QStringLiteral("Alpha")));
    EXPECT_EQ(tree.at(0).kind, Kind::Folder);
    // Three folders take indexes 0 to 2 and A, b and daily.sql take 3 to 5, so Mixed is at 6. Its
    // URL keeps the capital ".SQL" that the shown name drops.
    EXPECT_EQ(tree.at(6).url, url(QStringLiteral("Mixed.SQL")));
    EXPECT_EQ(tree.at(6).kind, Kind::Query);
    EXPECT_TRUE(tree.at(6).children.isEmpty());
    EXPECT_EQ(tree.at(2).children.at(0).url, url(QStringLiteral("z/inner.sql")));
}

TEST_F(SavedQueriesStoreTest, MissingOrEmptyRootScansToNothing)
{
    EXPECT_TRUE(await(store->tree()).isEmpty());
    SavedQueriesStore missing(temp.path() + QStringLiteral("/nowhere"));
    EXPECT_TRUE(await(missing.tree()).isEmpty());
    EXPECT_TRUE(await(missing.flatQueries()).isEmpty());
    // Scanning must not create the root as a side effect; saveAsNew is what creates a missing one.
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/nowhere")));
}

TEST_F(SavedQueriesStoreTest, OneScanExaminesAtMostTheBudgetOfEntries)
{
    // Counts do not depend on the order in which the system lists a folder.
    for (int i = 0; i < 6000; ++i)
        writeBytes(at(QStringLiteral("many/q%1.sql").arg(i)), "");
    const QList<SavedQueryNode> tree = await(store->tree());
    // Fatal, because the at(0) calls below would go out of bounds on an empty list.
    ASSERT_EQ(tree.size(), 1);
    // The folder itself costs one entry of the budget.
    EXPECT_EQ(tree.at(0).children.size(), SavedQueriesStore::maxNodes - 1);
    EXPECT_EQ(countNodes(tree), SavedQueriesStore::maxNodes);

    // With the files renamed to ".txt" the folder has no queries left to show, yet it is still
    // listed itself.
    for (int i = 0; i < 6000; ++i)
        QFile::rename(at(QStringLiteral("many/q%1.sql").arg(i)), at(QStringLiteral("many/q%1.txt").arg(i)));
    EXPECT_EQ(outline(await(store->tree())), QStringLiteral("many/[]"));
}

TEST_F(SavedQueriesStoreTest, FoldersBelowEightLevelsAreListedWithoutContents)
{
    QString path;
    // The path grows by one folder each round, so level 3 writes "d1/d2/d3/q3.sql". In the
    // expected outline d8 appears but is empty: q8 and everything in d9 are missing.
    for (int level = 1; level <= 9; ++level) {
        path += QStringLiteral("d%1/").arg(level);
        writeBytes(at(path + QStringLiteral("q%1.sql").arg(level)), "");
    }
    EXPECT_EQ(outline(await(store->tree())),
              QStringLiteral("d1/[d2/[d3/[d4/[d5/[d6/[d7/[d8/[],q7],q6],q5],q4],q3],q2],q1]"));
}

// The order is depth first, with a folder's subfolders before its own queries: f gives g's w and
// then x, and the root's a and y come last.
TEST_F(SavedQueriesStoreTest, FlatQueriesListsEachFoldersQueriesBeforeTheRootsOwn)
{
    for (const char *name : {"y.sql", "f/x.sql", "f/g/w.sql", "a.sql", "e/v.sql"})
        writeBytes(at(QString::fromUtf8(name)), "");
    QStringList names;
    for (const SavedQueryNode &node : await(store->flatQueries())) {
        EXPECT_EQ(node.kind, Kind::Query);
        names << relative(node.url);
    }
    EXPECT_EQ(names, QStringList({"e/v.sql", "f/g/w.sql", "f/x.sql", "a.sql", "y.sql"}));
}

TEST_F(SavedQueriesStoreTest, SaveAsNewCleansTheNameAndNeverOverwrites)
{
    writeBytes(at(QStringLiteral("Report.sql")), "old");
    writeBytes(at(QStringLiteral("Report 2.sql")), "old");
    // The rows run in order and share one folder, so they cannot be shuffled: "..." takes
    // "Untitled", which pushes the next three blank or dotted names to 2, 3 and 4. "Report" and
    // "Report 2" exist beforehand, so the two saves of that name get 3 and 4. In "../../escape"
    // the slashes become hyphens and the leading full stops go, which leaves "-..-escape".
    const struct {
        const char *name;
        const char *file;
    } cases[] = {
        {"  a/b  ", "a-b.sql"},
        {"...", "Untitled.sql"},
        {" \n\t", "Untitled 2.sql"},
        {"..", "Untitled 3.sql"},
        {".", "Untitled 4.sql"},
        {"daily.sql", "daily.sql.sql"},
        // A leading full stop would hide the file: it is dropped, with the blanks it uncovers.
        {".env", "env.sql"},
        {"../../escape", "-..-escape.sql"},
        {"... . notes", "notes.sql"},
        {"Report", "Report 3.sql"},
        {"Report", "Report 4.sql"},
        {"trailing. ", "trailing..sql"},
    };
    for (const auto &c : cases) {
        // Characters outside ASCII make the byte comparison below a check of the UTF-8 encoding
        // too.
        const QString contents = QStringLiteral("select '%1' — é").arg(QString::fromUtf8(c.name));
        const QUrl saved = await(store->saveAsNew(QString::fromUtf8(c.name), contents));
        EXPECT_EQ(relative(saved), QString::fromUtf8(c.file)) << c.name;
        EXPECT_EQ(readBytes(saved.toLocalFile()), contents.toUtf8()) << c.name;
    }
    // The file that was there first must keep its bytes although two more saves asked for its
    // name.
    EXPECT_EQ(readBytes(at(QStringLiteral("Report.sql"))), "old");
    // Nothing was written beside the root.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              QStringList({"SavedQueries", "outside"}));
    // Every query saved is listed.
    EXPECT_EQ(countNodes(await(store->tree())), qsizetype(std::size(cases)) + 2);
}

TEST_F(SavedQueriesStoreTest, SaveAsNewCreatesTheFolderItIsGiven)
{
    // Neither "new" nor "deeper" exists yet, so the save has to create both levels.
    const QUrl saved = await(
        store->saveAsNew(QStringLiteral("q"), QStringLiteral("x"), url(QStringLiteral("new/deeper"))));
    EXPECT_EQ(relative(saved), QStringLiteral("new/deeper/q.sql"));

    // A root that is missing is created as well.
    SavedQueriesStore fresh(temp.path() + QStringLiteral("/fresh/root"));
    EXPECT_EQ(await(fresh.saveAsNew(QStringLiteral("q"), QString())),
              QUrl::fromLocalFile(temp.path() + QStringLiteral("/fresh/root/q.sql")));

    // A folder that cannot be created (a file is in the way) fails.
    writeBytes(at(QStringLiteral("blocker")), "");
    EXPECT_THROW(await(store->saveAsNew(QStringLiteral("q"), QString(), url(QStringLiteral("blocker/sub")))),
                 FileSystemError);
}

TEST_F(SavedQueriesStoreTest, SaveAsNewRefusesAFileNameLongerThan255BytesReasonFirst)
{
    // 251 one-byte characters and the 4 bytes of ".sql" make exactly 255, the longest file name
    // accepted.
    const QString longest(251, QLatin1Char('x'));
    EXPECT_EQ(relative(await(store->saveAsNew(longest, QStringLiteral("1")))), longest + QStringLiteral(".sql"));
    // The expected sizes are 252 + 4 = 256, 85 × 3 + 4 = 259, and 251 + 2 for " 2" + 4 = 257. The
    // last row relies on the save above having taken the longest name.
    const struct {
        QString name;
        int bytes;
    } refused[] = {
        {QString(252, QLatin1Char('x')), 256},
        // Bytes, not characters: 85 of these take 255 bytes.
        {QString(85, QChar(0x65E5)), 259},
        // The counter that makes a taken name unique counts too.
        {longest, 257},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.bytes);
        try {
            await(store->saveAsNew(c.name, QStringLiteral("2")));
            // Reached only when the save did not throw. It records the failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "saved";
        } catch (const FileSystemError &error) {
            EXPECT_EQ(error.description(),
                      QStringLiteral("The name is too long: its file name would take %1 bytes, and a file name can "
                                     "take at most 255.")
                          .arg(c.bytes));
        }
    }
    // Just the first save is listed, so no refused name left a query behind.
    EXPECT_EQ(countNodes(await(store->tree())), 1);
}

TEST_F(SavedQueriesStoreTest, CreateFolderPicksAFreeName)
{
    // This file has no ".sql" extension, so the tree does not list it, but it still occupies the
    // name and pushes the new folder to "Reports 2".
    writeBytes(at(QStringLiteral("Reports")), "a file, not a folder");
    EXPECT_EQ(relative(await(store->createFolder(QStringLiteral("Reports")))), QStringLiteral("Reports 2"));
    EXPECT_EQ(relative(await(store->createFolder(QStringLiteral(" Reports ")))), QStringLiteral("Reports 3"));
    EXPECT_EQ(relative(await(store->createFolder(QStringLiteral("sub/folder"), url(QStringLiteral("a/b"))))),
              QStringLiteral("a/b/sub-folder"));
    EXPECT_EQ(relative(await(store->createFolder(QStringLiteral("..")))), QStringLiteral("Untitled"));
    EXPECT_EQ(relative(await(store->createFolder(QStringLiteral(".drafts")))), QStringLiteral("drafts"));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Reports 3"))).isDir());
    EXPECT_EQ(outline(await(store->tree())),
              QStringLiteral("a/[b/[sub-folder/[]]],drafts/[],Reports 2/[],Reports 3/[],Untitled/[]"));
}

TEST_F(SavedQueriesStoreTest, RenameKeepsTheExtensionAndAvoidsTakenNames)
{
    // Each file holds its own original name, so its contents still tell which file it was after
    // several renames.
    for (const char *name : {"q.sql", "Old.SQL", "Q1.2024/inside.sql", "plain/x.sql", "taken.sql"})
        writeBytes(at(QString::fromUtf8(name)), name);
    // Later rows rename what earlier rows produced: "New.SQL" comes from the second row and "q
    // 2.sql" from the first. The part after a folder's last full stop is kept like an extension,
    // so "Q1.2024" becomes "Archive.2024".
    const struct {
        const char *from;
        const char *to;
        const char *result;
    } cases[] = {
        {"q.sql", "q", "q 2.sql"}, // its own name counts as taken
        {"Old.SQL", "New", "New.SQL"},
        {"Q1.2024", "Archive", "Archive.2024"},
        {"plain", "  Renamed/Folder ", "Renamed-Folder"},
        {"New.SQL", "../../up", "-..-up.SQL"},
        {"q 2.sql", "taken", "taken 2.sql"},
        {"taken 2.sql", ".hidden", "hidden.sql"},
    };
    for (const auto &c : cases) {
        const QUrl renamed = await(store->rename(url(QString::fromUtf8(c.from)), QString::fromUtf8(c.to)));
        EXPECT_EQ(relative(renamed), QString::fromUtf8(c.result)) << c.from;
        EXPECT_FALSE(QFileInfo::exists(at(QString::fromUtf8(c.from)))) << c.from;
    }
    // This file went from "Old.SQL" to "New.SQL" to here, keeping its bytes and its capital
    // extension.
    EXPECT_EQ(readBytes(at(QStringLiteral("-..-up.SQL"))), "Old.SQL");
    EXPECT_EQ(readBytes(at(QStringLiteral("Archive.2024/inside.sql"))), "Q1.2024/inside.sql");
    // Renaming "q 2.sql" to "taken" went to "taken 2.sql" instead of replacing this file.
    EXPECT_EQ(readBytes(at(QStringLiteral("taken.sql"))), "taken.sql");
    EXPECT_THROW(await(store->rename(url(QStringLiteral("gone.sql")), QStringLiteral("x"))), FileSystemError);
}

TEST_F(SavedQueriesStoreTest, DeleteRemovesFilesAndWholeFolders)
{
    // The folder f also holds a hidden file and a text file, which the tree does not show.
    // Deleting f has to remove them too, or the folder could not go.
    for (const char *name : {"keep.sql", "f/a.sql", "f/g/b.sql", "f/.hidden", "f/notes.txt"})
        writeBytes(at(QString::fromUtf8(name)), "");
    await(store->deleteItem(url(QStringLiteral("f"))));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("f"))));
    await(store->deleteItem(url(QStringLiteral("keep.sql"))));
    EXPECT_TRUE(await(store->tree()).isEmpty());
    // Deleting something already gone is an error at this level, not a silent success.
    EXPECT_THROW(await(store->deleteItem(url(QStringLiteral("keep.sql")))), FileSystemError);
}

TEST_F(SavedQueriesStoreTest, ReadAndWriteTextAsUtf8)
{
    // Holds UTF-8 sequences of two, three and four bytes; the last character is a surrogate pair
    // in a QString, so it checks that the pair is encoded as one character.
    const QString text = QStringLiteral("select 'Grüße', '日本' -- \U0001F418\n");
    await(store->write(text, url(QStringLiteral("q.sql"))));
    EXPECT_EQ(readBytes(at(QStringLiteral("q.sql"))), text.toUtf8());
    const auto othersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                           | QFileDevice::WriteOther;
    // Saved queries must be neither readable nor writable for the group or for others, so none of
    // the four bits may be set.
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("q.sql"))).permissions() & othersMay);
    EXPECT_EQ(await(store->read(url(QStringLiteral("q.sql")))), text);

    await(store->write(QStringLiteral("replaced"), url(QStringLiteral("q.sql"))));
    EXPECT_EQ(await(store->read(url(QStringLiteral("q.sql")))), QStringLiteral("replaced"));

    // The byte ff cannot occur in UTF-8, and e2 82 is a three-byte sequence cut after two. Both
    // must throw rather than come back with replacement characters, which a later write would put
    // in the file for good.
    for (const QByteArray &bad : {QByteArray("select \xff"), QByteArray("cut \xe2\x82")}) {
        writeBytes(at(QStringLiteral("bad.sql")), bad);
        EXPECT_THROW(await(store->read(url(QStringLiteral("bad.sql")))), FileSystemError);
    }
    EXPECT_THROW(await(store->read(url(QStringLiteral("missing.sql")))), FileSystemError);
    // Unlike saveAsNew, write does not create missing folders.
    EXPECT_THROW(await(store->write(QString(), url(QStringLiteral("no/such/folder.sql")))), FileSystemError);
}

TEST_F(SavedQueriesStoreTest, NothingOutsideTheRootIsReachable)
{
    writeBytes(outside + QStringLiteral("/target.sql"), "outside");
    writeBytes(outside + QStringLiteral("/dir/inner.sql"), "outside");
    writeBytes(at(QStringLiteral("real.sql")), "inside");
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/target.sql"), at(QStringLiteral("evil.sql"))));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/dir"), at(QStringLiteral("linkdir"))));
    // Has the name of a query but leads to a folder, so the extension alone must not get it
    // listed.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/dir"), at(QStringLiteral("linkdir.sql"))));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("real.sql")), at(QStringLiteral("alias.sql"))));

    // Only the link to a file inside the root is listed; no link is descended into.
    EXPECT_EQ(outline(await(store->tree())), QStringLiteral("alias,real"));
    EXPECT_EQ(await(store->read(url(QStringLiteral("alias.sql")))), QStringLiteral("inside"));

    const QUrl outsideFile = QUrl::fromLocalFile(outside + QStringLiteral("/target.sql"));
    const QUrl outsideDir = QUrl::fromLocalFile(outside + QStringLiteral("/dir"));
    // Begins with the root's own text and leaves it only once ".." is resolved, so a plain prefix
    // comparison would accept it.
    const QUrl dotted = QUrl::fromLocalFile(root + QStringLiteral("/../outside/target.sql"));
    const QUrl rootItself = QUrl::fromLocalFile(root);
    // Here the text has no ".." and stays under the root; it is the link on the way that leads
    // outside.
    const QUrl throughLink = url(QStringLiteral("linkdir/inner.sql"));
    SavedQueriesStore &s = *store;
    // The lambdas are coroutines that use their captures through the closure object, so that
    // object has to live until the task has finished. Keeping them in this named array ensures it;
    // a temporary lambda would be gone once its task was returned.
    const std::function<QCoro::Task<>()> refused[] = {
        [&]() -> QCoro::Task<> { co_await s.read(outsideFile); },
        [&]() -> QCoro::Task<> { co_await s.read(dotted); },
        [&]() -> QCoro::Task<> { co_await s.read(url(QStringLiteral("evil.sql"))); },
        [&]() -> QCoro::Task<> { co_await s.read(throughLink); },
        [&]() -> QCoro::Task<> { co_await s.read(QUrl(QStringLiteral("https://example.com/q.sql"))); },
        [&]() -> QCoro::Task<> { co_await s.write(QStringLiteral("x"), outsideFile); },
        [&]() -> QCoro::Task<> { co_await s.write(QStringLiteral("x"), url(QStringLiteral("evil.sql"))); },
        [&]() -> QCoro::Task<> { co_await s.write(QStringLiteral("x"), throughLink); },
        [&]() -> QCoro::Task<> { co_await s.saveAsNew(QStringLiteral("n"), QString(), outsideDir); },
        [&]() -> QCoro::Task<> { co_await s.saveAsNew(QStringLiteral("n"), QString(), url(QStringLiteral("linkdir"))); },
        [&]() -> QCoro::Task<> {
            // The last folder does not exist yet, so the check must follow the part that does:
            // creating "linkdir/sub" would make a folder in outside/dir.
            co_await s.saveAsNew(QStringLiteral("n"), QString(), url(QStringLiteral("linkdir/sub")));
        },
        [&]() -> QCoro::Task<> { co_await s.createFolder(QStringLiteral("n"), outsideDir); },
        [&]() -> QCoro::Task<> { co_await s.createFolder(QStringLiteral("n"), url(QStringLiteral("linkdir"))); },
        [&]() -> QCoro::Task<> { co_await s.rename(outsideFile, QStringLiteral("n")); },
        [&]() -> QCoro::Task<> { co_await s.rename(throughLink, QStringLiteral("n")); },
        [&]() -> QCoro::Task<> { co_await s.rename(rootItself, QStringLiteral("n")); },
        [&]() -> QCoro::Task<> { co_await s.deleteItem(outsideFile); },
        [&]() -> QCoro::Task<> { co_await s.deleteItem(dotted); },
        [&]() -> QCoro::Task<> { co_await s.deleteItem(throughLink); },
        [&]() -> QCoro::Task<> { co_await s.deleteItem(rootItself); },
    };
    for (size_t i = 0; i < std::size(refused); ++i)
        EXPECT_THROW(await(refused[i]()), FileSystemError) << "case " << i;

    // An exception alone does not prove that nothing happened first, so the outside file, the
    // outside folder's listing and the root itself are checked as well.
    EXPECT_EQ(readBytes(outside + QStringLiteral("/target.sql")), "outside");
    EXPECT_EQ(QDir(outside + QStringLiteral("/dir")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"inner.sql"}));
    EXPECT_TRUE(QFileInfo(root).isDir());

    // Links themselves are items of the root: renaming or deleting one leaves its target alone.
    EXPECT_EQ(relative(await(s.rename(url(QStringLiteral("evil.sql")), QStringLiteral("moved")))),
              QStringLiteral("moved.sql"));
    await(s.deleteItem(url(QStringLiteral("linkdir"))));
    await(s.deleteItem(url(QStringLiteral("moved.sql"))));
    // Asks about the link itself; QFileInfo::exists would follow it and report on the target.
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("linkdir"))).isSymLink());
    EXPECT_EQ(readBytes(outside + QStringLiteral("/target.sql")), "outside");
    EXPECT_EQ(readBytes(outside + QStringLiteral("/dir/inner.sql")), "outside");
}

// The file system sees a path only up to a NUL, so every check on the whole text would miss:
// a name starting with one spun the store for ever, and "%00" in a URL deleted the whole root.
TEST_F(SavedQueriesStoreTest, NamesAndItemsHoldingNulAreRefused)
{
    writeBytes(at(QStringLiteral("a.sql")), "a");
    writeBytes(at(QStringLiteral("dir/b.sql")), "b");
    const QString nul(QChar(u'\0'));
    // Parsed from text because QUrl::fromLocalFile would take "%00" as three ordinary characters.
    // Here it decodes to NUL, and cut at that point the path names the root folder.
    const QUrl encoded(QStringLiteral("file://") + root + QStringLiteral("/%00nothing.sql"));
    const QUrl encodedInDir(QStringLiteral("file://") + root + QStringLiteral("/dir/%00"));
    SavedQueriesStore &s = *store;
    // The names hold NUL at the start, at the end and in the middle. Cut at the NUL, "a" and "dir"
    // would match items that exist, and encodedInDir would name the folder dir itself.
    const std::function<QCoro::Task<>()> refused[] = {
        [&]() -> QCoro::Task<> { co_await s.saveAsNew(nul + QStringLiteral("abc"), QStringLiteral("x")); },
        [&]() -> QCoro::Task<> { co_await s.saveAsNew(QStringLiteral("a") + nul, QStringLiteral("x")); },
        [&]() -> QCoro::Task<> { co_await s.saveAsNew(QStringLiteral("n"), QStringLiteral("x"), encodedInDir); },
        [&]() -> QCoro::Task<> { co_await s.createFolder(QStringLiteral("dir") + nul + QStringLiteral("x")); },
        [&]() -> QCoro::Task<> {
            co_await s.rename(url(QStringLiteral("a.sql")), QStringLiteral("x") + nul + QStringLiteral("y"));
        },
        [&]() -> QCoro::Task<> { co_await s.rename(encodedInDir, QStringLiteral("n")); },
        [&]() -> QCoro::Task<> { co_await s.deleteItem(encoded); },
        [&]() -> QCoro::Task<> { co_await s.deleteItem(encodedInDir); },
        [&]() -> QCoro::Task<> { co_await s.read(encoded); },
        [&]() -> QCoro::Task<> { co_await s.write(QStringLiteral("x"), encoded); },
    };
    for (size_t i = 0; i < std::size(refused); ++i)
        EXPECT_THROW(await(refused[i]()), FileSystemError) << "case " << i;
    // Both original files are still there and no new item is listed, so the refusals changed
    // nothing in the tree.
    EXPECT_EQ(outline(await(store->tree())), QStringLiteral("dir/[b],a"));

    // Contents may hold NUL: only names and paths are refused.
    const QUrl saved = await(s.saveAsNew(QStringLiteral("with nul"), QStringLiteral("a") + nul + QStringLiteral("b")));
    EXPECT_EQ(await(s.read(saved)), QStringLiteral("a") + nul + QStringLiteral("b"));
}

TEST_F(SavedQueriesStoreTest, AQueryThatIsNoRegularFileIsRefused)
{
    // The kinds come from a shared test helper, and the trace label names the one that failed.
    for (const test::NonRegularFile &kind : test::nonRegularFiles) {
        SCOPED_TRACE(kind.label);
        ASSERT_TRUE(kind.place(at(QStringLiteral("odd.sql"))));
        EXPECT_THROW(await(store->read(url(QStringLiteral("odd.sql")))), FileSystemError);
        // An item that cannot be read can still be deleted. This also frees the path, which the
        // next kind uses again.
        await(store->deleteItem(url(QStringLiteral("odd.sql"))));
    }
}

} // namespace
