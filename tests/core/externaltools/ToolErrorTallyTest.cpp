#include "core/externaltools/ToolErrorTally.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace pelidor;

TEST(ToolErrorTallyTest, CountsTheErrorsAProgramWentPast)
{
    const QString script = QStringLiteral("/home/ann/dumps/shop: March.sql");
    const QString at = QStringLiteral("psql:") + script + QStringLiteral(":");
    const struct {
        const char *name;
        ToolErrorTally tally;
        QStringList lines;
        int exitStatus;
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
        {"the English severities, where nothing was echoed",
         ToolErrorTally::psql(script),
         {at + "3: ERROR:  relation \"keyed\" already exists", at + "4: FATAL:  terminating connection",
          at + "5: FEHLER:  Relation »keyed« existiert bereits", at + "6: error: invalid command \\x"},
         0,
         3},
        {"notices and warnings, whatever their code, and lines that only hold the words",
         ToolErrorTally::psql(script),
         {at + "12: NOTICE:  table \"gone\" does not exist, skipping", at + "13: WARNING:  no privileges were granted",
          at + "14: HINWEIS:  42P07: Relation »keyed« existiert bereits, wird übersprungen",
          at + "15: WARNUNG:  25P01: keine Transaktion offen", at + "16: warning: extra argument \"x\" ignored",
          " psql:" + script + ":1: ERROR:  a value the script selected", "ERROR:  without psql's prefix",
          "STATEMENT:  without psql's prefix", at + "x: ERROR:  no line number", at + "7:ERROR:  no space",
          at + "8: ERROR: one space", "psql:: ERROR:  no file", "psql:/d/part2.sql:3: NOTICE:  a:5: ERROR:  its text"},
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
    for (auto c : cases) {
        for (const QString &line : c.lines)
            c.tally.take(line);
        EXPECT_EQ(c.tally.ignoredErrors(c.exitStatus), c.expected) << c.name;
    }
}
