/*
 * Checks which custom flags the backup and restore sheets accept, and the option tables that the
 * decision rests on. In the first test each line of flags is split into words, judged by
 * CustomFlags::refusal() and then put through the real command builder, and the two answers must
 * agree. The second test reads the help of the installed programs and compares it with
 * ProgramOptions, because a wrong entry there would make a value look like an operand or the
 * reverse.
 */
#include "core/externaltools/BackupCommandBuilder.h"
#include "core/externaltools/CustomFlags.h"
#include "core/externaltools/ProgramOptions.h"
#include "core/externaltools/RestoreCommandBuilder.h"
#include "core/externaltools/ShellQuote.h"
#include "support/QtPrinters.h"
#include "support/ToolTestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

const ExternalToolRunContext flagsContext{"db.internal", 6543, "alice", TLSMode::Require, {}};

// The sheet's file for each program.
QString sheetFile(ExternalTool tool)
{
    // psql and pg_restore share one path. The cases about output or log files written over the
    // script depend on it being exactly /home/u/shop.dump.
    return tool == ExternalTool::PgDump ? "/home/u/shop.sql" : "/home/u/shop.dump";
}

// The command each sheet would build with these custom flags, or nothing.
std::optional<ExternalToolCommand> commandWith(ExternalTool tool, const QString &customFlags, bool oneTransaction)
{
    // pg_dump has a builder of its own, while the two restoring programs share one in which the
    // dump format selects the program: a plain script goes to psql, a custom archive to
    // pg_restore.
    if (tool == ExternalTool::PgDump) {
        BackupOptions options;
        options.customFlags = customFlags;
        return BackupCommandBuilder::command("/usr/bin/pg_dump", flagsContext, "shop", BackupScope::wholeDatabase(),
                                             options, sheetFile(tool));
    }
    RestoreOptions options;
    options.customFlags = customFlags;
    // Taken from the case, because a transaction that the custom flags leave open does no harm
    // when psql wraps everything in a single one.
    options.singleTransaction = oneTransaction;
    return RestoreCommandBuilder::command("/usr/bin/x",
                                          tool == ExternalTool::Psql ? DumpFormat::Plain : DumpFormat::Custom,
                                          flagsContext, "shop", options, sheetFile(tool), {});
}

