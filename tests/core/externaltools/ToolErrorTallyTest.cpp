/*
 * Feeds ToolErrorTally the output of psql and pg_restore and checks what it concludes from the
 * lines and the exit status. Table rows hold a run's lines in the order printed; each goes through
 * take() as bytes, and the outcomes are asked for after the last one, because a later line can
 * change how an earlier one reads. Those outcomes are the errors gone past, the messages left
 * unread, whether one transaction was rolled back, what a stop left, and whether the server failed
 * a statement. Only text() is asked between lines, since it decodes by what has been taken so far.
 */
#include "core/externaltools/ToolErrorTally.h"

#include "core/externaltools/ClientEncoding.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace pelidor;

TEST(ToolErrorTallyTest, CountsTheErrorsAProgramWentPast)
{
    // The name holds a colon followed by a space, the same mark that ends the prefix of a message.
    // In "shop: March.sql:32: FEHLER:  ..." a prefix cut at the first such mark would end inside
    // the name and never reach the line number.
    const QString script = QStringLiteral("/home/ann/dumps/shop: March.sql");
    // Stops before the line number, so each row supplies the rest and can supply it wrongly: "x:
    // ERROR:", "7:ERROR:" and "8: ERROR: one space" each break one part of the form, and none of
    // them counts.
    const QString at = QStringLiteral("psql:") + script + QStringLiteral(":");
    const struct {
        const char *name;
        ToolErrorTally tally;
        QStringList lines;
        // With status 0 psql went on to the end, so its errors were gone past. With 3 it stopped
        // at an error and with 2 it had no connection; both rows expect 0 although an ERROR or
        // FATAL is printed. pg_restore ends with 1 both after ignoring errors and after stopping
        // at one, so there only the summary line tells the two apart.
        int exitStatus;
        // For pg_restore this is the number in the summary, 14 in one row whose output shows a
        // single error line. The summary has to be the whole line: quoted inside an echoed
        // statement, or followed by "(more)", it gives 0.
        int expected;
    } cases[] = {
        {"psql's errors of the script: the statements it echoes as failed, and its own",
         ToolErrorTally::psql(script),
         {"SET", at + "32: FEHLER:  Relation »keyed« existiert bereits",
          at + "32: STATEMENT:  CREATE TABLE public.keyed (", "    id integer NOT NULL", ");", "ALTER TABLE",
          at + "55: ERROR:  duplicate key value violates unique constraint \"keyed_pkey\"",
          "DETAIL:  Key (id)=(1) already exists.", "CONTEXT:  COPY keyed, line 1",
          at + "55: STATEMENT:  COPY public.keyed (id) FROM stdin;", "COPY 1", at + "80: error: invalid command \\N"},
         0,
         3},
        {"the severities, where nothing was echoed",
         ToolErrorTally::psql(script),
         {at + "3: ERROR:  relation \"keyed\" already exists", at + "4: FATAL:  terminating connection",
          at + "5: FEHLER:  Relation »keyed« existiert bereits", at + "6: error: invalid command \\x"},
         0,
         4},
        {"notices and warnings, whatever their code, and lines that only hold the words",
         ToolErrorTally::psql(script),
         {at + "12: NOTICE:  table \"gone\" does not exist, skipping", at + "13: WARNING:  no privileges were granted",
          at + "14: HINWEIS:  42P07: Relation »keyed« existiert bereits, wird übersprungen",
          at + "15: WARNUNG:  25P01: keine Transaktion offen", at + "16: warning: extra argument \"x\" ignored",
          " psql:" + script + ":1: ERROR:  a value the script selected", at + "x: ERROR:  no line number",
          at + "7:ERROR:  no space", at + "8: ERROR: one space", "psql:: ERROR:  no file",
          "psql:/d/part2.sql:3: NOTICE:  a:5: ERROR:  its text"},
         0,
         0},
        {"the errors in files the script includes, each once",
         ToolErrorTally::psql(script),
         {"psql:/d/part2.sql:1: ERROR:  duplicate key value violates unique constraint \"keyed_pkey\"",
          "DETAIL:  Key (id)=(1) already exists.", "psql:/d/part2.sql:1: STATEMENT:  INSERT INTO keyed VALUES (1);",
          "psql:part 3: 10:30.sql:2: FEHLER:  Relation »keyed« existiert bereits",
          "psql:part 3: 10:30.sql:2: STATEMENT:  CREATE TABLE keyed (id int);",
          "psql:/d/part2.sql:4: WARNING:  no privileges were granted", "psql:/d/part2.sql:5: STATEMENT:  another",
          "psql:/d/part2.sql:9: error: invalid command \\nonesuch"},
         0,
         4},
        {"a script whose name reads like a message",
         ToolErrorTally::psql("/d/x.sql:7: ERROR:  y.sql"),
         {"psql:/d/x.sql:7: ERROR:  y.sql:3: NOTICE:  table \"gone\" does not exist, skipping",
          "psql:/d/x.sql:7: ERROR:  y.sql:4: ERROR:  relation \"keyed\" already exists",
          "psql:/d/x.sql:7: ERROR:  y.sql:4: STATEMENT:  CREATE TABLE keyed (id int);"},
         0,
         1},
        {"a script whose folder holds line breaks, which psql writes as they stand, and a file it includes",
         ToolErrorTally::psql("/d/shop\nMarch\r\n/all.sql"),
         {"psql:/d/shop",
          "March",
          "/all.sql:4: ERROR:  duplicate key value violates unique constraint \"keyed_pkey\"",
          "DETAIL:  Key (id)=(1) already exists.",
          "psql:/d/shop",
          "March",
          "/all.sql:4: STATEMENT:  INSERT INTO keyed VALUES (1);",
          "psql:/d/shop",
          "psql:/d/shop",
          "March",
          "/all.sql:9: ERROR:  relation \"gone\" does not exist",
          "/all.sql:10: ERROR:  a line that follows no name",
          "psql:/d/shop",
          "/all.sql:11: ERROR:  a name with a piece missing",
          "psql:/d/shop",
          "March",
          "psql:/d/shop",
          "March",
          "/all.sql:12: error: invalid command \\x",
          "psql:/d/shop",
          "March",
          "/part2.sql:2: ERROR:  included",
          "psql:/d/shop",
          "March",
          "INSERT 0 1"},
         0,
         4},
        {"messages about no file, each once: of the custom flags' -c commands, and of the COMMIT that ends one "
         "transaction; the lines of the message before them are none",
         ToolErrorTally::psql(script),
         {"ERROR:  without psql's prefix",
          "STATEMENT:  without psql's prefix",
          "ERROR:  42703: column \"nosuch\" does not exist",
          "LINE 1: select nosuch",
          "               ^",
          "LOCATION:  errorMissingColumn, parse_relation.c:3665",
          "STATEMENT:  select nosuch",
          at + "3: NOTICE:  00000: a notice",
          "LOCATION:  exec_stmt_raise, pl_exec.c:3907",
          "FEHLER:  23503: Einfügen oder Aktualisieren in Tabelle »c« verletzt Fremdschlüssel-Constraint",
          "DETAIL:  12345: a detail's text",
          "Reason:  a later line of a message",
          "HINT:  a hint",
          "CONTEXT:  PL/pgSQL function f() line 3 at RAISE",
          "SCHEMA NAME:  public",
          "CONSTRAINT NAME:  c_fkey",
          "LOCATION:  ri_ReportViolation, ri_triggers.c:2596",
          "WARNING:  25P01: there is no transaction in progress",
          "LOCATION:  EndTransactionBlock, xact.c:3987",
          "NOTICE:  a notice of a -c command"},
         0,
         3},
        {"psql stopped by ON_ERROR_STOP", ToolErrorTally::psql(script), {at + "3: ERROR:  syntax error"}, 3, 0},
        {"psql that could not connect",
         ToolErrorTally::psql(script),
         {"psql: error: connection to server failed: FATAL:  database \"x\" does not exist"},
         2,
         0},
        {"pg_restore's summary, not its error lines",
         ToolErrorTally::pgRestore(),
         {"pg_restore: creating TABLE \"public.keyed\"",
          "pg_restore: error: could not execute query: ERROR:  relation \"keyed\" already exists",
          "pg_restore: warning: errors ignored on restore: 14"},
         1,
         14},
        {"pg_restore before release 12", ToolErrorTally::pgRestore(), {"WARNING: errors ignored on restore: 3"}, 1, 3},
        {"pg_restore stopped by --exit-on-error",
         ToolErrorTally::pgRestore(),
         {"pg_restore: error: could not execute query: ERROR:  relation \"keyed\" already exists"},
         1,
         0},
        {"a statement pg_restore echoes",
         ToolErrorTally::pgRestore(),
         {"Command was: SELECT 'pg_restore: warning: errors ignored on restore: 9';",
          "pg_restore: warning: errors ignored on restore: 9 (more)"},
         1,
         0},
    };
    // Copied rather than bound by reference, because the rows are const and take() changes the
    // tally it is called on.
    for (auto c : cases) {
        // The order has to be kept: a DETAIL, LOCATION or STATEMENT line belongs to the message
        // before it.
        for (const QString &line : c.lines)
            c.tally.take(line.toUtf8());
        // EXPECT_EQ does not end the test, so the loop goes on after a mismatch and the row's name
        // is what tells the failures apart.
        EXPECT_EQ(c.tally.ignoredErrors(c.exitStatus), c.expected) << c.name;
    }
}

