#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace pelidor {

// A client program that ended unsuccessfully: with a non-zero exit status, by a signal, or at
// the end of a run whose output reported errors that the program went past, or messages that
// could not be read as errors or not (then its status may be 0). Its log file stays on disk.
// It carries no message of its own: `description` phrases the ending for a program name.
class ExternalToolFailure : public std::exception
{
public:
    enum class Ending { ExitStatus, Signal };

    ExternalToolFailure(int exitCode, QStringList tail, QString logFileURL, Ending ending = Ending::ExitStatus,
                        int ignoredErrors = 0, bool rolledBack = false, int unreadMessages = 0);

    // The exit status (0 only with ignored errors or unread messages), or the number of the
    // signal that ended the program.
    int exitCode() const { return m_exitCode; }
    Ending ending() const { return m_ending; }
    // The errors the program reported and went past to the end of its run (ToolErrorTally);
    // 0 when the run stopped or failed for its status.
    int ignoredErrors() const { return m_ignoredErrors; }
    // The program's work was rolled back: one transaction that an error aborted, which the
    // program went past to the end of its run (with ignored errors) or stopped at
    // (ToolErrorTally::rolledBack).
    bool rolledBack() const { return m_rolledBack; }
    // Beside those errors: the server's messages that read neither as errors nor as anything
    // else (ToolErrorTally::unreadMessages), so the run's outcome is unknown.
    int unreadMessages() const { return m_unreadMessages; }
    const QStringList &tail() const { return m_tail; }
    const QString &logFileURL() const { return m_logFileURL; }

    // "pg_dump exited with status 1." or "pg_dump was terminated by signal 9 (SIGKILL).", and
    // when the run was rolled back, rolledBackNote.
    QString description(const QString &tool) const;
    // Told after a run's outcome when its one transaction was rolled back.
    static inline const QString rolledBackNote = QStringLiteral(
        " Nothing was restored: the transaction was rolled back.");

    const char *what() const noexcept override { return "the client program failed"; }

private:
    int m_exitCode;
    QStringList m_tail;
    QString m_logFileURL;
    Ending m_ending;
    int m_ignoredErrors;
    bool m_rolledBack;
    int m_unreadMessages;
};

} // namespace pelidor
