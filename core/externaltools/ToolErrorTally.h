#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// Counts the errors that a restore program reports in its output and runs past. psql without
// ON_ERROR_STOP runs a script to its end and exits 0 whatever its statements met. For each
// statement the server failed it prints the server's message as "psql:<file>:<line>:
// <severity>:  …", whatever the script sets (ECHO, VERBOSITY, QUIET), with the severity in the
// server's language (its lc_messages): every spelling of ERROR, FATAL and PANIC in the server's
// message catalogs counts. Run with --echo-errors it also follows each such statement with
// "psql:<file>:<line>: STATEMENT:  …" in its own words, unless the script sets ECHO otherwise.
// Its own failures read "psql:<file>:<line>: error: …". The file is the script or one that it
// includes. psql writes the server's messages in the session's client encoding (the database's,
// unless the script sets another, at any point of it), so the severities are read as bytes in
// each encoding that spells them. pg_restore without --exit-on-error goes on after failed
// items, exits 1 and ends with "pg_restore: warning: errors ignored on restore: <n>". The
// programs' own words are read untranslated and uncoloured (RestoreCommandBuilder). Only the
// program's message lines count: a line that merely holds "ERROR:" (a value the script selects
// or echoes, a statement pg_restore echoes, a notice's text) does not. The name of an included
// file is read up to the first ":<line>: " in the line; only the script's own name may hold
// that, or line breaks, and still read right.
class ToolErrorTally
{
public:
    // psql running `script`, named as on its command line (psql names it so in its messages).
    // The lines about the files it includes count as well. `singleTransaction`: psql runs the
    // script as one transaction (--single-transaction).
    static ToolErrorTally psql(QString script, bool singleTransaction = false);
    static ToolErrorTally pgRestore();
    // pg_dump goes past no error: its tally counts none and only reads its lines (the objects it
    // names come in its session's encoding).
    static ToolErrorTally pgDump();

    // The client encoding the session starts in, by PostgreSQL's name, when it is known
    // (SessionEncoding::starting): the lines read in it until a server message tells another.
    void startIn(QByteArrayView encodingName);
    // Takes one line of the program's output as the program wrote it, line end removed.
    void take(QByteArrayView line);
    // The text of such a line: UTF-8, or when it is not valid UTF-8, the client encoding of the
    // last server message read whose severity tells it, else the one the session started in
    // (the server's messages and the data psql prints come in the session's encoding, which
    // need not be UTF-8), as far as it reads in it.
    QString text(QByteArrayView line) const;

    // The errors the program ran past, for its exit status: 0 when it reported none, and when
    // the status says it stopped at one or failed on its own (then the status tells the story).
    int ignoredErrors(int exitStatus) const;
    // Whether the run's work was rolled back at its end: psql ran the script as one transaction
    // past a statement the server failed, which aborted that transaction, so the COMMIT psql
    // ends it with rolled it all back. psql's own errors abort nothing.
    bool rolledBack(int exitStatus) const;

private:
    enum class Program { Psql, PgRestore, PgDump };

    ToolErrorTally(Program program, QString script, bool singleTransaction);

    // psql: the statements the server failed, by the larger of the two readings.
    int failedStatements() const;
    // Takes the session's client encoding from a server message whose severity spells it;
    // whether `message` begins with a severity at all.
    bool learnEncoding(QByteArrayView message);
    // psql: whether `line` is the piece of the script's name before its line break `piece`.
    bool isScriptPiece(QByteArrayView line, qsizetype piece) const;
    // psql: where the message begins in a line about a file it reads, the last piece of a
    // script's name that holds line breaks included.
    std::optional<qsizetype> messageStart(QByteArrayView line) const;

    Program m_program;
    QByteArray m_script; // as psql writes it
    bool m_singleTransaction;
    int m_count = 0;            // pg_restore: its summary; psql: its own errors
    int m_failedStatements = 0; // psql: the statements it echoed as failed
    int m_serverErrors = 0;     // psql: the server's error messages
    int m_encoding = -1;        // in ClientEncoding::all(); -1 until known
    // psql, a script named with line breaks: "psql:" and the name, split at them; and how many
    // of the pieces but the last the lines just read held.
    QList<QByteArray> m_scriptPieces;
    qsizetype m_scriptPiecesRead = 0;
};

} // namespace pelidor
