#pragma once

#include "core/persistence/ExternalTool.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// The words a user adds to a backup's or a restore's command ("Custom flags"), read as the
// program reads them (ProgramOptions), before it runs. A backup reads the sheet's database and
// writes the sheet's file; a restore reads the sheet's file into the sheet's database. The
// programs keep the last of an option given twice and run every -f they are given, so a word
// that would choose another target, input, output or job than the sheet's is refused, naming
// it:
// - the connection: the database (-d, and an operand, which the programs take as the database,
//   its user or the archive; a connection string or a service is a database's name), the host,
//   the port, the user;
// - another input or output: psql's -f (another script), pg_restore's -f (a script written
//   instead of a restore), pg_dump's -f (another file);
// - another job: listing (psql's and pg_restore's -l), the version, the help, pg_restore's -C
//   (restores into the database the archive names), and "--", after which the sheet's own words
//   would be operands;
// - psql: a -c that runs a meta-command ("\c other", "\set AUTOCOMMIT off": -c takes SQL here)
//   and AUTOCOMMIT set with -v (a script never committed is rolled back when psql exits, silently);
// - psql: its output (-o) or log (-L) written into the script it restores, which would empty the
//   script before psql reads it, or feed psql its own log; SQL given with -c that leaves a
//   transaction block open for the script outside one transaction (the server rolls it back
//   when psql exits: the script's work gone, its run "complete");
// - an option requiring a value at the end of the words, which would take the sheet's next word;
// - psql: an option it does not know right after a word "-?" (the value of an option): psql
//   takes the one for the other and prints its help.
// A long option is refused by any prefix that may name one of those, in this release or another,
// even where it is ambiguous (the program refuses those itself). Everything else is the user's:
// what to back up or restore (-n, -t, -L, --section…), how (-F, -j, -1, --role, -Z…), how psql
// prints and logs (-o, -L, -q…), SQL run with -c; a word the program does not know it refuses
// itself before it connects.
namespace CustomFlags {

// The sheet's own run, which the custom words must leave as it is.
struct SheetRun {
    // The file the program reads (a restore's script or archive) or writes (a backup's).
    QString file;
    // The sheet runs the restore as one transaction (the custom words may ask for it too).
    bool oneTransaction = false;
};

// Why `words` (the custom flags split as a shell would) are refused for `tool`'s run of
// `sheet`: "Custom flag "-d" is refused: -d chooses the database in place of the sheet's."
// Nothing when they are taken. Looks at the file system (whether a path the words give names
// the sheet's file, through a link as well): not on the GUI thread.
std::optional<QString> refusal(ExternalTool tool, const QStringList &words, const SheetRun &sheet = {});

} // namespace CustomFlags

} // namespace pelidor