// Each statement the server failed counts once, by the server's message that psql prints
// whatever the script sets (ECHO, VERBOSITY) and in whatever language the server speaks, or by
// the statement psql echoes after it; a notice or a warning never counts, in any language.
TEST(ToolErrorTallyTest, CountsEachFailedStatementWhateverTheScriptSetsAndTheServerSpeaks)
{
    const QString at = QStringLiteral("psql:/d/restore.sql:");
    // The statement stands first and bare, as ECHO all prints it before running it, and no
    // STATEMENT follows the error. The FEHLER line alone has to carry the count; the DETAIL adds
    // nothing.
    const QStringList duplicateKey = {"INSERT INTO k VALUES (1);",
                                      at + "2: FEHLER:  doppelter Schlüsselwert verletzt Unique-Constraint »k_pkey«",
                                      "DETAIL:  Schlüssel »(id)=(1)« existiert bereits."};
    // Brings the ECHO all row to 2. The INSERT echoed before it holds "FEHLER:  only a value" in
    // its text, but without the prefix of a message it must not make a third.
    const QStringList division = {"SELECT 1/0;", at + "4: FEHLER:  Division durch Null"};
    const struct {
        const char *name;
        // A severity has to match as a whole word, in its own case, with two spaces after the
        // colon. "FEHLER:  x" would count, while "FEHLERHAFT:  x", "fehler:  x" and "FEHLER: one
        // space" in the last row do not.
        QStringList lines;
        // The row of error severities gives 27 words at 27 line numbers, so one spelling the tally
        // failed to recognise would show as 26.
        int expected;
    } cases[] = {
        {"ECHO all or queries: every statement echoed before it runs, none after its error",
         QStringList{"\\set ECHO all", "CREATE TABLE k (id int PRIMARY KEY);", "CREATE TABLE"} + duplicateKey
             + QStringList{"DROP TABLE IF EXISTS gone;",
                           at + "3: HINWEIS:  Tabelle »gone« existiert nicht, wird übersprungen", "DROP TABLE",
                           "INSERT INTO k VALUES ('FEHLER:  only a value');", "INSERT 0 1"}
             + division,
         2},
        {"ECHO errors: the error and the statement echoed after it, once",
         {at + "2: FEHLER:  doppelter Schlüsselwert verletzt Unique-Constraint »k_pkey«",
          at + "2: STATEMENT:  INSERT INTO k VALUES (1);", at + "4: FEHLER:  Division durch Null",
          at + "4: STATEMENT:  SELECT 1/0;"},
         2},
        {"ECHO none, VERBOSITY verbose: the SQLSTATE after the severity",
         {at + "2: FEHLER:  23505: doppelter Schlüsselwert verletzt Unique-Constraint »k_pkey«",
          "LOCATION:  _bt_check_unique, nbtinsert.c:664",
          at + "3: HINWEIS:  00000: Tabelle »gone« existiert nicht, wird übersprungen",
          at + "4: ERROR:  22012: division by zero"},
         2},
        {"VERBOSITY sqlstate: the severity and the code alone",
         {at + "2: FEHLER:  23505", at + "3: HINWEIS:  00000", at + "4: ERROR:  22012"},
         2},
        {"a file the script includes, and a FATAL that ends the session",
         {"psql:/d/part 2.sql:1: FEHLER:  Relation »nonesuch« existiert nicht",
          "psql:/d/part 2.sql:1: STATEMENT:  INSERT INTO nonesuch VALUES (1);",
          "psql:/d/part 2.sql:5: FATAL:  Verbindung wird abgebrochen aufgrund von Anweisung des Administrators"},
         2},
        {"each error severity of every language the server speaks",
         {at + "1: ERREUR:  la relation « k » existe déjà",
          at + "2: ERRORE:  la relazione \"k\" esiste già",
          at + "3: შეცდომა:  ურთიერთობა \"k\" უკვე არსებობს",
          at + "4: 오류:  \"k\" 이름의 릴레이션(relation)이 이미 있습니다",
          at + "5: BŁĄD:  relacja \"k\" już istnieje",
          at + "6: ERRO:  relação \"k\" já existe",
          at + "7: ОШИБКА:  отношение \"k\" уже существует",
          at + "8: FEL:  relationen \"k\" finns redan",
          at + "9: ПОМИЛКА:  відношення \"k\" вже існує",
          at + "10: 错误:  关系 \"k\" 已经存在",
          at + "11: FATALE:  x",
          at + "12: ВАЖНО:  x",
          at + "13: ФАТАЛЬНО:  x",
          at + "14: FATALT:  x",
          at + "15: KATASTROFALNY:  x",
          at + "16: ფატალური:  x",
          at + "17: 치명적오류:  x",
          at + "18: 致命错误:  x",
          at + "19: PANIK:  x",
          at + "20: PANICO:  x",
          at + "21: PÂNICO:  x",
          at + "22: ПАНИКА:  x",
          at + "23: ПАНІКА:  x",
          at + "24: PANIKA:  x",
          at + "25: პანიკა:  x",
          at + "26: 손상:  x",
          at + "27: 比致命错误还过分的错误:  x"},
         27},
        {"the notices, warnings and other severities of every language",
         {at + "1: NOTICE:  x",      at + "2: WARNING:  x",  at + "3: HINWEIS:  x",       at + "4: WARNUNG:  x",
          at + "5: ATTENTION:  x",   at + "6: NOTIFICA:  x", at + "7: ATTENZIONE:  x",    at + "8: გაფრთხილება:  x",
          at + "9: 알림:  x",        at + "10: 경고:  x",    at + "11: UWAGA:  x",        at + "12: OSTRZEŻENIE:  x",
          at + "13: NOTA:  x",       at + "14: AVISO:  x",   at + "15: ЗАМЕЧАНИЕ:  x",    at + "16: ПРЕДУПРЕЖДЕНИЕ:  x",
          at + "17: NOTIS:  x",      at + "18: VARNING:  x", at + "19: ПОВІДОМЛЕННЯ:  x", at + "20: ПОПЕРЕДЖЕННЯ:  x",
          at + "21: 注意:  x",       at + "22: 警告:  x",    at + "23: PERINGATAN:  x",   at + "24: INFO:  x",
          at + "25: LOG:  x",        at + "26: DEBUG:  x",   at + "27: INFORMACJA:  x",   at + "28: ИНФОРМАЦИЯ:  x",
          at + "29: FEHLERHAFT:  x", at + "30: fehler:  x",  at + "31: FEHLER: one space"},
         0},
    };
    for (const auto &c : cases) {
        // A new tally for each row keeps its counts, and whatever it learned about severity words,
        // from reaching the next row.
        ToolErrorTally tally = ToolErrorTally::psql("/d/restore.sql");
        for (const QString &line : c.lines)
            tally.take(line.toUtf8());
        EXPECT_EQ(tally.ignoredErrors(0), c.expected) << c.name;
    }
}

