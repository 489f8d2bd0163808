#pragma once

#include <QString>

#include <exception>
#include <optional>

struct pg_result;

namespace pelidor {

// A failure reported by the PostgreSQL client layer: either an error the server sent, with its
// fields, or a failure of the session itself (refused or closed connection, protocol failure)
// described only by the diagnostic text.
class PGError : public std::exception
{
public:
    struct ServerFields {
        std::optional<QString> sqlState;
        std::optional<QString> message;
        std::optional<QString> position; // as the server sent it: a decimal number, normally
        // "ERROR", "FATAL", "PANIC" (never translated); FATAL and PANIC end the session.
        std::optional<QString> severity{};
    };

    // The error of a failed statement's result.
    static PGError fromResult(const pg_result *result);
    // A failure of the session, with libpq's text.
    static PGError sessionFailure(const QString &diagnostic);
    // A pipelined statement the server skipped because one before it in the same piece failed
    // (PGSession::Segment): not the server's error, and not the session's either.
    static PGError skipped();
    bool isSkipped() const { return m_skipped; }
    // A failed connection attempt, from libpq's message for a session that was opened with
    // verbose errors: libpq hands over no fields at that stage, so the server's SQLSTATE and
    // message are read back from the text ("FATAL:  28P01: password authentication failed ...").
    // The diagnostic keeps libpq's usual wording, without the codes and source locations.
    static PGError fromConnectFailure(const QString &verboseMessage);

    // Whether `error` is the server's word on a statement (its error, or its skipping the
    // statement after one of the same piece failed), rather than a time-out or the session's
    // end: the session goes on after it.
    static bool isServersWord(const std::exception_ptr &error);

    const std::optional<ServerFields> &serverFields() const { return m_server; }
    // The full text, as libpq words it.
    const QString &diagnostic() const { return m_diagnostic; }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    PGError(std::optional<ServerFields> server, QString diagnostic);

    std::optional<ServerFields> m_server;
    bool m_skipped = false;
    QString m_diagnostic;
    QByteArray m_what;
};

} // namespace pelidor