// Each program's options in every spelling its getopt_long takes (alone, in a cluster, by a long
// name or a prefix of one, with "=" or the next word) that would choose another database, server,
// input, output or job than the sheet's: refused, naming the word; every other option the user's.
// A refused word never reaches a command.
TEST(CustomFlags, RefuseWhatWouldChooseAnotherTargetInputOutputOrJob)
{
    // The reasons are kept apart from the option names, since the same reason is given for a short
    // option, its long name and an abbreviation, each put in front of it.
    const QString database = "chooses the database in place of the sheet's.";
    const QString server = "chooses the server in place of the connection's.";
    // psql takes its first operand as the database and the second as the user. A quoted
    // 'host=elsewhere dbname=other' is one word after splitting and so an operand too, as is a
    // lone "-".
    const QString psqlOperand =
        "psql would take it as the database or the user to connect as, in place of the sheet's.";
    // Applies to -c and --command with a value that begins with a backslash. Plain SQL in the same
    // place, such as SELECT 1, is accepted.
    const QString metaCommand = "runs a psql meta-command, which may connect to another database or decide whether the "
                                "script's work is committed.";
    // psql's variable names are case-sensitive, so "-v autocommit=off" is taken while "-v
    // AUTOCOMMIT=off" is refused. A bare "-vAUTOCOMMIT" is refused too, even though it gives no
    // value.
    const QString autocommit = "sets AUTOCOMMIT, which decides whether the script's work is committed.";
    const auto refused = [](const QString &word, const QString &why) {
        return "Custom flag \"" + word + "\" is refused: " + why;
    };
    using enum ExternalTool;
    // What counts is whether a block is open after the last -c. "begin; commit and chain" ends one
    // block and opens the next, so it is refused even with a SELECT following. "BEGIN; COMMIT"
    // closes its own, and COMMIT AND CHAIN outside a block opens none. BEGIN inside a comment, a
    // string or the dollar-quoted body of a DO statement does not start a transaction.
    const QString openBlock = "leaves a transaction block open for the script, so unless the script commits it, its "
                              "work is rolled back when psql exits.";
    // Depends on where the unknown letter stands. In "-v -? -Zq" the word "-?" is the value of -v,
    // and Z is followed by another letter, so psql still looks at the word before the cluster. In
    // "-qZ" the unknown letter comes last, and the case is taken because psql then reports the bad
    // option itself.
    const QString help = "psql would read the \"-?\" before it as -? and print its help instead of restoring.";
    // Clusters are read letter by letter: in "-1qdother" neither 1 nor q takes a value, so d is
    // reached and "other" is its database. An abbreviation that fits several names, such as psql's
    // "--h", is refused if one of them is forbidden. "--s" is accepted although ambiguous, since
    // psql will not run with it. The accepted rows also hold values that merely look like options,
    // such as "-v x=-d".
    const struct {
        ExternalTool tool;
        // Written as the user would type it, with shell quoting, and split into words in the loop
        // below.
        QString flags;
        QString refusal;             // empty: taken
        // The same "-c BEGIN" appears with both values: refused by default, taken when the sheet
        // asks for one transaction. Giving -1 among the flags has the same effect as setting this.
        bool oneTransaction = false; // the sheet's option
    } cases[] = {
        // The connection.
        {Psql, "-d other", refused("-d", "-d " + database)},
        {Psql, "--dbname=other", refused("--dbname=other", "--dbname " + database)},
        {Psql, "--db other", refused("--db", "--dbname " + database)},
        {Psql, "-1qdother", refused("-1qdother", "-d " + database)},
        {Psql, "-h elsewhere", refused("-h", "-h " + server)},
        {Psql, "--ho=elsewhere", refused("--ho=elsewhere", "--host " + server)},
        {Psql, "--h elsewhere", refused("--h", "it may be read as --host, which " + server)},
        {Psql, "-Xp5433", refused("-Xp5433", "-p chooses the server's port in place of the connection's.")},
        {Psql, "--username bob", refused("--username", "--username chooses the user in place of the connection's.")},
        {Psql, "other", refused("other", psqlOperand)},
        {Psql, "-q 'host=elsewhere dbname=other'", refused("host=elsewhere dbname=other", psqlOperand)},
        {Psql, "-", refused("-", psqlOperand)},
        {Psql, "''", refused("", psqlOperand)},
        {PgRestore, "-Od other", refused("-Od", "-d " + database)},
        {PgRestore, "--d other", refused("--d", "it may be read as --dbname, which " + database)},
        {PgRestore, "-U bob", refused("-U", "-U chooses the user in place of the connection's.")},
        {PgRestore, "other.dump",
         refused("other.dump", "pg_restore would take it as the archive to restore, in place of the sheet's.")},
        {PgDump, "--dbname=postgresql://elsewhere/other",
         refused("--dbname=postgresql://elsewhere/other", "--dbname " + database)},
        {PgDump, "-n public other",
         refused("other", "pg_dump would take it as the database to dump, in place of the sheet's.")},
        {PgDump, "--port=5433",
         refused("--port=5433", "--port chooses the server's port in place of the connection's.")},
        // Another input or output.
        {Psql, "-f more.sql", refused("-f", "-f runs another script besides the sheet's.")},
        {Psql, "--fil=more.sql", refused("--fil=more.sql", "--file runs another script besides the sheet's.")},
        {PgRestore, "-vf out.sql",
         refused("-vf", "-f writes a script to a file instead of restoring into the database.")},
        {PgRestore, "--file=out.sql",
         refused("--file=out.sql", "--file writes a script to a file instead of restoring into the database.")},
        {PgDump, "-f elsewhere.sql", refused("-f", "-f writes another file in place of the sheet's.")},
        // Another job.
        {Psql, "-l", refused("-l", "-l lists the databases instead of restoring.")},
        {Psql, "-Xl", refused("-Xl", "-l lists the databases instead of restoring.")},
        {Psql, "--version", refused("--version", "--version prints psql's version instead of restoring.")},
        {Psql, "-V", refused("-V", "-V prints psql's version instead of restoring.")},
        {Psql, "--help=commands", refused("--help=commands", "--help prints psql's help instead of restoring.")},
        {Psql, "-x?", refused("-x?", "-? prints psql's help instead of restoring.")},
        {Psql, "--",
         refused("--", "it ends the options, so psql would not read the sheet's own words after it as options.")},
        {PgRestore, "--list", refused("--list", "--list lists the archive's contents instead of restoring.")},
        {PgRestore, "-1l", refused("-1l", "-l lists the archive's contents instead of restoring.")},
        {PgRestore, "-cC", refused("-cC", "-C restores into the database the archive names instead of the sheet's.")},
        {PgRestore, "--create",
         refused("--create", "--create restores into the database the archive names instead of the sheet's.")},
        {PgDump, "--help", refused("--help", "--help prints pg_dump's help instead of backing up.")},
        {PgDump, "--",
         refused("--", "it ends the options, so pg_dump would not read the sheet's own words after it as options.")},
        // psql: what decides whether the script's work is committed, or where it runs.
        {Psql, "-c '\\c other'", refused("-c", "-c " + metaCommand)},
        {Psql, "--command=\\\\set\\ AUTOCOMMIT\\ off",
         refused("--command=\\set AUTOCOMMIT off", "--command " + metaCommand)},
        {Psql, "-v AUTOCOMMIT=off", refused("-v", "-v " + autocommit)},
        {Psql, "-qvAUTOCOMMIT", refused("-qvAUTOCOMMIT", "-v " + autocommit)},
        {Psql, "--variable AUTOCOMMIT=on", refused("--variable", "--variable " + autocommit)},
        // psql: its output or log written into the script it restores; SQL that leaves a transaction
        // block open for the script, unless psql runs all as one transaction; an option it does not
        // know in the middle of a cluster right after a value "-?", which it takes for its help.
        {Psql, "-qo /home/u/shop.dump", refused("-qo", "-o writes psql's output into the script the sheet restores.")},
        {Psql, "--log-file=/home/u/../u/./shop.dump",
         refused("--log-file=/home/u/../u/./shop.dump",
                 "--log-file writes psql's log into the script the sheet restores.")},
        {Psql, "-c BEGIN", refused("-c", "-c " + openBlock)},
        {Psql, "--command='SET x.y = 1; /* go */ start transaction isolation level serializable'",
         refused("--command=SET x.y = 1; /* go */ start transaction isolation level serializable",
                 "--command " + openBlock)},
        {Psql, "-c 'begin; commit and chain' -c 'SELECT 1'", refused("-c", "-c " + openBlock)},
        {Psql, "-c BEGIN -1", {}},
        {Psql, "-c BEGIN", {}, true},
        {Psql, "-c 'BEGIN; COMMIT' -c 'begin' -c 'end' -c 'COMMIT AND CHAIN' -c 'DO $$BEGIN NULL; END$$'", {}},
        {Psql, "-c '/* BEGIN */ SELECT 1' -c \"SELECT 'BEGIN'\"", {}},
        {Psql, "-v -? -Zq", refused("-Zq", help)},
        {Psql, "-P -? -xZ0", refused("-xZ0", help)},
        {Psql, "-v -? -qZ --frob", {}}, // psql refuses them itself
        // A value missing at the end would be the sheet's next word.
        {Psql, "-c", refused("-c", "-c lacks its value, so psql would take the sheet's next word for it.")},
        {Psql, "-1 --set", refused("--set", "--set lacks its value, so psql would take the sheet's next word for it.")},
        {PgRestore, "-t", refused("-t", "-t lacks its value, so pg_restore would take the sheet's next word for it.")},
        {PgDump, "-On", refused("-On", "-n lacks its value, so pg_dump would take the sheet's next word for it.")},
        // The user's own: what and how, values that only look like options, words the program refuses itself.
        {Psql, "", {}},
        {Psql,
         "-1q --single-t -v ON_ERROR_STOP=0 -v x=-d -c 'SELECT 1' -c '-d other' -L log -o out -o '|cat' -s -W "
         "-L /home/u/shop.dump -L /home/u/shop.dump.log",
         {}},
        {Psql, "--set=VERBOSITY=terse -v autocommit=off --csv -P pager=off -tA -e --no-psqlrc", {}},
        {Psql, "--s --frobnicate -K", {}}, // psql refuses them itself ("--s" is ambiguous)
        {PgRestore, "-1 --single -e -j 2 -L list.txt -n public -t items -I -d --section=data -O -x -S postgres", {}},
        {PgRestore, "--role=x --no-comments --if-exists --use-list=-f -V --help", {}},
        {PgDump,
         "--no-comments -E UTF8 -Z 5 -n public -t -d --exclude-table-data=x -j 2 --role=x -C -c --if-exists",
         {}},
        {PgDump, "--snapshot=00000003-1 --inserts --rows-per-insert=10 -ab -V -OFd --format=custom", {}},
    };
    for (const auto &c : cases) {
        // Names the program and the flags in each failure, since all cases run through the same
        // few lines.
        SCOPED_TRACE(binaryName(c.tool).toStdString() + " " + c.flags.toStdString());
        const std::optional<QStringList> words = ShellQuote::split(c.flags);
        // Every row has to split cleanly. Unbalanced quotes are a different failure and would
        // prevent a command without any refusal.
        ASSERT_TRUE(words);
        // The sheet's file is passed along to recognize output or logs aimed at it, even when
        // spelled differently: /home/u/../u/./shop.dump is the same file. With several -L options
        // the last one decides, which is why -L shop.dump followed by -L shop.dump.log is
        // accepted. An absent refusal is turned into an empty string to match the table.
        EXPECT_EQ(CustomFlags::refusal(c.tool, *words, {sheetFile(c.tool), c.oneTransaction}).value_or(QString()),
                  c.refusal);
        const std::optional<ExternalToolCommand> command = commandWith(c.tool, c.flags, c.oneTransaction);
        // The builder has to reach the same verdict by itself, in both directions: no command for
        // a refused word, and no accepted flags that fail to produce one.
        EXPECT_EQ(command.has_value(), c.refusal.isEmpty());
        // The accepted words must appear next to each other and in the user's order, because a
        // value separated from its option would change its meaning.
        if (command)
            EXPECT_TRUE(command->arguments.join(' ').contains(words->join(' ')));
    }
}

