/*
 * Drives a RestoreStore from the choice of a file through format detection, preparation and review
 * to the run and its cancelling. The phase is what ties the steps together: it decides which call
 * takes effect, and its message tells the user what happened. Detection, preparation and the run
 * finish later, so the tests wait for a condition before they compare. The early tests use
 * invented tool paths and stop before anything runs; the last one runs the installed psql against
 * a scratch database.
 */
#include "support/ToolTestSupport.h"

#include "core/workspace/BackupStore.h"
#include "core/workspace/RestoreStore.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace pelidor;
using namespace std::chrono_literals;
using Kind = ToolRunPhase::Kind;

namespace {

// Also true while configuring and after a failure, so it means something only after
// prepareReview() or run() has moved the phase on. A wait for it ends on failure too, which is why
// the tests compare the phase afterwards.
bool restoreSettled(const ExternalToolStore &store)
{
    return !store.phase().is(Kind::Preparing) && !store.phase().is(Kind::Running);
}

// Takes whatever lies under /fake/bin/ for executable and lists each directory as empty, so the
// paths expected below do not depend on what the machine has installed.
ToolLocator fakeRestoreTools()
{
    ToolLocator locator;
    locator.searchPATH = "/fake/bin";
    locator.isExecutable = [](const QString &path) { return path.startsWith("/fake/bin/"); };
    locator.listDirectory = [](const QString &) { return QStringList(); };
    return locator;
}

const ExternalToolRunContext restoreContext{"localhost", 5432, "postgres", TLSMode::Prefer, {}};

// The stores are locals of the test bodies, so they are gone before m_dir, which removes its files
// when the fixture is destroyed.
class RestoreStoreTest : public testing::Test
{
protected:
    QString file(const char *name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        test::writeAll(path, content);
        return path;
    }
    // Creates the directory on demand, so logFiles() can list it even if no run has written there.
    QString logs() const
    {
        QDir().mkpath(m_dir.filePath("logs"));
        return m_dir.filePath("logs");
    }
    QStringList logFiles() const { return QDir(logs()).entryList(QDir::Files); }

