#pragma once

#include "core/externaltools/ExternalToolFailure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// Counts the errors that a restore program reports in its messages (its standard error) and runs
// past. psql without ON_ERROR_STOP runs a script to its end and exits 0 whatever its statements
// met. For each message of the server it prints "psql:<file>:<line>: <severity>:  …", the
// severity in the server's language (its lc_messages, which the database's encoding may have
// transliterated: "OSHIBKA", "??"). So a failed statement is read first by what no language
// changes: run with --echo-errors, psql follows each with "psql:<file>:<line>: STATEMENT:  …" in
// its own words; run with VERBOSITY verbose, it puts the SQLSTATE after every severity, and a
// code outside the classes 00, 01 and 02 is an error's, where the "LOCATION:  " line that
// VERBOSITY verbose ends each message with shows it to be a code (or the code stands alone, as
// VERBOSITY sqlstate prints it). The script or the custom flags may set either otherwise (ECHO,
// VERBOSITY); then the severity's word tells, where the server's message catalogs spell it
// (ERROR, FATAL and PANIC, or the others, in every language, as bytes in each client encoding,
// since psql writes the server's messages in the session's), or where a failed statement's
// message began with the same word; and once a failed statement has told the word of the errors,
// no other word is an error's. A message that none of these reads is unread: the run's outcome
// is unknown. A known word comes before the code, since a notice or a warning may carry an
// error's class ("already exists, skipping" is 42P07). psql's own failures read
// "psql:<file>:<line>: error: …". The file is the script or one that it includes; the messages
// about no file (of the -c commands of the custom flags, and of the COMMIT or ROLLBACK that ends
// a run as one transaction) come without the prefix, and are read where a LOCATION line shows
// one to be a message or the STATEMENT psql echoes after a failed -c command follows it.
// pg_restore without --exit-on-error goes on after failed items, exits 1 and ends with
// "pg_restore: warning: errors ignored on restore: <n>". The programs' own words are read
// untranslated and uncoloured (RestoreCommandBuilder). Only the program's message lines count: a
// line that merely holds "ERROR:" (a value the script selects or echoes, on standard output; a
// statement pg_restore echoes; a notice's text; the lines of a message after its first, DETAIL,
// HINT, CONTEXT…) does not. The name of an included file is read up to the first ":<line>: " in
// the line; only the script's own name may hold that, or line breaks, and still read right.
class ToolErrorTally
{
public:
    // psql running `script`, named as on its command line (psql names it so in its messages).
    // The lines about the files it includes count as well. `singleTransaction`: psql runs the
    // script as one transaction (--single-transaction). `failuresRollBackAlone`: psql runs each
    // statement of a transaction block behind a savepoint that it rolls back to when the
    // statement fails (ON_ERROR_ROLLBACK on), so a failed statement aborts no transaction.
    static ToolErrorTally psql(QString script, bool singleTransaction = false, bool failuresRollBackAlone = false);
    // `singleTransaction`: pg_restore runs the archive as one transaction (--single-transaction),
    // which stops at the first error.
    static ToolErrorTally pgRestore(bool singleTransaction = false);
    // pg_dump goes past no error: its tally counts none and only reads its lines (the objects it
    // names come in its session's encoding).
    static ToolErrorTally pgDump();

    // The client encoding the session starts in, by PostgreSQL's name, when it is known
    // (SessionEncoding::starting): the lines read in it until a server message tells another.
    void startIn(QByteArrayView encodingName);
    // Takes one line of the program's messages (its standard error) as the program wrote it,
    // line end removed.
    void take(QByteArrayView line);
    // psql: the database its command connects to. A \connect of the script to another one
    // moves what follows there: psql tells it on its standard output, unless QUIET is on (-q,
    // \set QUIET), with "You are now connected to database "<name>" as user "<user>"…"
    // (otherDatabases).
    void restoresInto(QString database);
    // Takes one line of the program's standard output, as takeOutput's program wrote it.
    void takeOutput(QByteArrayView line);
    // psql: the databases other than restoresInto's that the script connected to, in order, each
    // once, as psql named them.
    const QStringList &otherDatabases() const { return m_otherDatabases; }
    // The text of such a line, or of one of its standard output: UTF-8, or when it is not valid
    // UTF-8, the client encoding of the last server message read whose severity tells it, else
    // the one the session started in (the server's messages and the data psql prints come in the
    // session's encoding, which need not be UTF-8), as far as it reads in it.
    QString text(QByteArrayView line) const;

