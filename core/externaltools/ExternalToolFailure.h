#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace pelidor {

// A client program that ended unsuccessfully: with a non-zero exit status, or by a signal. Its
// log file stays on disk. It carries no message of its own: `description` phrases it for a
// program name.
class ExternalToolFailure : public std::exception
{
public:
    enum class Ending { ExitStatus, Signal };

    ExternalToolFailure(int exitCode, QStringList tail, QString logFileURL, Ending ending = Ending::ExitStatus);

    // The exit status (never 0), or the number of the signal that ended the program.
    int exitCode() const { return m_exitCode; }
    Ending ending() const { return m_ending; }
    const QStringList &tail() const { return m_tail; }
    const QString &logFileURL() const { return m_logFileURL; }

    // "pg_dump exited with status 1." or "pg_dump was terminated by signal 9 (SIGKILL)."
    QString description(const QString &tool) const;

    const char *what() const noexcept override { return "the client program failed"; }

private:
    int m_exitCode;
    QStringList m_tail;
    QString m_logFileURL;
    Ending m_ending;
};

} // namespace pelidor