// A server whose catalog the database's encoding cannot hold writes its severities in words no
// catalog spells: transliterated ("OSHIBKA"), or its letters replaced ("??"). A failed statement
// then reads by what psql writes in its own terms: the statement echoed after the message, the
// SQLSTATE after the severity, or the word of another failed statement's message. A message that
// none of them reads is unread: the outcome is not known, never complete.
TEST(ToolErrorTallyTest, ReadsFailedStatementsWhateverWordsTheServerUses)
{
    const QString at = QStringLiteral("psql:/d/restore.sql:");
    const struct {
        const char *name;
        // A word that is not known can be settled by another line, even a later one. Where ECHO
        // changes midway, the STATEMENT after message 2 marks OSHIBKA as the word for an error.
        // Message 1 before it and message 4 after it then count as well, and ZAMECHANIE, being a
        // different word, is read as no error: 3 errors, 0 unread.
        QStringList lines;
        int exitStatus;
        // The first two characters of a SQLSTATE are its class, and 00, 01 and 02 are not errors.
        // In the verbose row 23505 and 22012 count, while 00000, 01007 and 02000 do not, which
        // gives 2. The word of a failed statement outweighs the class: once OSHIBKA is known as
        // the error's word, "ZAMECHANIE:  42P07" is a notice, and that row stays at 1.
        int errors;
        // Five characters and a colon do not make a SQLSTATE by themselves. "01234: went wrong"
        // has the shape of a warning's code, but no LOCATION line follows it as it would under
        // VERBOSITY verbose, so it stays unread along with STEP1 and DONE2, 3 in all. Under
        // VERBOSITY sqlstate the code stands alone after the severity, and that is enough.
        int unread;
    } cases[] = {
        {"ECHO errors: the statement psql echoes after each message",
         {at + "2: OSHIBKA:  otnoshenie \"t\" uzhe sushhestvuet", at + "2: STATEMENT:  CREATE TABLE t ();",
          at + "3: ??:  42P01", at + "3: STATEMENT:  INSERT INTO nonesuch VALUES (1);"},
         0,
         2,
         0},
        {"ECHO all, VERBOSITY verbose: an error's class, and those of notices and warnings, each followed by "
         "where the server raised it",
         {at + "2: OSHIBKA:  23505: povtoryayushheesya znachenie klyucha",
          "LOCATION:  _bt_check_unique, nbtinsert.c:664", at + "3: ZAMECHANIE:  00000: tablicza ne sushhestvuet",
          "LOCATION:  DropErrorMsgNonExistent, tablecmds.c:1310",
          at + "4: PREDUPREZHDENIE:  01007: prava ne byli naznacheny",
          "LOCATION:  restrict_and_check_grant, aclchk.c:245", at + "5: ??:  02000: x", "LOCATION:  f, x.c:1",
          at + "6: ??:  22012: x", "DETAIL:  y", "LOCATION:  f, x.c:2"},
         0,
         2,
         0},
        {"VERBOSITY terse or default: a text that begins like a SQLSTATE is none",
         {at + "3: ZAMECHANIE:  STEP1: go", at + "4: OSHIBKA:  01234: went wrong", at + "5: ZAMECHANIE:  DONE2: x",
          "DETAIL:  y"},
         0,
         0,
         3},
        {"a notice of an error's class, where a failed statement told the error's word",
         {at + "2: OSHIBKA:  42P01: otnoshenie \"nonesuch\" ne sushhestvuet", "LOCATION:  parserOpenTable, x.c:1",
          at + "2: STATEMENT:  INSERT INTO nonesuch VALUES (1);",
          at + "3: ZAMECHANIE:  42P07: otnoshenie \"k\" uzhe sushhestvuet, propuskaetsya",
          "LOCATION:  transformCreateStmt, parse_utilcmd.c:209", at + "4: ZAMECHANIE:  tablicza ne sushhestvuet"},
         0,
         1,
         0},
        {"VERBOSITY sqlstate", {at + "2: ??:  23505", at + "3: ??:  00000"}, 0, 1, 0},
        {"ECHO set otherwise midway: the word of a failed statement's message, before or after",
         {at + "1: OSHIBKA:  a", at + "2: OSHIBKA:  b", at + "2: STATEMENT:  INSERT INTO t VALUES (1);",
          at + "3: ZAMECHANIE:  c", at + "4: OSHIBKA:  d"},
         0,
         3,
         0},
        {"ECHO none, VERBOSITY terse: nothing reads them",
         {at + "2: OSHIBKA:  povtoryayushheesya znachenie", at + "3: ZAMECHANIE:  HELLO world",
          at + "4: ZAMECHANIE:  a 42P07: b"},
         0,
         0,
         3},
        {"psql's own failure, without a SQLSTATE", {at + "8: error: /d/missing.sql: No such file or directory"}, 0, 1, 0},
        {"a lost connection, which psql ends with status 2",
         {at + "11: VAZHNO:  zakry`tie podklyucheniya", at + "11: server closed the connection unexpectedly",
          at + "11: error: connection to server was lost"},
         2,
         0,
         0},
        {"ON_ERROR_STOP", {at + "2: ??:  otnoshenie"}, 3, 0, 0},
    };
    for (const auto &c : cases) {
        ToolErrorTally tally = ToolErrorTally::psql("/d/restore.sql");
        for (const QString &line : c.lines)
            tally.take(line.toUtf8());
        EXPECT_EQ(tally.ignoredErrors(c.exitStatus), c.errors) << c.name;
        EXPECT_EQ(tally.unreadMessages(c.exitStatus), c.unread) << c.name;
    }
}

