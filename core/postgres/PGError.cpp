#include "core/postgres/PGError.h"

#include <QRegularExpression>

#include <libpq-fe.h>

namespace pelidor {

namespace {

std::optional<QString> field(const PGresult *result, int code)
{
    const char *value = PQresultErrorField(result, code);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

} // namespace

PGError::PGError(std::optional<ServerFields> server, QString diagnostic)
    : m_server(std::move(server))
    , m_diagnostic(std::move(diagnostic))
    , m_what(m_diagnostic.toUtf8())
{}

PGError PGError::fromResult(const pg_result *result)
{
    const QString diagnostic = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    ServerFields fields{field(result, PG_DIAG_SQLSTATE), field(result, PG_DIAG_MESSAGE_PRIMARY),
                        field(result, PG_DIAG_STATEMENT_POSITION), field(result, PG_DIAG_SEVERITY_NONLOCALIZED)};
    // Errors that libpq raises itself (a lost connection, say) carry no fields at all.
    if (!fields.sqlState && !fields.message)
        return PGError(std::nullopt, diagnostic);
    return PGError(std::move(fields), diagnostic);
}

PGError PGError::sessionFailure(const QString &diagnostic)
{
    return PGError(std::nullopt, diagnostic.trimmed());
}

bool PGError::isServersWord(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PGError &failure) {
        return failure.serverFields().has_value();
    } catch (...) {
    }
    return false;
}

PGError PGError::skipped()
{
    const QString message = QStringLiteral("not run: a statement sent with it failed first");
    PGError error(ServerFields{std::nullopt, message, std::nullopt}, message);
    error.m_skipped = true;
    return error;
}

PGError PGError::fromConnectFailure(const QString &verboseMessage)
{
    // One "SEVERITY:  SQLSTATE: message" per server error; libpq may have made several attempts
    // (TLS, then plain), and the last one decides.
    static const QRegularExpression serverError(QStringLiteral("(?:FATAL|ERROR|PANIC):  ([0-9A-Z]{5}): ([^\\n]*)"));
    static const QRegularExpression location(QStringLiteral("^LOCATION:  [^\\n]*\\n?"),
                                             QRegularExpression::MultilineOption);
    static const QRegularExpression code(QStringLiteral("(FATAL|ERROR|PANIC):  [0-9A-Z]{5}: "));

    std::optional<ServerFields> server;
    auto matches = serverError.globalMatch(verboseMessage);
    while (matches.hasNext()) {
        const auto match = matches.next();
        server = ServerFields{match.captured(1), match.captured(2), std::nullopt};
    }
    QString diagnostic = verboseMessage;
    diagnostic.remove(location);
    diagnostic.replace(code, QStringLiteral("\\1:  "));
    return PGError(std::move(server), diagnostic.trimmed());
}

} // namespace pelidor
