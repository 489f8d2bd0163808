/*
 * Checks the words, environment and display text that BackupCommandBuilder produces for pg_dump,
 * without starting any program. Each test feeds a context, a scope and options to the builder and
 * compares the resulting word lists or maps with literal ones, so both wording and order are
 * pinned. The parameterized cases cover scopes and options after a fixed run of connection words.
 * The separate tests cover the content switches, unbalanced flags, where the password goes, and
 * database names that libpq could read as connection strings.
 */
#include "core/externaltools/BackupCommandBuilder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

const QString pgDump = "/usr/bin/pg_dump";
const QString output = "/home/u/shop.sql";

// The default stands for a context with no password at all, which is how the argument tests use
// it. The environment test passes one explicitly.
ExternalToolRunContext commandContext(std::optional<QString> password = std::nullopt)
{
    return {"localhost", 5432, "postgres", TLSMode::Prefer, password};
}

// Nine words, which the cases below leave out of their own lists. The value of --dbname sits at
// index 7, right after its option at index 6, and the last test of the file relies on both
// numbers.
const QStringList backupConnectionWords{"--host",   "localhost", "--port", "5432",         "--username",
                                        "postgres", "--dbname",  "shop",   "--no-password"};

struct BackupCase {
    const char *name;
    BackupScope scope;
    BackupOptions options;
    QStringList wordsAfterConnection;
};

// Leaves every other option at its default, so a case built with it differs from the defaults case
// in the format alone.
BackupOptions withFormat(BackupFormat format)
{
    BackupOptions options;
    options.format = format;
    return options;
}

// The one field cleanIfExists accounts for two words in the expected lists, "--clean" and
// "--if-exists", while noOwner gives "--no-owner". The content choice is a parameter because data
// only and schema only exclude each other, so no single set of options can show both.
BackupOptions allBackupSwitches(QString customFlags, BackupOptions::Content content = BackupOptions::Content::DataOnly)
{
    BackupOptions options;
    options.content = content;
    options.noOwner = options.cleanIfExists = true;
    options.customFlags = std::move(customFlags);
    return options;
}

class BackupCommandArguments : public testing::TestWithParam<BackupCase>
{};

TEST_P(BackupCommandArguments, AreTheConnectionWordsThenTheChoicesThenTheFile)
{
    const BackupCase &c = GetParam();
    const auto command = BackupCommandBuilder::command(pgDump, commandContext(), "shop", c.scope, c.options, output);
    // The builder returns an optional. Stopping here keeps a missing command from being
    // dereferenced on the next lines.
    ASSERT_TRUE(command);
    EXPECT_EQ(command->executable, pgDump);
    // Comparing the whole list catches a misplaced word as well as a missing one: custom flags
    // have to come after the sheet's own switches and before "--file".
    EXPECT_EQ(command->arguments, backupConnectionWords + c.wordsAfterConnection);
}

// Schema and table names are expected as quoted SQL identifiers, with an inner quote doubled:
// Sales "EU" becomes "Sales ""EU""". Without the quotes pg_dump would treat a name as a pattern,
// fold Orders to lower case, split a.b at its dot and let c* match other tables. An empty table
// list gives the same words as the whole database. In the case with every switch, 'my table' must
// arrive as one word with its quotes removed.
INSTANTIATE_TEST_SUITE_P(
    Choices, BackupCommandArguments,
    testing::Values(
        BackupCase{"defaults", BackupScope::wholeDatabase(), {}, {"--format=plain", "--verbose", "--file", output}},
        BackupCase{"custom",
                   BackupScope::wholeDatabase(),
                   withFormat(BackupFormat::Custom),
                   {"--format=custom", "--verbose", "--file", output}},
        BackupCase{"schemas",
                   BackupScope::schemas({"public", "Sales \"EU\""}),
                   {},
                   {"--format=plain", "--verbose", "--schema", "\"public\"", "--schema", "\"Sales \"\"EU\"\"\"",
                    "--file", output}},
        BackupCase{"tables",
                   BackupScope::tables({{"public", "Orders"}, {"a.b", "c*"}}),
                   {},
                   {"--format=plain", "--verbose", "--table", "\"public\".\"Orders\"", "--table", "\"a.b\".\"c*\"",
                    "--file", output}},
        BackupCase{"empty lists", BackupScope::tables({}), {}, {"--format=plain", "--verbose", "--file", output}},
        BackupCase{"every switch",
                   BackupScope::wholeDatabase(),
                   allBackupSwitches("--no-comments  --exclude-table 'my table'"),
                   {"--format=plain", "--verbose", "--data-only", "--no-owner", "--clean", "--if-exists",
                    "--no-comments", "--exclude-table", "my table", "--file", output}},
        BackupCase{"schema only",
                   BackupScope::wholeDatabase(),
                   allBackupSwitches({}, BackupOptions::Content::SchemaOnly),
                   {"--format=plain", "--verbose", "--schema-only", "--no-owner", "--clean", "--if-exists", "--file",
                    output}}),
    [](const testing::TestParamInfo<BackupCase> &info) {
        // GoogleTest rejects a parameter name that contains a space, so "empty lists" is
        // registered as "empty_lists". Two cases whose names became equal would be rejected as
        // well.
        return QString::fromLatin1(info.param.name).replace(' ', '_').toStdString();
    });

