#include "core/externaltools/RestoreCommandBuilder.h"

#include "core/externaltools/BackupCommandBuilder.h"
#include "core/externaltools/CustomFlags.h"
#include "core/externaltools/ProgramOptions.h"
#include "core/externaltools/ShellQuote.h"
#include "core/externaltools/ToolMessageLanguage.h"

namespace pelidor::RestoreCommandBuilder {

namespace {

// Whether psql reads `value` as on, as it reads its boolean variables: any letter case, a
// prefix of "true" or "yes", "on" (not "o", which "off" begins as well), or "1".
bool psqlOn(const QString &value)
{
    const auto beginsWord = [&](QLatin1String word) {
        return !value.isEmpty() && word.startsWith(value, Qt::CaseInsensitive);
    };
    return beginsWord(QLatin1String("true")) || beginsWord(QLatin1String("yes"))
           || value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1");
}

// Reads psql's boolean variable `name` as psql's custom flags leave it, from `on` as it was
// before them: -v NAME=VALUE sets it, -v NAME unsets it (off); the last one holds.
void variableOn(const QStringList &customWords, QLatin1String name, bool &on)
{
    for (const ProgramOptions::Use &use : ProgramOptions::psql().read(customWords)) {
        if (use.option != QLatin1String("v") || !use.value)
            continue;
        const qsizetype equals = use.value->indexOf(QLatin1Char('='));
        if (use.value->left(equals) == name)
            on = equals >= 0 && psqlOn(use.value->sliced(equals + 1));
    }
}

} // namespace

std::optional<ExternalToolCommand> command(const QString &executable, DumpFormat format,
                                           const ExternalToolRunContext &context, const QString &database,
                                           const RestoreOptions &options, const QString &dumpFile,
                                           const QProcessEnvironment &applicationEnvironment)
{
    const std::optional<QStringList> customWords = ShellQuote::split(options.customFlags);
    if (!customWords || CustomFlags::refusal(toolName(format), *customWords, {dumpFile, options.singleTransaction}))
        return std::nullopt;

    QStringList arguments = BackupCommandBuilder::connectionArguments(context, database);
    switch (format) {
    case DumpFormat::Plain:
        // No psqlrc: the user's interactive settings (AUTOCOMMIT off, ECHO, ON_ERROR_STOP, …) would
        // decide whether the script's work is committed and how its errors read.
        arguments << QStringLiteral("-X");
        if (options.singleTransaction)
            arguments << QStringLiteral("--single-transaction");
        // Stops the script at the first failing statement, with a non-zero exit status.
        if (options.stopOnError)
            arguments << QStringLiteral("-v") << QStringLiteral("ON_ERROR_STOP=1");
        // psql follows each statement the server failed with one line in its own words, and puts
        // the SQLSTATE after the severity of each of the server's messages: readings of the errors
        // that the server's language leaves alone, unless the script or the custom flags set ECHO
        // or VERBOSITY otherwise (ToolErrorTally).
        arguments << QStringLiteral("--echo-errors") << QStringLiteral("-v") << QStringLiteral("VERBOSITY=verbose");
        arguments << *customWords << QStringLiteral("--file") << dumpFile;
        break;
    case DumpFormat::Custom:
    case DumpFormat::Tar:
    case DumpFormat::Directory:
        // pg_restore reads the archive's format from it (a directory archive is its folder).
        arguments << QStringLiteral("--verbose");
        if (options.singleTransaction)
            arguments << QStringLiteral("--single-transaction");
        if (options.stopOnError)
            arguments << QStringLiteral("--exit-on-error");
        if (options.cleanIfExists)
            arguments << QStringLiteral("--clean") << QStringLiteral("--if-exists");
        if (options.noOwner)
            arguments << QStringLiteral("--no-owner");
        arguments << *customWords << dumpFile; // the archive is the last, positional argument
        break;
    }
    // The error tally reads the programs' own words (ToolErrorTally): untranslated, and without
    // the colour escapes PG_COLOR=always would put around the "psql:<file>:<line>: " prefix and
    // pg_restore's summary.
    QMap<QString, QString> environment = BackupCommandBuilder::environment(context);
    environment.insert(ToolMessageLanguage::untranslated(applicationEnvironment));
    environment.insert(QStringLiteral("PG_COLOR"), QStringLiteral("never"));
    // psql cancels the statement it runs only on its interrupt (ExternalToolStopping).
    return ExternalToolCommand{executable, arguments, environment,
                               format == DumpFormat::Plain ? ExternalToolStopping::Interrupt
                                                           : ExternalToolStopping::Terminate};
}

bool runsAsOneTransaction(DumpFormat format, const RestoreOptions &options)
{
    if (options.singleTransaction)
        return true;
    const std::optional<QStringList> customWords = ShellQuote::split(options.customFlags);
    const ProgramOptions &program = format == DumpFormat::Plain ? ProgramOptions::psql() : ProgramOptions::pgRestore();
    return customWords && program.gives(*customWords, u"1");
}

bool dropsBeforeRecreating(DumpFormat format, const RestoreOptions &options)
{
    if (format == DumpFormat::Plain)
        return false;
    const std::optional<QStringList> customWords = ShellQuote::split(options.customFlags);
    return options.cleanIfExists || (customWords && ProgramOptions::pgRestore().gives(*customWords, u"c"));
}

bool stopsOnError(DumpFormat format, const RestoreOptions &options)
{
    if (format != DumpFormat::Plain)
        return options.stopOnError;
    bool on = options.stopOnError;
    const std::optional<QStringList> customWords = ShellQuote::split(options.customFlags);
    if (customWords)
        variableOn(*customWords, QLatin1String("ON_ERROR_STOP"), on);
    return on;
}

bool failedStatementsRollBackAlone(DumpFormat format, const RestoreOptions &options)
{
    const std::optional<QStringList> customWords = ShellQuote::split(options.customFlags);
    if (format != DumpFormat::Plain || !customWords)
        return false;
    bool on = false;
    variableOn(*customWords, QLatin1String("ON_ERROR_ROLLBACK"), on);
    return on;
}

} // namespace pelidor::RestoreCommandBuilder
