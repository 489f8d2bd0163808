/*
 * Checks how restore options become a psql or pg_restore command, and what the same options say
 * about the run: one transaction, failed statements rolled back alone, stop on error, drop before
 * recreating. The dump's format picks the program and so the meaning of a custom flag, which is
 * why one flag can give different answers. Switches and custom flags are weighed together, since
 * either can decide the outcome. A last test covers the locale variables that keep messages
 * untranslated.
 */
#include "core/externaltools/DumpFormat.h"
#include "core/externaltools/RestoreCommandBuilder.h"
#include "core/externaltools/ToolMessageLanguage.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

const QString dumpFile = "/home/u/shop.dump";
// The TLS mode and the password are expected in the environment, as PGSSLMODE and PGPASSWORD, not
// among the arguments.
const ExternalToolRunContext context{"db.internal", 6543, "alice", TLSMode::Require, "pw"};
// Nine words, in a fixed order because whole lists are compared. "shop" is the database the test
// passes in, not part of the context.
const QStringList restoreConnectionWords{"--host", "db.internal", "--port", "6543",         "--username",
                                         "alice",  "--dbname",    "shop",   "--no-password"};

// stopOnError keeps its default, which is on: the expected words still contain ON_ERROR_STOP=1 or
// --exit-on-error.
RestoreOptions allRestoreSwitches(QString customFlags)
{
    RestoreOptions options;
    options.singleTransaction = options.cleanIfExists = options.noOwner = true;
    options.customFlags = std::move(customFlags);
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
    // In order: the built-in switches, the custom flags split into words, then the dump file.
    QStringList wordsAfterConnection;
};

class RestoreCommandArguments : public testing::TestWithParam<RestoreCase>
{};

TEST_P(RestoreCommandArguments, FollowTheProgramOfTheFormat)
{
    const RestoreCase &c = GetParam();
    // Only LANG is set, and it is missing from the environment expected below: the command carries
    // just the variables it adds or changes.
    QProcessEnvironment german;
    german.insert("LANG", "de_DE.UTF-8");
    const auto command = RestoreCommandBuilder::command("/usr/bin/x", c.format, context, "shop", c.options, dumpFile,
                                                        german);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->arguments, restoreConnectionWords + c.wordsAfterConnection);
    EXPECT_EQ(command->environment, (QMap<QString, QString>{{"PGSSLMODE", "require"},
                                                            {"PGPASSWORD", "pw"},
                                                            {"LC_MESSAGES", "C"},
                                                            {"LANGUAGE", ""},
                                                            {"PG_COLOR", "never"}}));
    // psql cancels its statement on its interrupt; pg_restore on the terminate signal.
    EXPECT_EQ(command->stopping,
              c.format == DumpFormat::Plain ? ExternalToolStopping::Interrupt : ExternalToolStopping::Terminate);
}

// With the same three switches on, psql gets only --single-transaction, while pg_restore also gets
// --clean, --if-exists and --no-owner. Custom flags are split at spaces outside quotes: --quiet
// "--set=x=y z" becomes two words, the second keeping its space and losing its quotes.
INSTANTIATE_TEST_SUITE_P(
    Options, RestoreCommandArguments,
    testing::Values(
        RestoreCase{DumpFormat::Plain,
                    {},
                    {"-X", "-v", "ON_ERROR_STOP=1", "--echo-errors", "-v", "VERBOSITY=verbose", "--file", dumpFile}},
        RestoreCase{DumpFormat::Plain,
                    allRestoreSwitches("--quiet \"--set=x=y z\""),
                    {"-X", "--single-transaction", "-v", "ON_ERROR_STOP=1", "--echo-errors", "-v", "VERBOSITY=verbose",
                     "--quiet", "--set=x=y z", "--file", dumpFile}},
        RestoreCase{DumpFormat::Plain, noStop(), {"-X", "--echo-errors", "-v", "VERBOSITY=verbose", "--file", dumpFile}},
        RestoreCase{DumpFormat::Custom, {}, {"--verbose", "--exit-on-error", dumpFile}},
        RestoreCase{DumpFormat::Custom,
                    allRestoreSwitches("--jobs 2 \"--role=x y\""),
                    {"--verbose", "--single-transaction", "--exit-on-error", "--clean", "--if-exists", "--no-owner",
                     "--jobs", "2", "--role=x y", dumpFile}},
        RestoreCase{DumpFormat::Custom, noStop(), {"--verbose", dumpFile}}));