// pg_dump refuses "--data-only" with "--schema-only": whatever order the switches are set in,
// the options hold at most one, and switching one off leaves the other as it was.
TEST(BackupCommandBuilder, DataOnlyAndSchemaOnlyNeverReachTheCommandTogether)
{
    using Content = BackupOptions::Content;
    // Says which of the two setters a case calls; the value passed to it is the separate field on.
    enum Switch { Data, Schema };
    struct Case {
        Content before;
        Switch flipped;
        bool on;
        Content after;
    };
    // The rows that matter most switch off something that was not on. Starting from SchemaOnly,
    // setDataOnly(false) must leave SchemaOnly, whereas setSchemaOnly(false) falls back to
    // SchemaAndData. Switching one on replaces the other: SchemaOnly followed by setDataOnly(true)
    // gives DataOnly.
    const Case cases[] = {
        {Content::SchemaOnly, Data, true, Content::DataOnly},
        {Content::DataOnly, Schema, true, Content::SchemaOnly},
        {Content::DataOnly, Data, false, Content::SchemaAndData},
        {Content::SchemaOnly, Data, false, Content::SchemaOnly},
        {Content::SchemaAndData, Data, true, Content::DataOnly},
        {Content::SchemaOnly, Schema, true, Content::SchemaOnly},
        {Content::SchemaOnly, Schema, false, Content::SchemaAndData},
    };
    for (const Case &c : cases) {
        BackupOptions options = allBackupSwitches({}, c.before);
        if (c.flipped == Data)
            options.setDataOnly(c.on);
        else
            options.setSchemaOnly(c.on);
        EXPECT_EQ(options.content, c.after) << int(c.before) << " " << int(c.flipped) << " " << c.on;
        // The setters may change the content choice and nothing else, so the two unrelated
        // switches set by the helper must survive.
        EXPECT_TRUE(options.noOwner && options.cleanIfExists);
        // Follows the options through to the command, so the words are checked along with the
        // stored choice. The result is dereferenced unchecked because these options carry no
        // custom flags that could fail to split.
        const QStringList words = BackupCommandBuilder::command(pgDump, commandContext(), "shop",
                                                                BackupScope::wholeDatabase(), options, output)
                                      ->arguments;
        EXPECT_EQ(words.contains("--data-only"), c.after == Content::DataOnly);
        EXPECT_EQ(words.contains("--schema-only"), c.after == Content::SchemaOnly);
    }
}

TEST(BackupCommandBuilder, UnbalancedCustomFlagsGiveNoCommand)
{
    // The single quote before x is never closed, so the flags cannot be split into words. The
    // builder has to give up on the whole command rather than pass on a guess at where the word
    // ends.
    EXPECT_FALSE(BackupCommandBuilder::command(pgDump, commandContext(), "shop", BackupScope::wholeDatabase(),
                                               allBackupSwitches("--exclude-table 'x"), output));
}

TEST(BackupCommandBuilder, ThePasswordGoesOnlyIntoTheEnvironment)
{
    using Env = QMap<QString, QString>;
    // The complete map is compared, so a stray PGPASSWORD entry would fail here even though
    // PGSSLMODE is right.
    EXPECT_EQ(BackupCommandBuilder::environment(commandContext()), (Env{{"PGSSLMODE", "prefer"}}));
    EXPECT_EQ(BackupCommandBuilder::environment(commandContext("")), (Env{{"PGSSLMODE", "prefer"}}));
    // The password contains a space, which shows that it reaches the environment unquoted and
    // unescaped.
    ExternalToolRunContext required = commandContext("pa ss");
    required.tlsMode = TLSMode::Require;
    EXPECT_EQ(BackupCommandBuilder::environment(required), (Env{{"PGSSLMODE", "require"}, {"PGPASSWORD", "pa ss"}}));
    required.tlsMode = TLSMode::Disable;
    EXPECT_EQ(BackupCommandBuilder::environment(required)["PGSSLMODE"], "disable");

    const auto command = BackupCommandBuilder::command(pgDump, required, "shop", BackupScope::wholeDatabase(), {},
                                                       output);
    ASSERT_TRUE(command);
    // Joining with a newline instead of a space matters, since the password itself has a space in
    // it: two neighbouring words "pa" and "ss" would otherwise look like a leak. This way a match
    // can only come from inside one argument.
    EXPECT_FALSE(command->arguments.join('\n').contains("pa ss"));
    EXPECT_FALSE(command->displayString().contains("pa ss"));
}

TEST(BackupCommandBuilder, ADatabaseNameThatReadsAsAConnectionStringNamesOnlyTheDatabase)
{
    // libpq expands a dbname that contains "=" or begins with a postgres URI scheme into a full
    // connection string, which could replace the host and user. Such a name is therefore wrapped
    // as dbname='...', with a backslash put before each quote and backslash inside: a='b'\c
    // becomes dbname='a=\'b\'\\c'. A name with just a space, like my shop, is passed as it stands.
    const struct {
        QString database;
        QString argument;
    } cases[] = {
        {"shop", "shop"},
        {"my shop", "my shop"},
        {"host=evil.example user=admin", "dbname='host=evil.example user=admin'"},
        {"a='b'\\c", "dbname='a=\\'b\\'\\\\c'"},
        {"postgresql://evil.example/db", "dbname='postgresql://evil.example/db'"},
        {"postgres://evil.example", "dbname='postgres://evil.example'"},
    };
    for (const auto &c : cases) {
        const QStringList words = BackupCommandBuilder::connectionArguments(commandContext(), c.database);
        // Guards the index below, and shows that a name with spaces or quotes still takes up a
        // single word.
        ASSERT_EQ(words.size(), 9);
        EXPECT_EQ(words[7], c.argument) << c.database.toStdString();
    }
}

} // namespace
