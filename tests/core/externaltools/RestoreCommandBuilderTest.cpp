#include "core/externaltools/DumpFormat.h"
#include "core/externaltools/RestoreCommandBuilder.h"
#include "core/util/FileSystemError.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

const QString dumpFile = "/home/u/shop.dump";
const ExternalToolRunContext context{"db.internal", 6543, "alice", TLSMode::Require, "pw"};
const QStringList restoreConnectionWords{"--host", "db.internal", "--port", "6543",         "--username",
                                         "alice",  "--dbname",    "shop",   "--no-password"};

RestoreOptions allRestoreSwitches()
{
    RestoreOptions options;
    options.singleTransaction = options.cleanIfExists = options.noOwner = true;
    options.customFlags = "--jobs 2 \"--role=x y\"";
    return options;
}

RestoreOptions noStop()
{
    RestoreOptions options;
    options.stopOnError = false;
    return options;
}

struct RestoreCase {
    DumpFormat format;
    RestoreOptions options;
    QStringList wordsAfterConnection;
};

class RestoreCommandArguments : public testing::TestWithParam<RestoreCase>
{};

TEST_P(RestoreCommandArguments, FollowTheProgramOfTheFormat)
{
    const RestoreCase &c = GetParam();
    const auto command = RestoreCommandBuilder::command("/usr/bin/x", c.format, context, "shop", c.options, dumpFile);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->arguments, restoreConnectionWords + c.wordsAfterConnection);
    EXPECT_EQ(command->environment, (QMap<QString, QString>{{"PGSSLMODE", "require"}, {"PGPASSWORD", "pw"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, RestoreCommandArguments,
    testing::Values(RestoreCase{DumpFormat::Plain, {}, {"-v", "ON_ERROR_STOP=1", "--file", dumpFile}},
                    RestoreCase{DumpFormat::Plain,
                                allRestoreSwitches(),
                                {"--single-transaction", "-v", "ON_ERROR_STOP=1", "--jobs", "2", "--role=x y", "--file",
                                 dumpFile}},
                    RestoreCase{DumpFormat::Plain, noStop(), {"--file", dumpFile}},
                    RestoreCase{DumpFormat::Custom, {}, {"--verbose", "--exit-on-error", dumpFile}},
                    RestoreCase{DumpFormat::Custom,
                                allRestoreSwitches(),
                                {"--verbose", "--single-transaction", "--exit-on-error", "--clean", "--if-exists",
                                 "--no-owner", "--jobs", "2", "--role=x y", dumpFile}},
                    RestoreCase{DumpFormat::Custom, noStop(), {"--verbose", dumpFile}}));

TEST(RestoreCommandBuilder, UnbalancedCustomFlagsGiveNoCommandForEitherFormat)
{
    RestoreOptions options;
    options.customFlags = "--role 'x";
    for (const DumpFormat format : {DumpFormat::Plain, DumpFormat::Custom})
        EXPECT_FALSE(RestoreCommandBuilder::command("/usr/bin/x", format, context, "shop", options, dumpFile));
}

TEST(DumpFormat, IsCustomOnlyForFilesStartingWithTheArchiveMagic)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray content;
        DumpFormat format;
    } cases[] = {
        {"archive.sql", QByteArray("PGDMP\x01\x0e\x00", 8), DumpFormat::Custom},
        {"exact.bin", "PGDMP", DumpFormat::Custom},
        {"short.dump", "PGDM", DumpFormat::Plain},
        {"empty.dump", "", DumpFormat::Plain},
        {"script.dump", "-- PostgreSQL database dump\n", DumpFormat::Plain},
        {"lower.dump", "pgdmp123", DumpFormat::Plain},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(c.name);
        test::writeAll(path, c.content);
        EXPECT_EQ(detectDumpFormat(path), c.format) << c.name;
    }
    EXPECT_THROW(detectDumpFormat(dir.filePath("missing.dump")), FileSystemError);
    EXPECT_THROW(detectDumpFormat(dir.path()), FileSystemError);
    EXPECT_EQ(toolName(DumpFormat::Custom), ExternalTool::PgRestore);
    EXPECT_EQ(toolName(DumpFormat::Plain), ExternalTool::Psql);
}

} // namespace