TEST(RestoreCommandBuilder, UnbalancedCustomFlagsGiveNoCommandForEitherFormat)
{
    RestoreOptions options;
    // The quote never closes, so the flags cannot be split into words, and no command comes back.
    options.customFlags = "--role 'x";
    for (const DumpFormat format : {DumpFormat::Plain, DumpFormat::Custom})
        EXPECT_FALSE(RestoreCommandBuilder::command("/usr/bin/x", format, context, "shop", options, dumpFile, {}));
}

// psql and pg_restore read their options with getopt_long: a cluster of short options, a long
// one by a prefix that names it alone, a value never taken for an option, options after other
// words up to "--".
TEST(RestoreCommandBuilder, KnowsWhenTheRestoreRunsAsOneTransactionDropsFirstOrRollsAFailedStatementBackAlone)
{
    // In -qX1 neither q nor X takes a value, so the 1 is read as an option; in -vy=-1 the v takes
    // the rest of the word, so it is not. In -eL -1 the L ends its word and takes the next one as
    // its value. Flags with an open quote, as in '-1, give false.
    const struct {
        bool singleTransaction;
        const char *customFlags;
        bool oneTransaction;
        DumpFormat format = DumpFormat::Plain;
    } cases[] = {
        {false, "", false},
        {true, "", true},
        {false, "-1", true},
        {false, "-a --single-transaction", true},
        {false, "-1q", true},
        {false, "-qX1", true},
        {false, "--single-t", true},
        {false, "--single", false}, // also --single-step and --single-line: psql refuses it
        {false, "--single-transaction=on", false},
        {false, "shop -1", true},
        {false, "-v x=-1 -vy=-1 --set=-1 --variable -1 -c -1 -f-1", false},
        {false, "-L -1", false},
        {false, "-- -1", false},
        {false, "-c '-1 -a' -a", false},
        {false, "'-1", false},
        {true, "", true, DumpFormat::Custom},
        {false, "", false, DumpFormat::Custom},
        {false, "-Oa1", true, DumpFormat::Custom},
        {false, "--single", true, DumpFormat::Custom}, // pg_restore has no other
        {false, "--exit-on-error --if-exists --single-transaction", true, DumpFormat::Custom},
        {false, "-eL -1 -I -1 --use-list=-1", false, DumpFormat::Custom},
    };
    for (const auto &c : cases) {
        RestoreOptions options;
        options.singleTransaction = c.singleTransaction;
        options.customFlags = c.customFlags;
        EXPECT_EQ(RestoreCommandBuilder::runsAsOneTransaction(c.format, options), c.oneTransaction)
            << c.customFlags << (c.format == DumpFormat::Custom ? " (pg_restore)" : "");
    }

    // ON_ERROR_ROLLBACK on, as psql reads the last -v of it: a failed statement rolls back alone.
    const struct {
        // psql reads a boolean in either case and by prefix: T is true and yE is yes, while o
        // could be on or off. Variable names must match exactly, so on_error_rollback is another
        // variable. For pg_restore -v means verbose and sets no variable, so the last row is
        // false.
        const char *customFlags;
        bool alone;
        DumpFormat format = DumpFormat::Plain;
    } rollbacks[] = {
        {"", false},
        {"-v ON_ERROR_ROLLBACK=on", true},
        {"--set=ON_ERROR_ROLLBACK=T -q", true},
        {"-qvON_ERROR_ROLLBACK=yE", true},
        {"--var ON_ERROR_ROLLBACK=1", true},
        {"-v ON_ERROR_ROLLBACK=interactive", false},             // only at a terminal
        {"-v ON_ERROR_ROLLBACK=on -v ON_ERROR_ROLLBACK", false}, // unset: off
        {"-v ON_ERROR_ROLLBACK=o", false},                       // psql refuses it
        {"-v on_error_rollback=on -c ON_ERROR_ROLLBACK=on -v x=ON_ERROR_ROLLBACK=on", false},
        {"-v ON_ERROR_ROLLBACK=on", false, DumpFormat::Custom},
    };
    for (const auto &c : rollbacks) {
        RestoreOptions options;
        options.customFlags = c.customFlags;
        EXPECT_EQ(RestoreCommandBuilder::failedStatementsRollBackAlone(c.format, options), c.alone) << c.customFlags;
    }

    // ON_ERROR_STOP: the switch, then the custom flags' last -v of it.
    const struct {
        // The switch becomes -v ON_ERROR_STOP=1 ahead of the custom flags, so a -v in them comes
        // later and wins: switch on with ON_ERROR_STOP=0 gives false, switch off with
        // ON_ERROR_STOP=on gives true.
        bool stopOnError;
        const char *customFlags;
        bool stops;
    } stops[] = {
        {true, "", true},
        {false, "", false},
        {false, "-v ON_ERROR_STOP=on", true},
        {true, "-v ON_ERROR_STOP=0", false},
        {true, "-v ON_ERROR_STOP", false}, // unset: off
    };
    for (const auto &c : stops) {
        RestoreOptions options;
        options.stopOnError = c.stopOnError;
        options.customFlags = c.customFlags;
        EXPECT_EQ(RestoreCommandBuilder::stopsOnError(DumpFormat::Plain, options), c.stops) << c.customFlags;
    }

    // pg_restore drops what it recreates with the switch or its own --clean; psql's script drops
    // what it drops itself.
    const struct {
        // In -ec1 the e takes no value, so c counts as --clean; in -L -c the -c is the value of L.
        // psql's own -c takes a command to run, and the switch adds no word for psql, so both
        // plain rows are false.
        bool cleanIfExists;
        const char *customFlags;
        bool drops;
        DumpFormat format = DumpFormat::Custom;
    } drops[] = {
        {false, "", false},
        {true, "", true},
        {false, "-c", true},
        {false, "--cle --if-exists", true},
        {false, "-ec1", true},
        {false, "-L -c", false},
        {true, "", false, DumpFormat::Plain},
        {false, "-c 'DROP TABLE t'", false, DumpFormat::Plain},
    };
    for (const auto &c : drops) {
        RestoreOptions options;
        options.cleanIfExists = c.cleanIfExists;
        options.customFlags = c.customFlags;
        EXPECT_EQ(RestoreCommandBuilder::dropsBeforeRecreating(c.format, options), c.drops) << c.customFlags;
    }
}