// psql runs the script as one transaction and goes past a statement the server failed: the
// transaction is aborted, and the COMMIT at the end rolls everything back. Its own errors
// abort nothing. Stopped at an error, psql rolls the transaction back itself, and so does the
// server for pg_restore run as one transaction; neither began one when it could not connect or
// start. A stop outside one transaction keeps what ran before it; a connection lost inside one
// leaves that unknown.
TEST(ToolErrorTallyTest, SaysWhenOneTransactionWasRolledBackAndWhatAStopLeft)
{
    using Stop = ExternalToolFailure::Stop;
    const QString failed = QStringLiteral("psql:/d/restore.sql:2: FEHLER:  Division durch Null");
    // Lower-case "error:" with one space is psql's own form, not the server's. With one
    // transaction and status 0, this line alone leaves the work committed, while the failed
    // statement above leaves it rolled back.
    const QString ownError = QStringLiteral("psql:/d/restore.sql:3: error: invalid command \\nonesuch");
    const struct {
        const char *name;
        // The flags tell how the program was run. The second argument of psql() and the only one
        // of pgRestore() mean one transaction; the third of psql() means that a failed statement
        // is rolled back alone. With that third flag the same failed line no longer costs the
        // transaction at status 0, but a stop with status 3 still rolls back the whole.
        ToolErrorTally tally;
        // "connecting to database for restore" does not show that a transaction began, since it
        // comes before the attempt. After it, one row goes on to a failed query and expects
        // RolledBack, another to a refused connection and expects None.
        QStringList lines;
        // Status 1 from psql has two readings here, and the lines decide. After the server's
        // "ERROR:  division by zero" a -c command failed inside the transaction, so it was rolled
        // back; after "psql: error: ... No such file or directory" none had begun, so there is
        // nothing to roll back.
        int exitStatus;
        // Independent of the stop: a run that reached its end with status 0 can have lost
        // everything at its COMMIT, which is true here with Stop::None. The 25P01 warning at that
        // COMMIT says the opposite, that no transaction was open any more, so the earlier failure
        // rolled back nothing at the end.
        bool rolledBack;
        // NotKnown goes with rolledBack false, which then means only that a rollback is not
        // established. Outside one transaction the prefix decides for status 2:
        // "psql:/d/restore.sql:2: error:" comes from a line of the script, so earlier statements
        // ran and WorkKept follows, while a bare "psql: error:" means no session ever opened,
        // hence None.
        Stop stop;
    } cases[] = {
        {"one transaction past a failed statement",
         ToolErrorTally::psql("/d/restore.sql", true),
         {failed},
         0,
         true,
         Stop::None},
        {"one transaction past a failed statement that psql rolled back alone (ON_ERROR_ROLLBACK)",
         ToolErrorTally::psql("/d/restore.sql", true, true),
         {failed},
         0,
         false,
         Stop::None},
        {"one transaction stopped by ON_ERROR_STOP, its failed statement rolled back alone",
         ToolErrorTally::psql("/d/restore.sql", true, true),
         {failed},
         3,
         true,
         Stop::RolledBack},
        {"one transaction past psql's own error only",
         ToolErrorTally::psql("/d/restore.sql", true),
         {ownError},
         0,
         false,
         Stop::None},
        {"one transaction past a COMMIT that failed at the end",
         ToolErrorTally::psql("/d/restore.sql", true),
         {"ERROR:  23503: insert or update on table \"c\" violates foreign key constraint \"c_fkey\"",
          "DETAIL:  Key (a)=(5) is not present in table \"p\".", "LOCATION:  ri_ReportViolation, ri_triggers.c:2596"},
         0,
         true,
         Stop::None},
        {"one transaction that the script ended itself, as the COMMIT at the end finds",
         ToolErrorTally::psql("/d/restore.sql", true),
         {failed, "psql:/d/restore.sql:3: STATEMENT:  SELECT 1/0;",
          "WARNING:  25P01: there is no transaction in progress", "LOCATION:  EndTransactionBlock, xact.c:3987"},
         0,
         false,
         Stop::None},
        {"one transaction stopped by ON_ERROR_STOP",
         ToolErrorTally::psql("/d/restore.sql", true),
         {failed},
         3,
         true,
         Stop::RolledBack},
        {"one transaction stopped at psql's own error",
         ToolErrorTally::psql("/d/restore.sql", true),
         {ownError},
         3,
         true,
         Stop::RolledBack},
        {"one transaction stopped at a failed -c command",
         ToolErrorTally::psql("/d/restore.sql", true),
         {"ERROR:  division by zero", "STATEMENT:  SELECT 1/0"},
         1,
         true,
         Stop::RolledBack},
        {"one transaction that psql could not start",
         ToolErrorTally::psql("/d/restore.sql", true),
         {"psql: error: /d/restore.sql: No such file or directory"},
         1,
         false,
         Stop::None},
        {"one transaction that lost its connection",
         ToolErrorTally::psql("/d/restore.sql", true),
         {failed, "psql:/d/restore.sql:3: error: connection to server was lost"},
         2,
         false,
         Stop::NotKnown},
        {"statement by statement", ToolErrorTally::psql("/d/restore.sql"), {failed, ownError}, 0, false, Stop::None},
        {"statement by statement, stopped", ToolErrorTally::psql("/d/restore.sql"), {failed}, 3, false, Stop::WorkKept},
        {"pg_restore",
         ToolErrorTally::pgRestore(),
         {"pg_restore: warning: errors ignored on restore: 2"},
         1,
         false,
         Stop::None},
        {"pg_restore stopped at an error",
         ToolErrorTally::pgRestore(),
         {"pg_restore: connecting to database for restore",
          "pg_restore: error: could not execute query: ERROR:  relation \"keyed\" already exists"},
         1,
         false,
         Stop::WorkKept},
        {"pg_restore as one transaction, stopped at an error",
         ToolErrorTally::pgRestore(true),
         {"pg_restore: connecting to database for restore", "pg_restore: creating TABLE \"public.keyed\"",
          "pg_restore: error: could not execute query: OSHIBKA:  otnoshenie \"keyed\" uzhe sushhestvuet",
          "Command was: CREATE TABLE public.keyed ("},
         1,
         true,
         Stop::RolledBack},
        {"pg_restore as one transaction that could not connect",
         ToolErrorTally::pgRestore(true),
         {"pg_restore: connecting to database for restore", "pg_restore: error: connection to server at \"db\", port "
                                                            "5432 failed: FATAL:  password authentication failed"},
         1,
         false,
         Stop::None},
        {"pg_restore as one transaction that could not read its archive",
         ToolErrorTally::pgRestore(true),
         {"pg_restore: error: input file is too short (read 3, expected 5)"},
         1,
         false,
         Stop::None},
        {"statement by statement, stopped where psql could not connect again",
         ToolErrorTally::psql("/d/restore.sql"),
         {"psql:/d/restore.sql:2: error: \\connect: connection to server at \"h\", port 5432 failed: FATAL:  "
          "database \"nosuchdb\" does not exist"},
         2,
         false,
         Stop::WorkKept},
        {"statement by statement, never connected",
         ToolErrorTally::psql("/d/restore.sql"),
         {"psql: error: connection to server at \"h\", port 5432 failed: FATAL:  password authentication failed"},
         2,
         false,
         Stop::None},
        {"one transaction that the script ended itself, stopped",
         ToolErrorTally::psql("/d/restore.sql", true),
         {failed, "psql:/d/restore.sql:3: STATEMENT:  SELECT 1/0;",
          "WARNING:  25P01: there is no transaction in progress", "LOCATION:  EndTransactionBlock, xact.c:3987"},
         3,
         false,
         Stop::WorkKept},
    };
    for (auto c : cases) {
        for (const QString &line : c.lines)
            c.tally.take(line.toUtf8());
        // Asked only after the last line, as the 25P01 warning that closes some rows overturns
        // what the failed statement before it suggests.
        EXPECT_EQ(c.tally.rolledBack(c.exitStatus), c.rolledBack) << c.name;
        EXPECT_EQ(c.tally.stop(c.exitStatus), c.stop) << c.name;
    }

    // What the server failed, by its own message: a statement cancelled, a COMMIT cancelled; not
    // a statement psql echoes as failed because it was interrupted in it, which the server ran.
    const struct {
        const char *name;
        // The first two rows carry the server's own ERROR with 57014, the SQLSTATE of a cancelled
        // query. The third has only psql's echo, which is enough for ignoredErrors() to count a
        // failure but not to say that the server reported one.
        QStringList lines;
        bool onServer;
    } interrupted[] = {
        {"a statement cancelled",
         {"psql:/d/restore.sql:2: ERROR:  57014: canceling statement due to user request",
          "LOCATION:  ProcessInterrupts, postgres.c:3349", "psql:/d/restore.sql:2: STATEMENT:  SELECT pg_sleep(9);"},
         true},
        {"its COMMIT cancelled",
         {"ERROR:  57014: canceling statement due to user request", "CONTEXT:  SQL statement \"SELECT pg_sleep(4)\"",
          "LOCATION:  ProcessInterrupts, postgres.c:3349"},
         true},
        {"interrupted in a statement the server ran",
         {"psql:/d/restore.sql:2: STATEMENT:  COPY  a1 FROM STDIN "},
         false},
    };
    for (const auto &c : interrupted) {
        ToolErrorTally tally = ToolErrorTally::psql("/d/restore.sql", true);
        for (const QString &line : c.lines)
            tally.take(line.toUtf8());
        // Status 3 within one transaction means a rollback whatever caused the stop, so this holds
        // for all three rows, and only the next check tells them apart.
        EXPECT_TRUE(tally.rolledBack(3)) << c.name;
        EXPECT_EQ(tally.serverFailedAStatement(), c.onServer) << c.name;
    }
}

