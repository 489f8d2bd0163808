#include "core/externaltools/CustomFlags.h"

#include "core/externaltools/ProgramOptions.h"
#include "core/sql/SQLStatementClassifier.h"
#include "core/sql/SQLStatementSplitter.h"
#include "core/util/LongText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <span>
#include <utility>

#include <sys/stat.h>

namespace pelidor::CustomFlags {

namespace {

// An option refused for a program, by letter (or long name when it has none), and why.
struct RefusedOption {
    const char *option;
    const char *reason; // after the option's name
};

constexpr RefusedOption connection[] = {
    {"d", "chooses the database in place of the sheet's"},
    {"h", "chooses the server in place of the connection's"},
    {"p", "chooses the server's port in place of the connection's"},
    {"U", "chooses the user in place of the connection's"},
};

constexpr RefusedOption psqlRefused[] = {
    {"f", "runs another script besides the sheet's"},
    {"l", "lists the databases instead of restoring"},
    {"V", "prints psql's version instead of restoring"},
    {"?", "prints psql's help instead of restoring"},
};

constexpr RefusedOption pgRestoreRefused[] = {
    {"f", "writes a script to a file instead of restoring into the database"},
    {"l", "lists the archive's contents instead of restoring"},
    {"C", "restores into the database the archive names instead of the sheet's"},
};

constexpr RefusedOption pgDumpRefused[] = {
    {"f", "writes another file in place of the sheet's"},
    {"V", "prints pg_dump's version instead of backing up"},
    {"?", "prints pg_dump's help instead of backing up"},
};

const ProgramOptions &programOptions(ExternalTool tool)
{
    switch (tool) {
    case ExternalTool::PgDump:
        return ProgramOptions::pgDump();
    case ExternalTool::PgRestore:
        return ProgramOptions::pgRestore();
    case ExternalTool::Psql:
        return ProgramOptions::psql();
    }
    Q_UNREACHABLE();
}

std::span<const RefusedOption> ownRefused(ExternalTool tool)
{
    switch (tool) {
    case ExternalTool::PgDump:
        return pgDumpRefused;
    case ExternalTool::PgRestore:
        return pgRestoreRefused;
    case ExternalTool::Psql:
        return psqlRefused;
    }
    Q_UNREACHABLE();
}

// Why the program's `option` is refused whatever its value; nothing when it is not.
const char *optionReason(ExternalTool tool, QStringView option)
{
    for (const std::span<const RefusedOption> list : {std::span<const RefusedOption>(connection), ownRefused(tool)}) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const RefusedOption &refused) {
            return option == QLatin1String(refused.option);
        });
        if (found != list.end())
            return found->reason;
    }
    return nullptr;
}

// Why psql's `use` is refused for its value; nothing when it is not.
const char *valueReason(ExternalTool tool, const ProgramOptions::Use &use)
{
    if (tool != ExternalTool::Psql || !use.value)
        return nullptr;
    // psql runs a -c that begins with a backslash as one meta-command, any other as SQL.
    if (use.option == QLatin1String("c") && use.value->startsWith(QLatin1Char('\\')))
        return "runs a psql meta-command, which may connect to another database or decide whether the "
               "script's work is committed";
    // -v NAME=VALUE, or -v NAME, which unsets it.
    if (use.option == QLatin1String("v") && use.value->section(QLatin1Char('='), 0, 0) == QLatin1String("AUTOCOMMIT"))
        return "sets AUTOCOMMIT, which decides whether the script's work is committed";
    return nullptr;
}

// Whether `path`, as the program opens it (relative to the working directory it shares with
// this process), is `file`: the same path, or the same file under another name (a link).
bool namesFile(const QString &path, const QString &file)
{
    if (path.isEmpty() || file.isEmpty())
        return false;
    const auto absolute = [](const QString &name) { return QDir::cleanPath(QFileInfo(name).absoluteFilePath()); };
    if (absolute(path) == absolute(file))
        return true;
    struct stat named {};
    struct stat sheets {};
    return ::stat(QFile::encodeName(path).constData(), &named) == 0
           && ::stat(QFile::encodeName(file).constData(), &sheets) == 0 && named.st_dev == sheets.st_dev
           && named.st_ino == sheets.st_ino;
}

// Why psql's `use` would write into the script the sheet restores; nothing when it would not.
// psql opens (and empties) the file of each -o as it reads it, before it reads the script; it
// opens the last -L alone, appending its log to the end of the script, where it would read its
// log back (`lastLog`: `use` is the last -L).
const char *overwriteReason(ExternalTool tool, const ProgramOptions::Use &use, bool lastLog, const QString &script)
{
    if (tool != ExternalTool::Psql || !use.value)
        return nullptr;
    if (use.option == QLatin1String("o") && namesFile(*use.value, script))
        return "writes psql's output into the script the sheet restores";
    if (use.option == QLatin1String("L") && lastLog && namesFile(*use.value, script))
        return "writes psql's log into the script the sheet restores";
    return nullptr;
}

