/*
 * Checks how a ToolLocator turns an ExternalTool into the path of a program. An override for that
 * tool decides alone; without one, the candidate directories are tried in order and the first
 * executable match wins. Most tests swap the probes isExecutable and listDirectory for lookups in
 * fixed sets, so what is installed on the machine does not matter. One test keeps the default
 * probes and needs a real psql.
 */
#include "core/externaltools/ToolLocator.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

// A file system in which exactly the given paths are executable and the given directories list
// the given entries.
ToolLocator fakeLocator(QString searchPATH, QSet<QString> executables, QHash<QString, QStringList> listings = {},
                        ToolPathOverrides overrides = {})
{
    ToolLocator locator;
    locator.overrides = std::move(overrides);
    locator.searchPATH = std::move(searchPATH);
    // The lambdas copy the set and the hash, so the locator outlives this function's arguments.
    // Paths match as exact strings, so a test must list a path in the form in which the locator
    // probes it.
    locator.isExecutable = [executables](const QString &path) { return executables.contains(path); };
    locator.listDirectory = [listings](const QString &directory) { return listings.value(directory); };
    return locator;
}

const QStringList fixedDirectories{"/usr/local/bin", "/usr/bin"};

TEST(ToolLocator, AnOverrideIsUsedAloneAndOnlyForItsTool)
{
    const QSet<QString> installed{"/usr/bin/pg_dump", "/usr/bin/psql", "/opt/pg/bin/pg_dump"};
    ToolPathOverrides overrides;
    overrides.paths.insert(ExternalTool::PgDump, "/opt/pg/bin/pg_dump");
    EXPECT_EQ(fakeLocator("", installed, {}, overrides).locate(ExternalTool::PgDump), "/opt/pg/bin/pg_dump");

    // Not executable (or missing): nothing, although /usr/bin holds the tool.
    overrides.paths.insert(ExternalTool::PgDump, "/opt/old/pg_dump");
    // The second insert replaced the path for pg_dump, which now names a file outside the set.
    // psql has no override and is still found through the search path.
    const ToolLocator hidden = fakeLocator("/usr/bin", installed, {}, overrides);
    EXPECT_EQ(hidden.locate(ExternalTool::PgDump), std::nullopt);
    EXPECT_EQ(hidden.locate(ExternalTool::Psql), "/usr/bin/psql");
}

TEST(ToolLocator, AnOverrideThatIsNotExecutableHidesAnInstalledToolOnTheRealFileSystem)
{
    QTemporaryDir dir;
    const QString plainFile = dir.filePath("psql");
    test::writeAll(plainFile, "#!/bin/sh\n");
    ToolLocator locator;
    locator.searchPATH = qEnvironmentVariable("PATH");
    locator.overrides.paths.insert(ExternalTool::Psql, plainFile);
    // Without an installed psql the next expectation would hold for the wrong reason, so the test
    // stops here. The inner parentheses keep the macro from splitting its argument at the comma in
    // the braces.
    ASSERT_TRUE((ToolLocator{{}, locator.searchPATH}.locate(ExternalTool::Psql)))
        << "psql is installed by scripts/install-deps.sh";
    EXPECT_EQ(locator.locate(ExternalTool::Psql), std::nullopt);

    // The same locator now finds the file, so locate must probe again on each call and not
    // remember an earlier miss.
    QFile::setPermissions(plainFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(locator.locate(ExternalTool::Psql), plainFile);
    // A directory is never a program, whatever its mode.
    locator.overrides.paths.insert(ExternalTool::Psql, dir.path());
    EXPECT_EQ(locator.locate(ExternalTool::Psql), std::nullopt);
}

TEST(ToolLocator, ARelativeOverrideNamesTheFileItWasCheckedAs)
{
    ToolPathOverrides overrides;
    overrides.paths.insert(ExternalTool::PgDump, "tools/pg_dump");
    const QString absolute = QDir::current().absoluteFilePath("tools/pg_dump");
    // The probe knows just the relative form, while the result must be absolute, so that it still
    // names the checked file from another working directory.
    const ToolLocator locator = fakeLocator("", {"tools/pg_dump"}, {}, overrides);
    EXPECT_EQ(locator.locate(ExternalTool::PgDump), absolute);
}

TEST(ToolLocator, CandidateDirectoriesFollowTheSearchPathThenTheInstallFolders)
{
    // The listing is out of order on purpose. Versions sort downwards by their numeric parts:
    // 15.10 comes before 15.4 because 10 is more than 4, and plain 15 follows both. The name that
    // is no number goes first.
    const QHash<QString, QStringList> listings{
        {"/usr/lib/postgresql", {"9.6", "15", "latest", "16", "15.10", "15.4", "9"}}};
    const QStringList versioned{"/usr/lib/postgresql/latest/bin", "/usr/lib/postgresql/16/bin",
                                "/usr/lib/postgresql/15.10/bin",  "/usr/lib/postgresql/15.4/bin",
                                "/usr/lib/postgresql/15/bin",     "/usr/lib/postgresql/9.6/bin",
                                "/usr/lib/postgresql/9/bin"};
    // Empty, relative and ~ entries of the search path are dropped, while repeated directories
    // stay in place.
    const struct {
        QString searchPATH;
        QStringList fromPATH;
    } cases[] = {
        {"", {}},
        {":::", {}},
        {"/a::/b:", {"/a", "/b"}},
        {"bin:./x:/a:~/bin", {"/a"}},
        {"/usr/bin:/a:/usr/bin", {"/usr/bin", "/a", "/usr/bin"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fakeLocator(c.searchPATH, {}, listings).candidateDirectories(), c.fromPATH + fixedDirectories + versioned)
            << c.searchPATH.toStdString();
}

TEST(ToolLocator, TheFirstExecutableCandidateWins)
{
    const QHash<QString, QStringList> listings{{"/usr/lib/postgresql", {"14", "16"}}};
    EXPECT_EQ(fakeLocator("/a:/b", {"/a/psql", "/b/psql"}).locate(ExternalTool::Psql), "/a/psql");
    EXPECT_EQ(fakeLocator("/a:/b", {"/b/psql", "/usr/bin/psql"}).locate(ExternalTool::Psql), "/b/psql");
    EXPECT_EQ(fakeLocator("/a", {"/usr/bin/pg_restore", "/usr/lib/postgresql/16/bin/pg_restore"}, listings)
                  .locate(ExternalTool::PgRestore),
              "/usr/bin/pg_restore");
    // The listing gives 14 first, so taking 16 shows that the newer version is preferred.
    EXPECT_EQ(fakeLocator("/a", {"/usr/lib/postgresql/14/bin/pg_restore", "/usr/lib/postgresql/16/bin/pg_restore"},
                          listings)
                  .locate(ExternalTool::PgRestore),
              "/usr/lib/postgresql/16/bin/pg_restore");
    // Only a file of the tool's own name counts.
    EXPECT_EQ(fakeLocator("/a", {"/a/pg_dump"}).locate(ExternalTool::Psql), std::nullopt);
}

TEST(ToolLocator, FindsNothingWhenNoProbeSucceeds)
{
    const ToolLocator locator = fakeLocator("/a:/b", {}, {{"/usr/lib/postgresql", {"15"}}});
    for (const ExternalTool tool : allExternalTools)
        EXPECT_EQ(locator.locate(tool), std::nullopt);
}

} // namespace
