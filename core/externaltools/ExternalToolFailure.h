#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace pelidor {

// A client program that ended unsuccessfully: with a non-zero exit status, by a signal, at the
// end of a run whose output reported errors that the program went past, or messages that could
// not be read as errors or not (then its status may be 0), or with status 0 without having
// reached its work. Its log file stays on disk. It carries no message of its own: `description`
// phrases the ending for a program name.
class ExternalToolFailure : public std::exception
{
public:
    enum class Ending {
        ExitStatus,
        Signal,
        // Status 0, but pg_restore never connected to the database for a restore.
        NothingRestored,
        // Status 0, but pg_restore restored no item: its selection matched none, or the archive
        // holds none.
        NoItemRestored,
    };
    // A program that its status says stopped at an error partway (psql under ON_ERROR_STOP, or
    // whose connection was lost or could not be made again by \connect; pg_restore with
    // --exit-on-error), and what became of the work before the error.
    enum class Stop {
        None,       // it did not stop so: it failed before its work, or on its own
        WorkKept,   // each statement or item was committed as it ran: what ran before stays
        RolledBack, // one transaction, rolled back (rolledBack())
        NotKnown,   // one transaction, whose connection was lost
    };

    ExternalToolFailure(int exitCode, QStringList tail, QString logFileURL, Ending ending = Ending::ExitStatus,
                        int ignoredErrors = 0, bool rolledBack = false, int unreadMessages = 0, Stop stop = Stop::None,
                        QStringList otherDatabases = {});

    // The exit status (0 only with ignored errors, unread messages or nothing restored), or the
    // number of the signal that ended the program.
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
    Stop stop() const { return m_stop; }
    // The databases other than the restore's that the script connected to (\connect), where what
    // it ran went instead (ToolErrorTally::otherDatabases); then even status 0 is no success.
    const QStringList &otherDatabases() const { return m_otherDatabases; }
    const QStringList &tail() const { return m_tail; }
    const QString &logFileURL() const { return m_logFileURL; }

    // "pg_dump exited with status 1." or "pg_dump was terminated by signal 9 (SIGKILL).", and
    // when the run was rolled back, rolledBackNote. A program that stopped at an error: "psql
    // exited with status 3: it stopped at an error.", then workKeptNote or rolledBackNote where
    // that is known; otherDatabasesNote after either. "pg_restore exited with status 0 without connecting to the database:
    // nothing was restored.", "pg_restore exited with status 0 without restoring anything: no
    // item of the archive was selected, or it holds none."
    QString description(const QString &tool) const;
    // Told after a run's outcome when its one transaction was rolled back.
    static inline const QString rolledBackNote = QStringLiteral(
        " Nothing was restored: the transaction was rolled back.");
    // Told after a stop at an error whose work before the error was committed.
    static inline const QString workKeptNote = QStringLiteral(" What ran before the error stays in the database.");
    // Told after an outcome when the script connected to other databases: " The script connected
    // to another database, "shop_old" (\connect): what it ran there is not in this one."
    static QString otherDatabasesNote(const QStringList &databases);

    const char *what() const noexcept override { return "the client program failed"; }

private:
    int m_exitCode;
    QStringList m_tail;
    QString m_logFileURL;
    Ending m_ending;
    int m_ignoredErrors;
    bool m_rolledBack;
    int m_unreadMessages;
    Stop m_stop;
    QStringList m_otherDatabases;
};

} // namespace pelidor
