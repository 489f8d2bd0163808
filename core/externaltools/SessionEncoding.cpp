#include "core/externaltools/SessionEncoding.h"

#include "core/externaltools/ProgramOptions.h"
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
        // As pg_dump reads its options: in a cluster, by a prefix, never an option's value.
        if (const QByteArray chosen =
                ProgramOptions::pgDump().lastValue(command.arguments, u"E").value_or(QString()).toUtf8();
            !chosen.isEmpty())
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