    // The errors the program ran past, for its exit status: 0 when it reported none, and when
    // the status says it stopped at one or failed on its own (then the status tells the story).
    int ignoredErrors(int exitStatus) const;
    // psql, for the same status: the messages of the server that read neither as errors nor as
    // anything else (a server language no catalog spells, under a script that sets both ECHO and
    // VERBOSITY otherwise), beside those errors.
    int unreadMessages(int exitStatus) const;
    // Whether the run's work was rolled back, for the same status: psql ran the script as one
    // transaction past a statement the server failed, which aborted that transaction, so the
    // COMMIT psql ends it with rolled it all back (psql's own errors abort nothing, nor do the
    // statements that failuresRollBackAlone rolls back alone); or the
    // program, running as one transaction, stopped at an error, so the transaction never
    // committed (psql with ON_ERROR_STOP at a failed statement or its own error, status 3, or at
    // a failed -c command, status 1; pg_restore once connected, status 1). Not where the script
    // ended the transaction itself, which the warning of the COMMIT or ROLLBACK that psql ends it
    // with tells: what came before was committed, and the script ran on outside it.
    bool rolledBack(int exitStatus) const;
    // Whether the server failed a statement of the run, as its own message tells: not a
    // statement that psql echoes as failed with no message of the server (one psql was
    // interrupted in, which the server ran to its end, or a lost connection). pg_restore: it
    // reported an error once connected.
    bool serverFailedAStatement() const;
    // Whether the program stopped at an error partway through its work, for the same status, and
    // what became of the work before it. psql: ON_ERROR_STOP ends the run with status 3 (1 at a
    // failed -c command); a lost connection, or a \connect the server refused, with 2. Statuses
    // 1 and 2 are also psql's failures before any work (a script it cannot read, a server it
    // cannot reach), which no line about its script and no server message tells. pg_restore
    // with --exit-on-error: status 1 at an error once connected. Outside one transaction what
    // ran before was committed; as one transaction it was rolled back (rolledBack), unless the
    // script had ended that transaction itself; a connection lost inside it leaves that unknown.
    ExternalToolFailure::Stop stop(int exitStatus) const;
    // What the program, at status 0, left undone of the work its command asks for, as its lines
    // tell; nothing when it did it. pg_restore --verbose says it connects to the database to
    // restore into before any of its work, and not when it lists an archive or writes a script
    // instead (Ending::NothingRestored); once connected it names each item it restores
    // ("creating TABLE …", "processing data for table …", "executing BLOB …"), and names none
    // when its selection (-n, -t, -L, --section…) matched no item or the archive holds none
    // (Ending::NoItemRestored). psql and pg_dump: nothing (the options that give them another
    // job are refused, CustomFlags; a backup's file is checked by its store).
    std::optional<ExternalToolFailure::Ending> workLeftUndone() const;

private:
    enum class Program { Psql, PgRestore, PgDump };
    // psql: a message of the server, until the line after it tells whether it was a failed
    // statement's.
    struct ServerMessage {
        QByteArray place; // "psql:<file>:<line>: ", or none
        QByteArray word;  // its severity, as written
        bool spelt;       // the catalogs spell the word
        // Without the statement after it; for a word no catalog spells, by the SQLSTATE its text
        // begins with, which is one where it stands alone (VERBOSITY sqlstate) or where the line
        // that ends a message under VERBOSITY verbose, "LOCATION:  …", followed (else the text
        // only begins like one).
        enum class Reading { Error, NoError, Unread } reading;
        bool codeAlone = false;
        bool located = false;
        // Its SQLSTATE is 25P01: no transaction was in progress.
        bool noTransaction = false;
    };
    struct Outcome {
        int failedStatements = 0;
        int unread = 0;
        bool transactionEndedEarly = false; // as one transaction: the script ended it itself
    };

    ToolErrorTally(Program program, QString script, bool singleTransaction, bool failuresRollBackAlone = false);

    // psql: the first line of a message about a file it reads, or about none (`place` empty).
    void takePsqlMessage(QByteArrayView place, QByteArrayView message);
    // psql: a line without its prefix: a message about no file, or a later line of a message.
    void takeUnplacedLine(QByteArrayView line);
    // psql: settles the message waiting for its statement: none came.
    void settlePending();
    // psql: the statements the server failed, and the messages read neither way.
    Outcome outcome() const;
    // Takes the session's client encoding from a server message whose severity spells it;
    // whether `message` begins with a severity the catalogs spell.
    bool learnEncoding(QByteArrayView message);
    // psql: whether `line` is the piece of the script's name before its line break `piece`.
    bool isScriptPiece(QByteArrayView line, qsizetype piece) const;
    // psql: where the message begins in a line about a file it reads, the last piece of a
    // script's name that holds line breaks included.
    std::optional<qsizetype> messageStart(QByteArrayView line) const;

    Program m_program;
    QByteArray m_script; // as psql writes it
    bool m_singleTransaction;
    bool m_failuresRollBackAlone;         // psql: ON_ERROR_ROLLBACK on
    int m_count = 0;                      // pg_restore: its summary; psql: its own errors
    int m_failedStatements = 0;           // psql: the statements the server failed, as read so far
    int m_failedWithoutServerMessage = 0; // psql: of those, echoed with no message of the server
    std::optional<ServerMessage> m_pending;
    // psql: the words of failed statements' messages that no catalog spells; and how many
    // messages began with each word no catalog spells and read as an error by their code, or
    // were read by nothing else (errors, or not, or unread, once all is known).
    QSet<QByteArray> m_errorWords;
    QHash<QByteArray, int> m_codedErrorsByWord;
    QHash<QByteArray, int> m_unreadByWord;
    // psql as one transaction: its COMMIT at the end found none in progress (the script ended it).
    bool m_transactionEndedEarly = false;
    bool m_connected = false;   // pg_restore: it connected to the server
    bool m_namedAnItem = false; // pg_restore: it said anything of its work once connected
    QString m_database;         // psql: restoresInto's
    QStringList m_otherDatabases;
    bool m_failedOnServer = false; // pg_restore: it reported an error once connected
    int m_encoding = -1;           // in ClientEncoding::all(); -1 until known
    // psql, a script named with line breaks: "psql:" and the name, split at them; and how many
    // of the pieces but the last the lines just read held.
    QList<QByteArray> m_scriptPieces;
    qsizetype m_scriptPiecesRead = 0;
};

} // namespace pelidor
