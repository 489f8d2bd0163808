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
// - an option requiring a value at the end of the words, which would take the sheet's next word.
// A long option is refused by any prefix that may name one of those, in this release or another,
// even where it is ambiguous (the program refuses those itself). Everything else is the user's:
// what to back up or restore (-n, -t, -L, --section…), how (-F, -j, -1, --role, -Z…), how psql
// prints and logs (-o, -L, -q…), SQL run with -c; a word the program does not know it refuses
// itself before it connects.
namespace CustomFlags {

// Why `words` (the custom flags split as a shell would) are refused for `tool`'s run:
// "Custom flag "-d" is refused: -d chooses the database in place of the sheet's." Nothing when
// they are taken.
std::optional<QString> refusal(ExternalTool tool, const QStringList &words);

} // namespace CustomFlags

} // namespace pelidor
