/*
 * Drives BackupStore through its phases, from configuring over preparing to reviewing, then
 * through a run to failure. Preparation and runs finish asynchronously, so the tests start them
 * and then poll the phase until it settles. Most tests replace the tool lookup and the connection
 * supplier with fakes and never start a program. The last two run one: a small shell script, and
 * the installed pg_dump against the test server.
 */
#include "support/ToolTestSupport.h"

#include "core/models/DBError.h"
#include "core/workspace/BackupStore.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidor;
using Kind = ToolRunPhase::Kind;

namespace {

// A file system holding only the given programs, in /fake/bin.
ToolLocator fakeBackupTools(QSet<QString> names)
{
    ToolLocator locator;
    locator.searchPATH = "/fake/bin";
    // Dropping ten characters removes the prefix "/fake/bin/", so "/fake/bin/pg_dump" is looked up
    // as "pg_dump". A path outside that directory is rejected first, whatever is installed on the
    // machine.
    locator.isExecutable = [names](const QString &path) {
        return path.startsWith("/fake/bin/") && names.contains(path.mid(10));
    };
    // Any directory listing comes back empty, so a search that goes by directory contents finds
    // nothing either.
    locator.listDirectory = [](const QString &) { return QStringList(); };
    return locator;
}

const ExternalToolRunContext backupContext{"localhost", 5432, "postgres", TLSMode::Prefer, {}};

// The last argument supplies the log directory. It may name a place that does not exist, because
// no test using this helper gets as far as starting a program.
std::unique_ptr<BackupStore> makeStore(ToolLocator locator, ExternalToolContextSupplier supplier,
                                       QStringList schemas = {}, QList<TableIdentifier> tables = {})
{
    return std::make_unique<BackupStore>("shop", schemas, tables, std::move(supplier), std::move(locator),
                                         [] { return QString("/nonexistent"); });
}

// Configuring counts as settled too. A wait that follows prepareReview() or run() is therefore
// only meaningful because those calls have already left the old phase when they return; otherwise
// it would end at once.
bool backupSettled(const BackupStore &store)
{
    return !store.phase().is(Kind::Preparing) && !store.phase().is(Kind::Running);
}

TEST(BackupStore, TheFormYieldsASortedScopeAndKeepsTicksAcrossKinds)
{
    // Schemas and tables are handed over out of order on purpose, so that the sorted scopes below
    // cannot come from the input order.
    const auto store = makeStore(fakeBackupTools({}), test::contextSupplier(backupContext), {"b", "a"},
                                 {{"s2", "a"}, {"s1", "z"}, {"s1", "b"}});
    EXPECT_EQ(store->scopeKind(), BackupStore::ScopeKind::WholeDatabase);
    EXPECT_TRUE(store->canContinue());
    EXPECT_EQ(store->scope(), BackupScope::wholeDatabase());
    EXPECT_EQ(store->suggestedFileName(), "shop.sql");
    BackupOptions custom;
    custom.format = BackupFormat::Custom;
    store->setOptions(custom);
    // The suggested extension follows the format: .sql for the plain default, .dump for the custom
    // one.
    EXPECT_EQ(store->suggestedFileName(), "shop.dump");

    store->setScopeKind(BackupStore::ScopeKind::Schemas);
    // Choosing a kind without ticking anything blocks the way forward, unlike the whole database,
    // which needs no selection.
    EXPECT_FALSE(store->canContinue());
    store->setSelectedSchemas({"b", "a"});
    EXPECT_TRUE(store->canContinue());
    EXPECT_EQ(store->scope(), BackupScope::schemas({"a", "b"}));

    store->setScopeKind(BackupStore::ScopeKind::Tables);
    EXPECT_FALSE(store->canContinue());
    store->setSelectedTables({{"s2", "a"}, {"s1", "z"}, {"s1", "b"}});
    // Tables sort by schema first and then by name: s1.b, s1.z, s2.a. Sorting by name alone would
    // have put s2.a in front.
    EXPECT_EQ(store->scope(), BackupScope::tables({{"s1", "b"}, {"s1", "z"}, {"s2", "a"}}));

    // Each kind keeps its own ticks, so going back to schemas brings back a and b although tables
    // were chosen in between.
    store->setScopeKind(BackupStore::ScopeKind::Schemas);
    EXPECT_EQ(store->scope(), BackupScope::schemas({"a", "b"}));
}

TEST(BackupStore, WithoutPgDumpItFailsWithTheInstallHintAndNeverAsksForTheConnection)
{
    // The counter is shared between the test and the supplier, which outlives this statement
    // inside the store. It starts at zero because make_shared value-initializes the int.
    const auto calls = std::make_shared<int>();
    // psql is present and pg_dump is not, so finding some PostgreSQL program is not enough for a
    // backup.
    const auto store = makeStore(fakeBackupTools({"psql"}), test::contextSupplier(backupContext, calls));
    store->prepareReview("/tmp/shop.sql");
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(*store); }));
    EXPECT_EQ(store->phase(), ToolRunPhase::failed(ToolLocator::installHint));
    // The hint is shown to the user, so its text is spelled out here as well; comparing the phase
    // with the constant alone would let a change of wording pass.
    EXPECT_EQ(ToolLocator::installHint,
              QString::fromUtf8("PostgreSQL client tools not found. Install them with `sudo apt "
                                "install postgresql-client` — or set a path override in Preferences."));
    // A count of zero proves the order: the program is located before the connection is asked for,
    // so a missing tool costs the user no connection attempt.
    EXPECT_EQ(*calls, 0);
    EXPECT_EQ(store->command(), std::nullopt);
}