    QTemporaryDir m_dir;
};

TEST_F(RestoreStoreTest, DetectsTheFormatOfTheLatestFileAndPicksItsProgram)
{
    RestoreStore store("shop", test::contextSupplier(restoreContext), fakeRestoreTools());
    EXPECT_FALSE(store.canContinue());
    EXPECT_EQ(store.toolDisplayName(), "");
    // The endings contradict the contents on purpose: the format must come from the leading PGDMP,
    // not from the file's name.
    const QString archive = file("a.sql", "PGDMP...");
    const QString script = file("b.dump", "CREATE TABLE t ();\n");

    // The second choice follows at once, while the first file's detection may still be under way;
    // its result must not replace the one for the script.
    store.selectFile(archive);
    store.selectFile(script);
    ASSERT_TRUE(test::waitUntil([&] { return store.canContinue(); }));
    test::waitUntil([] { return false; }, 100ms); // a stale detection would land by now
    EXPECT_EQ(store.fileURL(), script);
    EXPECT_EQ(store.detectedFormat(), DumpFormat::Plain);
    EXPECT_EQ(store.toolDisplayName(), "psql");

    store.prepareReview();
    ASSERT_TRUE(test::waitUntil([&] { return restoreSettled(store); }));
    ASSERT_EQ(store.phase(), ToolRunPhase::reviewing());
    EXPECT_EQ(store.command()->executable, "/fake/bin/psql");
    // Skips the nine connection words, from --host to --no-password.
    EXPECT_EQ(store.command()->arguments.mid(9), (QStringList{"-X", "-v", "ON_ERROR_STOP=1", "--echo-errors", "-v",
                                                              "VERBOSITY=verbose", "--file", script}));
    store.prepareReview(); // not from reviewing
    EXPECT_EQ(store.phase(), ToolRunPhase::reviewing());

    store.selectFile(archive);
    // Compared without a wait: choosing a file leaves the review at once, and the command reviewed
    // for the old file no longer applies.
    EXPECT_EQ(store.phase(), ToolRunPhase::configuring());
    ASSERT_TRUE(test::waitUntil([&] { return store.canContinue(); }));
    EXPECT_EQ(store.toolDisplayName(), "pg_restore");
    store.prepareReview();
    ASSERT_TRUE(test::waitUntil([&] { return restoreSettled(store); }));
    EXPECT_EQ(store.command()->executable, "/fake/bin/pg_restore");
    EXPECT_EQ(store.command()->arguments.last(), archive);
}

TEST_F(RestoreStoreTest, AnUnreadableFileFailsAndCannotBePrepared)
{
    RestoreStore store("shop", test::contextSupplier(restoreContext), fakeRestoreTools());
    store.selectFile(m_dir.filePath("gone.dump"));
    ASSERT_TRUE(test::waitUntil([&] { return store.phase().is(Kind::Failed); }));
    EXPECT_EQ(store.phase(), ToolRunPhase::failed("Cannot read gone.dump."));
    // Has no effect after a failure; the phase keeps its message.
    store.prepareReview();
    EXPECT_EQ(store.phase(), ToolRunPhase::failed("Cannot read gone.dump."));
}

// An empty file would restore nothing and report success; a pipe would hold the reader until a
// writer came. Neither gets as far as a command.
TEST_F(RestoreStoreTest, AnEmptyFileOrAPipeIsRefusedBeforeAnyCommand)
{
    RestoreStore store("shop", test::contextSupplier(restoreContext), fakeRestoreTools());
    store.selectFile(file("empty.sql", {}));
    ASSERT_TRUE(test::waitUntil([&] { return store.phase().is(Kind::Failed); }));
    EXPECT_EQ(store.phase(), ToolRunPhase::failed("empty.sql is empty: there is nothing to restore."));
    EXPECT_FALSE(store.canContinue());

    const QString pipe = m_dir.filePath("pipe.sql");
    ASSERT_TRUE(test::nonRegularFiles[0].place(pipe));
    // The phase is still Failed from the empty file here. The choice must leave it at once, or the
    // wait below would end on the old failure and the message compared would be that of empty.sql.
    store.selectFile(pipe);
    ASSERT_TRUE(test::waitUntil([&] { return store.phase().is(Kind::Failed); }));
    EXPECT_EQ(store.phase(), ToolRunPhase::failed("Cannot read pipe.sql."));
    store.prepareReview();
    EXPECT_FALSE(store.command());
}

TEST_F(RestoreStoreTest, ChoosingAnotherFileDropsAPreparationUnderWay)
{
    // Resolved by the test itself, which holds the preparation at the point where it needs the
    // connection.
    Promise<ExternalToolRunContext> gate;
    RestoreStore store("shop", test::gatedSupplier(gate), fakeRestoreTools());
    store.selectFile(file("a.sql", "SELECT 1;\n"));
    ASSERT_TRUE(test::waitUntil([&] { return store.canContinue(); }));
    store.prepareReview();
    EXPECT_EQ(store.phase(), ToolRunPhase::preparing());
    test::waitUntil([] { return false; }, 100ms); // the preparation now waits for the connection

    store.selectFile(file("b.dump", "PGDMP"));
    // The connection arrives only after the other file was chosen, so it belongs to a dropped
    // preparation: it must bring neither a review nor a command.
    gate.resolve(restoreContext);
    ASSERT_TRUE(test::waitUntil([&] { return store.canContinue(); }));
    test::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(store.phase(), ToolRunPhase::configuring());
    EXPECT_FALSE(store.command());
}

// The real psql against the test server: a long restore is cancelled and then run again. A
// cancel before psql started (while the dump is checked against its review) says nothing ran;
// one while it runs, that what ran stays.
TEST_F(RestoreStoreTest, ACancelledRestoreReturnsToReviewAndRunsAgain)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase target(pg, false, "pelidor_restore_");
    // The first run sleeps; the second finds its earlier row and goes straight on. (psql buffers
    // its standard output in a pipe; "\\warn" writes to standard error at once.)
    const QString script = file("slow.sql", "CREATE TABLE IF NOT EXISTS runs (n int);\n"
                                            "INSERT INTO runs VALUES (1);\n"
                                            "\\warn started\n"
                                            "SELECT pg_sleep(CASE WHEN count(*) > 1 THEN 0 ELSE 60 END) FROM runs;\n"
                                            "CREATE TABLE done (x int);\n");
    const QString logDirectory = logs();
    RestoreStore store(target.name(), test::contextSupplier(test::contextFor(pg, false, pg.password)),
                       test::installedTools(), [logDirectory] { return logDirectory; });
    int restored = 0;
    // Called for a completed restore only, not for a cancelled one, and by then the phase is
    // already finished.
    store.onRestored = [&] {
        EXPECT_EQ(store.phase(), ToolRunPhase::finished());
        ++restored;
    };
    store.selectFile(script);
    ASSERT_TRUE(test::waitUntil([&] { return store.canContinue(); }));
    store.prepareReview();
    ASSERT_TRUE(test::waitUntil([&] { return restoreSettled(store); }));
    ASSERT_EQ(store.phase(), ToolRunPhase::reviewing()) << store.phase().message.toStdString();
    // A copy, to show after the cancelled run that the review still holds the same command.
    const ExternalToolCommand command = *store.command();
    EXPECT_TRUE(command.executable.endsWith("/psql"));