// psql writes the server's messages in the session's client encoding, which the database or
// the script chooses and may change midway: each error counts in any of them, and the lines read
// in the encoding the last error came in. (The bytes are the server's own convert_to.)
TEST(ToolErrorTallyTest, ReadsTheServersMessagesInTheSessionsEncoding)
{
    // The name has letters outside ASCII, and the prefix carries them in UTF-8 whatever encoding
    // the message after it uses. One line can therefore mix two encodings: decoded as WIN1251 from
    // end to end, message 2 would come out with its file name garbled.
    ToolErrorTally tally = ToolErrorTally::psql(QStringLiteral("/d/Grüße.sql"));
    const QByteArray at = QStringLiteral("psql:/d/Grüße.sql:").toUtf8();
    const struct {
        // Bytes as they arrive. The literal of the LATIN2 word is split after \xa1 because a hex
        // escape takes in every hex digit that follows, and the next letter, D, is one.
        QByteArray line;
        // What text() gives right after its line is taken. Position matters: the bytes ahead of
        // message 2 have no session encoding to go by and are read as UTF-8, replacement
        // characters included, while the DETAIL after it is read as WIN1251.
        QString text;
    } lines[] = {
        {at + "1: ERROR:  x", "psql:/d/Grüße.sql:1: ERROR:  x"},
        {"\xc7\xe0\xef\xe8\xf1\xfc", QString::fromUtf8("\xc7\xe0\xef\xe8\xf1\xfc")}, // no encoding known yet
        {at + "2: \xce\xd8\xc8\xc1\xca\xc0:  \xee\xf2\xed\xee\xf8\xe5\xed\xe8\xe5 \"k\"",
         "psql:/d/Grüße.sql:2: ОШИБКА:  отношение \"k\""},                                   // WIN1251
        {"DETAIL:  \xca\xeb\xfe\xf7", "DETAIL:  Ключ"},                                      // the same session
        {"\xe2\x9c\x93 UTF-8 as ever", "✓ UTF-8 as ever"},                                   // valid UTF-8 stays so
        {at + "3: \xbf\xc0\xb7\xf9:  \xbf\xc0\xb7\xf9", "psql:/d/Grüße.sql:3: 오류:  오류"}, // EUC_KR
        {at + "4: \xb4\xed\xce\xf3:  \xb4\xed\xce\xf3", "psql:/d/Grüße.sql:4: 错误:  错误"}, // EUC_CN
        {at + "5: ОШИБКА:  UTF-8 again", "psql:/d/Grüße.sql:5: ОШИБКА:  UTF-8 again"},
        {at + "6: \xcf\xce\xcc\xc8\xcb\xca\xc0:  x", "psql:/d/Grüße.sql:6: ПОМИЛКА:  x"}, // WIN1251, Ukrainian
        {at
             + "7: B\xa3\xa1"
               "D:  x",
         "psql:/d/Grüße.sql:7: BŁĄD:  x"}, // LATIN2
        {at
             + "8: \xf0\xef\xed\xe9\xec\xeb\xe1:  \xd7\xa6\xc4\xce\xcf\xdb\xc5\xce\xce\xd1 \"k\" \xd7\xd6\xc5 "
               "\xa6\xd3\xce\xd5\xa4",
         "psql:/d/Grüße.sql:8: ПОМИЛКА:  відношення \"k\" вже існує"}, // KOI8U, which KOI8R spells alike up to "і"
    };
    for (const auto &[line, text] : lines) {
        // Has to come before text(): the severity in a line can reveal a new encoding, and that
        // line itself must already be decoded by it. Message 3, asked about first, would still be
        // read in the encoding of message 2.
        tally.take(line);
        EXPECT_EQ(tally.text(line), text);
    }
    // Eleven lines went in. The eight numbered messages are errors, in whichever encoding each
    // came; the DETAIL and the two lines without a prefix add nothing.
    EXPECT_EQ(tally.ignoredErrors(0), 8);

    // A run that goes well may print nothing of the server's but notices: they tell it too.
    ToolErrorTally notices = ToolErrorTally::psql(QStringLiteral("/d/restore.sql"));
    // The first element names the pair type, and the list takes its element type from it, so the
    // second can be a bare braced pair.
    for (const auto &[line, text] : {
             std::pair<QByteArray, QString>{"psql:/d/restore.sql:1: \xc7\xc0\xcc\xc5\xd7\xc0\xcd\xc8\xc5:  "
                                            "\xf2\xe0\xe1\xeb\xe8\xf6\xe0 \"gone\"",
                                            "psql:/d/restore.sql:1: ЗАМЕЧАНИЕ:  таблица \"gone\""},
             {"\xcf\xf0\xe8\xe2\xe5\xf2", "Привет"}, // what the script echoes next
         }) {
        notices.take(line);
        // The second line has no severity to go by. It comes out as Russian only because the
        // notice before it was recognised in WIN1251 and its encoding kept.
        EXPECT_EQ(notices.text(line), text);
    }
    // Telling the encoding and counting are separate: the notice did the first and must not do the
    // second.
    EXPECT_EQ(notices.ignoredErrors(0), 0);

    ToolErrorTally restore = ToolErrorTally::pgRestore();
    // pg_restore puts its own ASCII text in front, so the server's severity stands in the middle
    // of the line and has to be found there before its bytes can tell the encoding.
    const QByteArray failed = "pg_restore: error: could not execute query: \xce\xd8\xc8\xc1\xca\xc0:  x";
    restore.take(failed);
    EXPECT_EQ(restore.text(failed), "pg_restore: error: could not execute query: ОШИБКА:  x");
    // This line was never passed to take(). text() needs only the encoding learned from the failed
    // query, in which the byte \xf2 is the letter "т".
    EXPECT_EQ(restore.text("Command was: INSERT INTO \xf2 VALUES (1);"), "Command was: INSERT INTO т VALUES (1);");
    // A data-only restore may fail nothing but its COPYs.
    ToolErrorTally copies = ToolErrorTally::pgRestore();
    // The table's name holds a colon, a space and a byte of the session's encoding, all ahead of
    // the severity. Taking the text after "a: " for the severity would find no known word and
    // learn no encoding. The tally is a new one, so nothing learned from the failed query above
    // can help.
    const QByteArray copy = "pg_restore: error: COPY failed for table \"a: \xf2\": \xce\xd8\xc8\xc1\xca\xc0:  x";
    copies.take(copy);
    // The name is decoded along with the message, although the encoding becomes known only from
    // the word that follows it.
    EXPECT_EQ(copies.text(copy), "pg_restore: error: COPY failed for table \"a: т\": ОШИБКА:  x");
}

