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

// pg_dump's -E/--encoding as its arguments give it, the last one counting.
QByteArray dumpEncodingArgument(const QStringList &arguments)
{
    // The values the command gives in arguments of their own: a database named "-Ex" is none.
    static const QStringList valued{QStringLiteral("--host"),     QStringLiteral("--port"),
                                    QStringLiteral("--username"), QStringLiteral("--dbname"),
                                    QStringLiteral("--schema"),   QStringLiteral("--table"),
                                    QStringLiteral("--file")};
    QString found;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--")) // what follows is no option
            break;
        if (valued.contains(argument))
            ++i;
        else if ((argument == QLatin1String("-E") || argument == QLatin1String("--encoding"))
                 && i + 1 < arguments.size())
            found = arguments[++i];
        else if (argument.startsWith(QLatin1String("--encoding=")))
            found = argument.sliced(qsizetype(sizeof("--encoding=") - 1));
        else if (argument.startsWith(QLatin1String("-E")))
            found = argument.sliced(2);
    }
    return found.toUtf8();
}

} // namespace

QByteArray starting(ExternalTool tool, const ExternalToolCommand &command, QByteArrayView declared,
                    QByteArrayView database)
{
    if (tool == ExternalTool::PgDump) {
        if (const QByteArray chosen = dumpEncodingArgument(command.arguments); !chosen.isEmpty())
            return chosen;
    }
    if (!declared.isEmpty())
        return declared.toByteArray();
    const QString environment = command.environment.value(QStringLiteral("PGCLIENTENCODING"),
                                                          qEnvironmentVariable("PGCLIENTENCODING"));
    if (!environment.isEmpty())
        return environment.toUtf8();
    return database.toByteArray();
}

} // namespace pelidor::SessionEncoding