QCoro::Task<ExternalToolRunContext> failingSupplier()
{
    throw DBError(DBError::Stage::ExternalTool, "connection no longer exists");
    // Never reached, yet needed: co_return is what makes this function a coroutine. Without it the
    // exception would leave the call itself instead of being held in the task and rethrown when
    // the task is awaited.
    co_return ExternalToolRunContext();
}

TEST(BackupStore, PreparationFailuresBecomeTheFailedPhaseWithTheirText)
{
    const auto store = makeStore(fakeBackupTools({"pg_dump"}), failingSupplier);
    store->prepareReview("/tmp/shop.sql");
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(*store); }));
    // The stage contributes the prefix "external tool error: " and the supplier's message follows
    // unchanged.
    EXPECT_EQ(store->phase(), ToolRunPhase::failed("external tool error: connection no longer exists"));

    const auto calls = std::make_shared<int>();
    const auto unbalanced = makeStore(fakeBackupTools({"pg_dump"}), test::contextSupplier(backupContext, calls));
    BackupOptions options;
    options.customFlags = "--exclude-table \"x";
    unbalanced->setOptions(options);
    unbalanced->prepareReview("/tmp/shop.sql");
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(*unbalanced); }));
    EXPECT_EQ(unbalanced->phase(), ToolRunPhase::failed("Unbalanced quotes in custom flags."));
    // Here the connection was asked for once before the flags turned out to be unbalanced, in
    // contrast to the refused flags below, which stop the preparation earlier.
    EXPECT_EQ(*calls, 1);

    // Custom flags that would back up another database are refused before the connection is
    // asked.
    const auto refusedCalls = std::make_shared<int>();
    const auto redirected = makeStore(fakeBackupTools({"pg_dump"}), test::contextSupplier(backupContext, refusedCalls));
    // "-Ox" is a cluster that pg_dump may have, and "--db" is an abbreviation of --dbname. The
    // message quotes the word as it was typed and gives the full name of the option it stands for.
    options.customFlags = "-Ox --db other";
    redirected->setOptions(options);
    redirected->prepareReview("/tmp/shop.sql");
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(*redirected); }));
    EXPECT_EQ(redirected->phase(),
              ToolRunPhase::failed(
                  "Custom flag \"--db\" is refused: --dbname chooses the database in place of the sheet's."));
    EXPECT_EQ(*refusedCalls, 0);
    EXPECT_EQ(redirected->command(), std::nullopt);

    // From the failed phase a preparation starts again, with the form as it is now.
    options.customFlags = "--no-comments";
    unbalanced->setOptions(options);
    unbalanced->prepareReview("/tmp/other.sql");
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(*unbalanced); }));
    ASSERT_EQ(unbalanced->phase(), ToolRunPhase::reviewing());
    // The first nine words are the connection's; skipping them leaves the choices, the new custom
    // flag and the new destination, which shows that nothing of the failed attempt was reused.
    EXPECT_EQ(unbalanced->command()->arguments.mid(9),
              (QStringList{"--format=plain", "--verbose", "--no-comments", "--file", "/tmp/other.sql"}));
}

TEST(BackupStore, OperationsThatDoNotFitThePhaseDoNothing)
{
    const auto store = makeStore(fakeBackupTools({"pg_dump"}), test::contextSupplier(backupContext));
    // The spy is attached before the first call. Both operations are out of place while
    // configuring, and they must not even announce a change.
    QSignalSpy changes(store.get(), &BackupStore::changed);
    store->run();
    store->backToConfigure();
    EXPECT_EQ(changes.count(), 0);

    store->prepareReview("/tmp/shop.sql");
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(*store); }));
    ASSERT_EQ(store->phase(), ToolRunPhase::reviewing());
    EXPECT_EQ(store->command()->executable, "/fake/bin/pg_dump");
    EXPECT_EQ(store->command()->arguments.last(), "/tmp/shop.sql");
    // A second preparation during the review is ignored as a whole: the phase stays, and so does
    // the destination that the reviewed command was built for.
    store->prepareReview("/tmp/elsewhere.sql");
    EXPECT_EQ(store->phase(), ToolRunPhase::reviewing());
    EXPECT_EQ(store->destinationURL(), "/tmp/shop.sql");

    store->backToConfigure();
    EXPECT_EQ(store->phase(), ToolRunPhase::configuring());
    // Going back discards the command, since the form may change, but keeps the destination. With
    // no reviewed command, the run() below has to leave the phase alone.
    EXPECT_EQ(store->command(), std::nullopt);
    EXPECT_EQ(store->destinationURL(), "/tmp/shop.sql");
    store->run();
    EXPECT_EQ(store->phase(), ToolRunPhase::configuring());
}