// No notice, warning or other severity of any language, in any encoding that spells it, reads
// as an error spelt in another.
TEST(ToolErrorTallyTest, NoOtherSeverityInAnyEncodingCounts)
{
    // Besides severities, the list holds labels such as DETAIL and HINT with some of their
    // translations, which here stand where a severity would.
    const QStringList others = {
        "NOTICE",         "WARNING",     "INFO",         "LOG",          "DEBUG",       "DETAIL",
        "HINT",           "HINWEIS",     "WARNUNG",      "ATTENTION",    "NOTIFICA",    "ATTENZIONE",
        "გაფრთხილება",    "შენიშვნა",    "알림",         "경고",         "정보",        "로그",
        "UWAGA",          "OSTRZEŻENIE", "INFORMACJA",   "NOTA",         "AVISO",       "ЗАМЕЧАНИЕ",
        "ПРЕДУПРЕЖДЕНИЕ", "ИНФОРМАЦИЯ",  "СООБЩЕНИЕ",    "ОТЛАДКА",      "ПОДРОБНОСТИ", "ПОДСКАЗКА",
        "NOTIS",          "VARNING",     "ПОВІДОМЛЕННЯ", "ПОПЕРЕДЖЕННЯ", "ІНФОРМАЦІЯ",  "注意",
        "警告",           "信息",        "日志",         "详细信息",     "提示",        "PERINGATAN",
        "通知",           "情報",        "ログ",         "詳細",         "ヒント",      "참고",
        "세부정보",
    };
    // Each encoding is tried with the whole list, since the same bytes spell different words in
    // different encodings and a harmless word in one could match an error's bytes in another.
    for (const ClientEncoding &encoding : ClientEncoding::all()) {
        // Starts afresh for each encoding, so a count above zero can be blamed on the one named in
        // the failure message.
        ToolErrorTally tally = ToolErrorTally::psql("/d/restore.sql");
        for (const QString &word : others) {
            // encode() gives no value for a word the encoding cannot hold, such as Cyrillic in a
            // Western European one, and that pair is skipped.
            if (const std::optional<QByteArray> bytes = encoding.encode(word))
                tally.take("psql:/d/restore.sql:1: " + *bytes + ":  x");
        }
        // One check covers all the words of an encoding: a single misread word makes the sum
        // nonzero. The message names the encoding but not the word, which then has to be found by
        // trying the list in parts.
        EXPECT_EQ(tally.ignoredErrors(0), 0) << encoding.name();
    }
}
