#include "core/externaltools/SessionEncoding.h"

#include "core/models/TLSMode.h"

#include <QtGlobal>

#include <libpq-fe.h>

#include <memory>

namespace pelidor::SessionEncoding {

QByteArray ofDatabase(const ExternalToolRunContext &context, const QString &database)
{
    const QByteArray host = context.host.toUtf8(), port = QByteArray::number(context.port),
                     user = context.user.toUtf8(), dbname = database.toUtf8(),
                     sslmode = rawValue(context.tlsMode).toUtf8(),
                     password = context.password.value_or(QString()).toUtf8();
    // The name is never read as a connection string (expand_dbname 0), as the programs get it.
    const char *const keywords[] =
        {"host", "port", "user", "dbname", "sslmode", "password", "connect_timeout", "application_name", nullptr};
    const char *const values[] = {host.constData(),
                                  port.constData(),
                                  user.constData(),
                                  dbname.constData(),
                                  sslmode.constData(),
                                  password.constData(),
                                  "10",
                                  "pelidor",
                                  nullptr};
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdbParams(keywords, values, 0), &PQfinish);
    if (!connection || PQstatus(connection.get()) != CONNECTION_OK)
        return {};
    return QByteArray(PQparameterStatus(connection.get(), "server_encoding"));
}

namespace {

// pg_dump's -E/--encoding as its arguments give it, read as its getopt reads them, the last one
// counting: short options in a cluster ("-OxE WIN1251", "-EWIN1251"), a long one by any prefix
// that names it alone ("--enc=WIN1251"), and an option's value never taken for an option.
QByteArray dumpEncodingArgument(const QStringList &arguments)
{
    static const QString shortValued = QStringLiteral("dEefFhjnNpStTUZ");
    static const QStringList longValued{QStringLiteral("compress"),
                                        QStringLiteral("dbname"),
                                        QStringLiteral("exclude-schema"),
                                        QStringLiteral("exclude-table"),
                                        QStringLiteral("exclude-table-data"),
                                        QStringLiteral("extension"),
                                        QStringLiteral("extra-float-digits"),
                                        QStringLiteral("file"),
                                        QStringLiteral("format"),
                                        QStringLiteral("host"),
                                        QStringLiteral("include-foreign-data"),
                                        QStringLiteral("jobs"),
                                        QStringLiteral("lock-wait-timeout"),
                                        QStringLiteral("port"),
                                        QStringLiteral("restrict-key"),
                                        QStringLiteral("role"),
                                        QStringLiteral("rows-per-insert"),
                                        QStringLiteral("schema"),
                                        QStringLiteral("section"),
                                        QStringLiteral("snapshot"),
                                        QStringLiteral("superuser"),
                                        QStringLiteral("table"),
                                        QStringLiteral("username"),
                                        QStringLiteral("filter"),
                                        QStringLiteral("exclude-extension"),
                                        QStringLiteral("table-and-children"),
                                        QStringLiteral("exclude-table-and-children"),
                                        QStringLiteral("exclude-table-data-and-children"),
                                        QStringLiteral("sync-method")};
    QString found;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--")) // what follows is no option
            break;
        if (argument.startsWith(QLatin1String("--"))) {
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            const QString name = argument.sliced(2, (equals < 0 ? argument.size() : equals) - 2);
            // "--en" would be ambiguous (--enable-row-security): pg_dump refuses it.
            const bool encoding = name.size() >= 3 && QStringLiteral("encoding").startsWith(name);
            if (equals >= 0) {
                if (encoding)
                    found = argument.sliced(equals + 1);
            } else if (encoding && i + 1 < arguments.size()) {
                found = arguments[++i];
            } else if (longValued.contains(name)) {
                ++i;
            }
            continue;
        }
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2)
            continue; // the database's name or another word that is no option
        for (qsizetype at = 1; at < argument.size(); ++at) {
            const QChar option = argument[at];
            if (!shortValued.contains(option))
                continue;
            // The rest of the cluster is the value, else the next argument is.
            const QString value = at + 1 < argument.size()   ? argument.sliced(at + 1)
                                  : i + 1 < arguments.size() ? arguments[++i]
                                                             : QString();
            if (option == QLatin1Char('E'))
                found = value;
            break;
        }
    }
    return found.toUtf8();
}

// Whether the server reads `name` as SQL_ASCII, in any of its spellings ("sql-ascii").
bool isSQLASCII(QByteArrayView name)
{
    QByteArray letters;
    for (const char byte : name) {
        if (const char lower = QChar::fromLatin1(byte).toLower().toLatin1();
            (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
            letters.append(lower);
    }
    return letters == "sqlascii";
}

QByteArray chosenEncoding(ExternalTool tool, const ExternalToolCommand &command, QByteArrayView declared)
{
    if (tool == ExternalTool::PgDump) {
        if (const QByteArray chosen = dumpEncodingArgument(command.arguments); !chosen.isEmpty())
            return chosen;
    }
    if (!declared.isEmpty())
        return declared.toByteArray();
    return command.environment.value(QStringLiteral("PGCLIENTENCODING"), qEnvironmentVariable("PGCLIENTENCODING"))
        .toUtf8();
}

} // namespace

QByteArray starting(ExternalTool tool, const ExternalToolCommand &command, QByteArrayView declared,
                    QByteArrayView database)
{
    const QByteArray chosen = chosenEncoding(tool, command, declared);
    // The server converts nothing for a SQL_ASCII session: it gets the database's own bytes.
    return chosen.isEmpty() || isSQLASCII(chosen) ? database.toByteArray() : chosen;
}

} // namespace pelidor::SessionEncoding
