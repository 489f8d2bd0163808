/*
 * Compares generated SQL with exact expected text, so a change in spacing, quoting or statement
 * order shows up as a failure. The first test feeds table descriptions to the script that
 * recreates a table, from bare columns up to keys, indexes and triggers. The second covers the
 * one-line statements for single objects. Both use one PostgreSQL dialect, which does the quoting,
 * and neither needs a server.
 */
#include "DraftFixtures.h"

#include "core/ddl/ObjectDDL.h"
#include "core/ddl/TableDDL.h"
#include "core/postgres/PostgresSQLDialect.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

const PostgresSQLDialect objectDialect;

} // namespace

TEST(TableDDLTest, CreateScriptCases)
{
    // The quotes inside the name must be doubled in the script, which turns T \"1\" into \"T
    // \"\"1\"\"\".
    const TableIdentifier table{u8("s"), u8("T \"1\"")};
    const ColumnInfo id{u8("id"), u8("integer"), false, std::nullopt, 1};
    const ColumnInfo note{u8("Note"), u8("text"), true, u8(""), 2};
    struct Case {
        const char *what;
        TableInfo info;
        const char *script;
    };
    // Fields that a case does not name keep their defaults, so each case shows only what it adds.
    // The last one fixes the order: the table with its key, then foreign keys through ALTER TABLE,
    // then indexes and triggers. Their definitions are copied as given and closed with a
    // semicolon.
    const QList<Case> cases = {
        {"columns only",
         {.table = table, .columns = {id, note}},
         "CREATE TABLE \"s\".\"T \"\"1\"\"\" (\n  \"id\" integer NOT NULL,\n  \"Note\" text DEFAULT \n);"},
        {"a key without a known name",
         {.table = table, .columns = {id}, .primaryKeyColumns = {u8("id")}},
         "CREATE TABLE \"s\".\"T \"\"1\"\"\" (\n  \"id\" integer NOT NULL,\n  PRIMARY KEY (\"id\")\n);"},
        {"no columns", {.table = table}, "CREATE TABLE \"s\".\"T \"\"1\"\"\" (\n\n);"},
        {"keys, indexes and triggers",
         {.table = table,
          .columns = {id, note},
          .primaryKeyColumns = {u8("id"), u8("Note")},
          .primaryKeyName = u8("pk"),
          .indexes = {{u8("i"), false, u8("CREATE INDEX i ON s.t (x)"), {}}},
          .foreignKeys =
              {{u8("F k"), {}, {}, {}, FKAction::NoAction, FKAction::NoAction, u8("FOREIGN KEY (id) REFERENCES s.o(id)")}},
          .triggers = {{u8("tr"), u8("CREATE TRIGGER tr AFTER UPDATE ON s.t FOR EACH ROW EXECUTE FUNCTION f()")}}},
         "CREATE TABLE \"s\".\"T \"\"1\"\"\" (\n  \"id\" integer NOT NULL,\n  \"Note\" text DEFAULT ,\n"
         "  CONSTRAINT \"pk\" PRIMARY KEY (\"id\", \"Note\")\n);\n"
         "ALTER TABLE \"s\".\"T \"\"1\"\"\" ADD CONSTRAINT \"F k\" FOREIGN KEY (id) REFERENCES s.o(id);\n"
         "CREATE INDEX i ON s.t (x);\n"
         "CREATE TRIGGER tr AFTER UPDATE ON s.t FOR EACH ROW EXECUTE FUNCTION f();"},
    };
    // The label in what is printed on failure, since the cases share this one check.
    for (const Case &c : cases)
        EXPECT_EQ(TableDDL::createScript(c.info, objectDialect), u8(c.script)) << c.what;
}

TEST(ObjectDDLTest, StatementsNameObjectsThroughTheDialect)
{
    // Without arguments the optional stays empty, which matters only for functions here.
    const auto object = [](DatabaseObjectKind kind, std::optional<QString> arguments = std::nullopt) {
        return DatabaseObject{kind, u8("public"), u8("Ob\"j"), std::move(arguments)};
    };
    const QString q = u8("\"public\".\"Ob\"\"j\"");
    EXPECT_EQ(ObjectDDL::dropStatement(object(DatabaseObjectKind::Table), objectDialect), u8("DROP TABLE ") + q);
    EXPECT_EQ(ObjectDDL::dropStatement(object(DatabaseObjectKind::View), objectDialect), u8("DROP VIEW ") + q);
    EXPECT_EQ(ObjectDDL::dropStatement(object(DatabaseObjectKind::MaterializedView), objectDialect),
              u8("DROP MATERIALIZED VIEW ") + q);
    EXPECT_EQ(ObjectDDL::dropStatement(object(DatabaseObjectKind::Sequence), objectDialect), u8("DROP SEQUENCE ") + q);
    // PostgreSQL tells overloaded functions apart by their argument types, so the list belongs to
    // the name. Missing arguments still give a pair of parentheses.
    EXPECT_EQ(ObjectDDL::dropStatement(object(DatabaseObjectKind::Function), objectDialect),
              u8("DROP FUNCTION ") + q + u8("()"));
    EXPECT_EQ(ObjectDDL::dropStatement(object(DatabaseObjectKind::Function, u8("text, integer")), objectDialect),
              u8("DROP FUNCTION ") + q + u8("(text, integer)"));
    EXPECT_EQ(ObjectDDL::truncateStatement({u8("public"), u8("t")}, objectDialect),
              u8("TRUNCATE TABLE \"public\".\"t\""));
    // The query text goes in unchanged after AS and a line break, with its own leading space,
    // semicolon and newline, so no second semicolon may be added.
    EXPECT_EQ(ObjectDDL::createOrReplaceView({u8("public"), u8("v")}, u8(" SELECT 1;\n"), objectDialect),
              u8("CREATE OR REPLACE VIEW \"public\".\"v\" AS\n SELECT 1;\n"));
}