// The option tables hold every option the installed programs list in their help, each taking a
// value exactly when the program says so, since a value and an operand read alike: "-t x".
// pg_dump and pg_restore take -V and -? (--version, --help) only as their first word, which the
// sheets' own words always are.
TEST(ProgramOptions, KnowEveryOptionTheInstalledProgramsListAndWhetherItTakesAValue)
{
    using enum ExternalTool;
    using Kind = ProgramOptions::Reading::Kind;
    // Pairs each program with the table that describes it, so the same parsing of the help text
    // serves all three.
    for (const auto &[tool, options] :
         {std::pair(Psql, &ProgramOptions::psql()), std::pair(PgDump, &ProgramOptions::pgDump()),
          std::pair(PgRestore, &ProgramOptions::pgRestore())}) {
        SCOPED_TRACE(binaryName(tool).toStdString());
        const std::optional<QString> program = test::installedTools().locate(tool);
        ASSERT_TRUE(program) << "the PostgreSQL client programs are missing";
        QProcess help;
        // Printing the help needs neither a server nor a database, so the installed programs are
        // all this test depends on.
        help.start(*program, {"--help"});
        ASSERT_TRUE(help.waitForFinished(30000));
        // "  -d, --dbname=NAME   …", "  -?, --help[=options]   …", "      --csv   …".
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        // Captures the long name and what follows it: "--dbname=NAME" gives dbname with "=",
        // "--help[=options]" gives help with "[=", and "--csv" gives csv with nothing.
        const QRegularExpression longOption("--([a-z0-9-]+)(\\[=|=)?");
        // Counts the options actually compared, short and long ones separately, for the check at
        // the end of the loop.
        int listed = 0;
        QHash<QString, QString> longValues; // "[=", "=" or "", by long name, the widest listed
        for (const QString &line : text.split('\n')) {
            const QString trimmed = line.trimmed();
            // Headings, usage lines and continued descriptions do not begin with a dash once
            // trimmed.
            if (!trimmed.startsWith('-'))
                continue;
            // Cuts the line at the first double space, which separates the option from its
            // description. Otherwise an option mentioned in the description of another would be
            // taken for a listed one.
            const QString optionPart = trimmed.section("  ", 0, 0);
            // A short option shows no value of its own when a long name follows it, so the mark is
            // taken from the long name on the same line: "-d, --dbname=NAME" means that -d needs a
            // value.
            QString lineValue;
            for (const QRegularExpressionMatch &match : longOption.globalMatch(optionPart)) {
                QString &value = longValues[match.captured(1)];
                // Once a name has been seen with an optional value it keeps that mark, even if a
                // later line lists it without one.
                if (value != "[=")
                    value = match.captured(2);
                if (lineValue.isEmpty())
                    lineValue = match.captured(2);
            }
            if (optionPart.startsWith('-') && !optionPart.startsWith("--")) {
                const QString letter = optionPart.mid(1, 1);
                // Skips only the short form. The long name on this line has already been recorded
                // above and is sorted out in the second loop.
                if (tool != Psql && (letter == "V" || letter == "?"))
                    continue;
                ++listed;
                // The letter is read as the sole word, so an option that needs a value has nothing
                // to take and must come back as MissingValue; any other reads as a complete
                // option.
                const QList<ProgramOptions::Reading> readings = options->readings({"-" + letter});
                // There must be exactly one reading, both for the index below to be valid and
                // because a fully spelled option should not be ambiguous.
                ASSERT_EQ(readings.size(), 1) << letter.toStdString();
                EXPECT_EQ(readings[0].kind, lineValue == "=" ? Kind::MissingValue : Kind::Option)
                    << "-" << letter.toStdString();
            }
        }
        for (auto it = longValues.cbegin(); it != longValues.cend(); ++it) {
            const QString &name = it.key();
            if (tool != Psql && (name == "version" || name == "help"))
                continue;
            ++listed;
            // Two probes tell three kinds apart. A required value gives MissingValue when bare and
            // Option with "=x"; no value gives Option when bare and Refused with "=x"; an optional
            // value gives Option both times.
            const QList<ProgramOptions::Reading> bare = options->readings({"--" + name});
            const QList<ProgramOptions::Reading> given = options->readings({"--" + name + "=x"});
            ASSERT_EQ(bare.size(), 1);
            ASSERT_EQ(given.size(), 1);
            EXPECT_EQ(bare[0].kind, it.value() == "=" ? Kind::MissingValue : Kind::Option)
                << "--" << name.toStdString();
            EXPECT_EQ(given[0].kind, it.value().isEmpty() ? Kind::Refused : Kind::Option) << "--" << name.toStdString();
        }
        // Guards against passing on nothing: if the help were empty or laid out differently, the
        // loops above would compare no options and report no failure.
        EXPECT_GT(listed, 40);
    }
}

} // namespace