    store.run();
    // Cancels without waiting in between, so psql has not started; the missing table runs, checked
    // below, shows that no statement was executed.
    store.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return restoreSettled(store); }, 30s));
    EXPECT_EQ(store.phase(), ToolRunPhase::reviewing("Restore cancelled before psql started: nothing changed in \""
                                                     + target.name() + "\"."));
    EXPECT_EQ(test::queryText(target.connect().get(), "SELECT to_regclass('public.runs') IS NOT NULL"), "f");

    store.run();
    // psql runs the script in order, so once "started" shows, the table and its first row exist
    // and the cancel falls into the sleep or just before it.
    ASSERT_TRUE(test::waitUntil([&] { return store.logTail().contains("started"); }, 30s))
        << testing::PrintToString(store.phase()) << store.logTail().join('\n').toStdString();
    store.selectFile(file("other.sql", "SELECT 1;\n")); // ignored while the restore runs
    EXPECT_EQ(store.fileURL(), script);
    store.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return restoreSettled(store); }, 30s));
    EXPECT_EQ(store.phase(),
              ToolRunPhase::reviewing("Restore cancelled. What ran before the cancel stays in \"" + target.name()
                                      + "\": the tables and rows restored so far, without the rest "
                                        "of the dump."));
    EXPECT_EQ(store.command(), command);
    // A cancel is no failure: it leaves no log file and does not call onRestored.
    EXPECT_EQ(store.failureLogURL(), std::nullopt);
    EXPECT_TRUE(store.logTail().contains("started"));
    EXPECT_EQ(restored, 0);
    EXPECT_EQ(logFiles(), QStringList());

    // The cancelled run left its row, since each statement was committed by itself. This run adds
    // a second, so count(*) is 2, the sleep takes 0 seconds and the table done is created.
    store.run();
    EXPECT_TRUE(store.logTail().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return restoreSettled(store); }, 60s));
    EXPECT_EQ(store.phase(), ToolRunPhase::finished()) << store.logTail().join('\n').toStdString();
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(logFiles(), QStringList());
    const test::LibpqConnection check = target.connect();
    EXPECT_EQ(test::queryText(check.get(), "SELECT count(*) FROM runs"), "2");
    EXPECT_EQ(test::queryText(check.get(), "SELECT to_regclass('public.done') IS NOT NULL"), "t");

    // psql waiting for a shell command (\!) ignores its interrupt: it is killed after the grace,
    // with the command, and the review says what is not known. The command beats while it runs,
    // until the test lets it go.
    const QString go = m_dir.filePath("go"), beats = m_dir.filePath("beats");
    // The loop appends one newline to beats about every 0.1 seconds until the file go exists, so
    // the growth of beats shows that the shell command is alive.
    const QString stuck = file("stuck.sql", "\\warn started\n\\! while [ ! -e '" + go.toUtf8() + "' ]; do echo >> '"
                                                + beats.toUtf8() + "'; sleep 0.1; done\nCREATE TABLE late (x int);\n");
    // Runs however the test body is left, including by a failed ASSERT, so that a loop that was
    // not killed still comes to an end.
    const auto letGo = qScopeGuard([&] { test::writeAll(go, {}); });
    store.selectFile(stuck);
    ASSERT_TRUE(test::waitUntil([&] { return store.fileURL() == stuck && store.canContinue(); }));
    store.prepareReview();
    ASSERT_TRUE(test::waitUntil([&] { return restoreSettled(store); }));
    store.run();
    // "started" alone shows only that psql is running; the file beats shows that it has reached
    // the shell command, where it ignores the interrupt.
    ASSERT_TRUE(test::waitUntil([&] { return store.logTail().contains("started") && QFile::exists(beats); }, 30s));
    store.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return restoreSettled(store); }, 60s));
    EXPECT_EQ(store.phase(),
              ToolRunPhase::reviewing("Restore cancelled, but psql did not stop within 5 seconds and "
                                      "was killed: what ran before stays in \""
                                      + target.name() + "\"; whether its last statement ran is not known."));
    EXPECT_EQ(test::queryText(check.get(), "SELECT to_regclass('public.late') IS NOT NULL"), "f");
    // A loop still alive would add about five bytes in the 500 ms, so an unchanged size means the
    // command ended together with psql.
    const qint64 beaten = QFileInfo(beats).size();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(QFileInfo(beats).size(), beaten) << "the shell command runs on";
}

} // namespace
