#pragma once

#include <QString>
#include <QStringView>

namespace pelidor {

// Counts the errors that a restore program reports in its output and runs past. psql without
// ON_ERROR_STOP runs a script to its end and exits 0 whatever its statements met; run with
// --echo-errors it follows each statement the server failed with "psql:<file>:<line>:
// STATEMENT:  …", and prints its own failures as "psql:<file>:<line>: error: …", where the file
// is the script or one that it includes. pg_restore without --exit-on-error goes on after failed
// items, exits 1 and ends with "pg_restore: warning: errors ignored on restore: <n>". Those are
// the programs' own words, read as written untranslated and uncoloured (RestoreCommandBuilder);
// the server's words follow its lc_messages, and its severity ("ERROR:", "FEHLER:") counts only in
// English. Only the program's own message lines count: a line that merely holds "ERROR:" (a value
// the script selects, a statement pg_restore echoes, a notice's text) does not. The name of an
// included file is read up to the first ":<line>: " in the line; only the script's own name may
// hold that and still read right.
class ToolErrorTally
{
public:
    // psql running `script`, named as on its command line (psql names it so in its messages).
    // The lines about the files it includes count as well.
    static ToolErrorTally psql(QString script);
    static ToolErrorTally pgRestore();

    // Takes one line of the program's output, line end removed.
    void take(QStringView line);

    // The errors the program ran past, for its exit status: 0 when it reported none, and when
    // the status says it stopped at one or failed on its own (then the status tells the story).
    int ignoredErrors(int exitStatus) const;

private:
    enum class Program { Psql, PgRestore };

    ToolErrorTally(Program program, QString script);

    Program m_program;
    QString m_script;
    int m_count = 0;            // pg_restore: its summary; psql: its own errors
    int m_failedStatements = 0; // psql: the statements it echoed as failed
    int m_serverErrors = 0;     // psql: the server's errors in English words
};

} // namespace pelidor
