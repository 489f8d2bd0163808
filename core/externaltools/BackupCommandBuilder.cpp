/*
 * Builds a pg_dump call as an executable, a list of separate arguments and an environment. Names
 * are quoted in two ways because two parsers read them: libpq the database name, pg_dump the
 * schema and table patterns. The password travels in the environment and is not put among the
 * arguments. command gives nothing when the custom flags cannot be used.
 */
#include "core/externaltools/BackupCommandBuilder.h"

#include "core/externaltools/CustomFlags.h"
#include "core/externaltools/ShellQuote.h"

namespace pelidor::BackupCommandBuilder {

namespace {

// A pg_dump name pattern that matches exactly this name: double-quoted, inner quotes doubled,
// so case is kept and "*", "?" and "." lose their pattern meaning.
QString exactPattern(const QString &name)
{
    // For example, the name a"b becomes "a""b".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// libpq reads a database name as a whole connection string when it holds "=" or starts with a
// URI prefix; a quoted "dbname=" value is read as the name alone.
QString databaseArgument(const QString &database)
{
    const bool readAsConnectionString = database.contains(QLatin1Char('='))
                                        || database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
                                        || database.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
    if (!readAsConnectionString)
        return database;
    QString escaped = database;
    // Backslashes go first; otherwise those added before the quotes would be doubled in turn. The
    // name it's=1 becomes dbname='it\'s=1'.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QStringLiteral("dbname='") + escaped + QLatin1Char('\'');
}

} // namespace

QStringList connectionArguments(const ExternalToolRunContext &context, const QString &database)
{
    // With --no-password the tool fails when a password is needed and none is supplied, instead of
    // waiting at a prompt.
    return {QStringLiteral("--host"),       context.host, QStringLiteral("--port"),   QString::number(context.port),
            QStringLiteral("--username"),   context.user, QStringLiteral("--dbname"), databaseArgument(database),
            QStringLiteral("--no-password")};
}

QMap<QString, QString> environment(const ExternalToolRunContext &context)
{
    QMap<QString, QString> variables{{QStringLiteral("PGSSLMODE"), rawValue(context.tlsMode)}};
    // An empty password counts as none, and the variable is left out.
    if (context.password && !context.password->isEmpty())
        variables.insert(QStringLiteral("PGPASSWORD"), *context.password);
    return variables;
}

std::optional<ExternalToolCommand> command(const QString &executable, const ExternalToolRunContext &context,
                                           const QString &database, const BackupScope &scope,
                                           const BackupOptions &options, const QString &outputFile)
{
    // Settled before any argument is built: text that does not split into words and words that are
    // refused both end in no command, without telling the caller which it was.
    const std::optional<QStringList> customWords = ShellQuote::split(options.customFlags);
    if (!customWords || CustomFlags::refusal(ExternalTool::PgDump, *customWords, {outputFile}))
        return std::nullopt;

    QStringList arguments = connectionArguments(context, database);
    arguments << QStringLiteral("--format=") + rawValue(options.format) << QStringLiteral("--verbose");
    // With no schemas and no tables in the scope neither option is added, and pg_dump dumps the
    // whole database.
    for (const QString &schema : scope.schemaNames())
        arguments << QStringLiteral("--schema") << exactPattern(schema);
    // The dot between the parts stays outside the quotes, where it separates schema from table; a
    // dot inside a name is quoted and stays part of it.
    for (const TableIdentifier &table : scope.tableList())
        arguments << QStringLiteral("--table")
                  << exactPattern(table.schema) + QLatin1Char('.') + exactPattern(table.name);
    if (options.dataOnly())
        arguments << QStringLiteral("--data-only");
    if (options.schemaOnly())
        arguments << QStringLiteral("--schema-only");
    if (options.noOwner)
        arguments << QStringLiteral("--no-owner");
    // pg_dump accepts --if-exists only together with --clean, so the two are added as a pair.
    if (options.cleanIfExists)
        arguments << QStringLiteral("--clean") << QStringLiteral("--if-exists");
    // Custom words follow the generated options and come before --file. pg_dump keeps the last
    // value of a repeated single-value option, so this order matters.
    arguments << *customWords;
    arguments << QStringLiteral("--file") << outputFile;
    return ExternalToolCommand{executable, arguments, environment(context)};
}

} // namespace pelidor::BackupCommandBuilder