// Whether a transaction block is open after psql sent `sql` (one -c command, its statements
// sent together), with one `open` before it or not.
bool blockOpenAfter(const QString &sql, bool open)
{
    for (const SQLStatement &statement : SQLStatementSplitter::statements(sql)) {
        const TransactionControl control = SQLStatementClassifier::transactionControl(statement.text);
        switch (control.effect) {
        case TransactionEffect::Begin:
            open = true;
            break;
        case TransactionEffect::Commit:
        case TransactionEffect::Rollback:
        case TransactionEffect::Prepare:
            open = open && control.chained;
            break;
        case TransactionEffect::None:
            break;
        }
    }
    return open;
}

const char *operandReason(ExternalTool tool)
{
    switch (tool) {
    case ExternalTool::PgDump:
        return "pg_dump would take it as the database to dump, in place of the sheet's";
    case ExternalTool::PgRestore:
        return "pg_restore would take it as the archive to restore, in place of the sheet's";
    case ExternalTool::Psql:
        return "psql would take it as the database or the user to connect as, in place of the sheet's";
    }
    Q_UNREACHABLE();
}

} // namespace

std::optional<QString> refusal(ExternalTool tool, const QStringList &words, const SheetRun &sheet)
{
    const ProgramOptions &program = programOptions(tool);
    const QString name = binaryName(tool);
    using Kind = ProgramOptions::Reading::Kind;
    const auto refusedWord = [](const QString &word) {
        return QStringLiteral("Custom flag ") + quotedValue(word) + QStringLiteral(" is refused: ");
    };
    // psql: whether the -c commands so far leave a transaction block open, and the word of the
    // one that did.
    bool blockOpen = false;
    qsizetype blockOpener = -1;
    const QList<ProgramOptions::Reading> readings = program.readings(words);
    const auto lastLog = std::find_if(readings.crbegin(), readings.crend(), [](const ProgramOptions::Reading &reading) {
        return reading.kind == Kind::Option && reading.use.option == QLatin1String("L");
    });
    for (const ProgramOptions::Reading &reading : readings) {
        const QString &word = words[reading.argument];
        const QString refused = refusedWord(word);
        // The option as the word spells it: "-d", or by its long name when the word does.
        const auto spelt = [&](const QString &option) {
            if (!word.startsWith(QLatin1String("--")) && option.size() == 1)
                return QLatin1Char('-') + option;
            return QStringLiteral("--") + program.longName(option, QStringView(word).sliced(2).split(u'=').first());
        };
        switch (reading.kind) {
        case Kind::Option:
        case Kind::MissingValue:
            if (const char *reason = optionReason(tool, reading.use.option))
                return refused + spelt(reading.use.option) + QLatin1Char(' ') + QLatin1String(reason)
                       + QLatin1Char('.');
            if (const char *reason = valueReason(tool, reading.use))
                return refused + spelt(reading.use.option) + QLatin1Char(' ') + QLatin1String(reason)
                       + QLatin1Char('.');
            if (const char *reason = overwriteReason(tool, reading.use,
                                                     lastLog != readings.crend() && &*lastLog == &reading, sheet.file))
                return refused + spelt(reading.use.option) + QLatin1Char(' ') + QLatin1String(reason)
                       + QLatin1Char('.');
            if (tool == ExternalTool::Psql && reading.use.option == QLatin1String("c") && reading.use.value) {
                const bool wasOpen = std::exchange(blockOpen, blockOpenAfter(*reading.use.value, blockOpen));
                if (blockOpen && !wasOpen)
                    blockOpener = reading.argument;
            }
            if (reading.kind == Kind::MissingValue)
                return refused + spelt(reading.use.option) + QStringLiteral(" lacks its value, so ") + name
                       + QStringLiteral(" would take the sheet's next word for it.");
            break;
        case Kind::Refused:
            // psql takes an option it does not know, in the middle of its cluster, for its help
            // when the word before is "-?" (here the value of an option).
            if (tool == ExternalTool::Psql && reading.letter > 0 && reading.letter + 1 < word.size()
                && reading.argument > 0 && words[reading.argument - 1] == QLatin1String("-?"))
                return refused
                       + QStringLiteral("psql would read the \"-?\" before it as -? and print its help "
                                        "instead of restoring.");
            // The program refuses an ambiguous prefix itself; one of another release may not.
            for (const QString &option : reading.couldBe) {
                if (const char *reason = optionReason(tool, option))
                    return refused + QStringLiteral("it may be read as --") + program.longName(option)
                           + QStringLiteral(", which ") + QLatin1String(reason) + QLatin1Char('.');
            }
            break;
        case Kind::Operand:
            return refused + QLatin1String(operandReason(tool)) + QLatin1Char('.');
        case Kind::EndOfOptions:
            return refused + QStringLiteral("it ends the options, so ") + name
                   + QStringLiteral(" would not read the sheet's own words after it as options.");
        }
    }
    // psql runs its -c commands, then the script, in one session, and ends it without a COMMIT
    // of its own unless it runs them all as one transaction.
    if (blockOpen && !sheet.oneTransaction && !program.gives(words, u"1")) {
        const QString &word = words[blockOpener];
        const QString option = word.startsWith(QLatin1String("--")) ? QStringLiteral("--") + program.longName(u"c")
                                                                    : QStringLiteral("-c");
        return refusedWord(word) + option
               + QStringLiteral(" leaves a transaction block open for the script, so unless the script commits it, "
                                "its work is rolled back when psql exits.");
    }
    return std::nullopt;
}

} // namespace pelidor::CustomFlags