// The programs' own messages come untranslated; every other locale category stays the user's.
TEST(ToolMessageLanguage, LeavesOnlyTheMessagesUntranslated)
{
    // An empty LC_ALL counts as unset, so the second case changes only the message variables. A
    // set LC_ALL would override LC_MESSAGES, so it is emptied and its value moves to LC_CTYPE and
    // LANG: both become de_DE.ISO-8859-1 in place of their own values, which LC_ALL had been
    // outranking.
    const struct {
        const char *name;
        QMap<QString, QString> environment;
        QMap<QString, QString> added;
    } cases[] = {
        {"nothing set", {}, {{"LC_MESSAGES", "C"}, {"LANGUAGE", ""}}},
        {"a language of the user's",
         {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANGUAGE", "de:fr"}, {"LC_ALL", ""}},
         {{"LC_MESSAGES", "C"}, {"LANGUAGE", ""}}},
        {"LC_ALL, which outranks LC_MESSAGES",
         {{"LC_ALL", "de_DE.ISO-8859-1"}, {"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "fr_FR.UTF-8"}, {"PATH", "/bin"}},
         {{"LC_ALL", ""},
          {"LC_CTYPE", "de_DE.ISO-8859-1"},
          {"LANG", "de_DE.ISO-8859-1"},
          {"LC_MESSAGES", "C"},
          {"LANGUAGE", ""}}},
    };
    for (const auto &c : cases) {
        // Starts empty, so the locale of the machine running the tests cannot reach the result.
        QProcessEnvironment environment;
        for (auto it = c.environment.cbegin(); it != c.environment.cend(); ++it)
            environment.insert(it.key(), it.value());
        EXPECT_EQ(ToolMessageLanguage::untranslated(environment), c.added) << c.name;
    }
}

} // namespace