TEST(BackupStore, ATornDownPreparationChangesNothing)
{
    // The unresolved promise holds the preparation at the point where it waits for the connection,
    // which gives the test a definite moment to tear the store down.
    Promise<ExternalToolRunContext> gate;
    const auto store = makeStore(fakeBackupTools({"pg_dump"}), test::gatedSupplier(gate));
    store->prepareReview("/tmp/shop.sql");
    store->teardown();
    // Resolving after the teardown is the order under test: the answer arrives when nobody should
    // act on it any more.
    gate.resolve(backupContext);
    // The condition is never true, so this waits out the full 100 ms and leaves time for a late
    // continuation to show itself. The result is ignored because a timeout is what is expected.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    // The phase stays where the teardown found it; it neither moves on to the review nor turns
    // into a failure.
    EXPECT_EQ(store->phase(), ToolRunPhase::preparing());
    EXPECT_EQ(store->command(), std::nullopt);
}

// A program that exits 0 without writing the file backed nothing up.
TEST(BackupStore, AProgramThatWroteNoFileFails)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("bin"));
    QDir().mkpath(dir.filePath("logs"));
    const QString program = dir.filePath("bin/pg_dump");
    test::writeAll(program, "#!/bin/sh\nexit 0\n");
    // Without the execute permission the script could not be started, and the test would fail for
    // another reason than the one it is about.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only the search path is replaced here; the locator's own checks run against the real files
    // in the temporary directory.
    ToolLocator locator;
    locator.searchPATH = dir.filePath("bin");
    // The log directory exists this time, since the program really runs. The path is copied into
    // the lambda, so the store does not depend on a temporary string.
    BackupStore store("shop", {}, {}, test::contextSupplier(backupContext), locator,
                      [logs = dir.filePath("logs")] { return logs; });
    store.prepareReview(dir.filePath("shop.sql"));
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(store); }, std::chrono::seconds(30)));
    // Reaching the review first separates a failed preparation from the failed run checked below;
    // the phase's message is printed to tell them apart.
    ASSERT_EQ(store.phase(), ToolRunPhase::reviewing()) << store.phase().message.toStdString();
    store.run();
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(store); }, std::chrono::seconds(30)));
    EXPECT_EQ(store.phase(), ToolRunPhase::failed("pg_dump exited with status 0 without writing its file."));
    EXPECT_FALSE(QFile::exists(dir.filePath("shop.sql")));
}

// With the real pg_dump against the test server: a wrong password fails with the program's exit
// status and output; the log stays, the partial file does not.
TEST(BackupStore, AWrongPasswordFailsWithTheExitStatusAndKeepsTheLog)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    QTemporaryDir dir;
    const QString logs = dir.filePath("logs");
    QDir().mkpath(logs);
    BackupStore store(pg.database, {}, {}, test::contextSupplier(test::contextFor(pg, false, "wrong-password")),
                      test::installedTools(), [logs] { return logs; });
    store.prepareReview(dir.filePath("shop.sql"));
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(store); }));
    ASSERT_EQ(store.phase(), ToolRunPhase::reviewing()) << store.phase().message.toStdString();
    // The password travels in the command's environment, and the text displayed for the same
    // command must not show it.
    EXPECT_EQ(store.command()->environment.value("PGPASSWORD"), "wrong-password");
    EXPECT_FALSE(store.command()->displayString().contains("wrong-password"));

    // Connected before the run starts, so that the first lines of output are counted as well.
    QSignalSpy tails(&store, &BackupStore::logTailChanged);
    store.run();
    // Checked straight after the call, without waiting: the store has to report the run and its
    // start time from the moment run() returns.
    EXPECT_TRUE(store.isRunning());
    EXPECT_TRUE(store.startedAt());
    ASSERT_TRUE(test::waitUntil([&] { return backupSettled(store); }, std::chrono::seconds(60)));
    EXPECT_EQ(store.phase(), ToolRunPhase::failed("pg_dump exited with status 1."));
    EXPECT_TRUE(store.logTail().join('\n').contains("password authentication failed"))
        << store.logTail().join('\n').toStdString();
    EXPECT_GE(tails.count(), 1);
    // The log's path is an optional, so it has to be present before the next lines dereference it.
    ASSERT_TRUE(store.failureLogURL());
    EXPECT_TRUE(QFile(*store.failureLogURL()).exists());
    EXPECT_TRUE(store.failureLogURL()->endsWith("-pg_dump.log"));
    EXPECT_FALSE(QFile::exists(dir.filePath("shop.sql")));

    // Returning to the form after a failure keeps the output and the log's path, so the user can
    // still read what went wrong while changing the options.
    store.backToConfigure();
    EXPECT_EQ(store.phase(), ToolRunPhase::configuring());
    EXPECT_FALSE(store.logTail().isEmpty());
    EXPECT_TRUE(store.failureLogURL());
}

} // namespace
