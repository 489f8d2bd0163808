// Every generated script runs on the test server; the catalog is then read back through the
// driver's own introspection and compared with what the draft described.

#include "DDLServerFixture.h"

#include "core/ddl/ObjectDDL.h"
#include "core/ddl/TableDDL.h"

#include <tuple>

using namespace pelidor;
using namespace pelidor::test;

// Two rows go in before the changes, so the final query shows that renaming, retyping and adding
// columns converted the stored values, which the catalog comparison alone cannot tell.
TEST_F(DDLServerTest, ColumnChangesKeepTheirRows)
{
    // Inside %T(...) a table name is written raw, as table() takes it; column names outside it are
    // ordinary SQL and double their quotation marks.
    run(u8("CREATE TABLE %T(Wäre \"T\") (\"Ïd\" integer PRIMARY KEY, \"Qty \"\"n\"\"\" text NOT NULL, "
           "note text DEFAULT 'x'::text, gone integer, \"Flag\" boolean)"));
    // Quantities are text here, one with a leading blank, so the type change needs its conversion
    // expression; ' 7' must come out as the integer 7.
    run(u8("INSERT INTO %T(Wäre \"T\") VALUES (1, ' 7', 'a', 1, true), (2, '8', NULL, 2, NULL)"));
    TableDraft draft = TableDraft::from(load(table("Wäre \"T\"")));

    // The reference points into draft.columns and is used only before the appends below, which may
    // move the items.
    ColumnDraft &quantity = column(draft, "Qty \"n\"");
    quantity.name = u8("Menge \"ä\"");
    quantity.typeName = u8("integer");
    // The expression names the column by its new name, so the script has to rename the column
    // before it changes the type. The blanks around it are part of the input.
    quantity.usingExpression = u8("  trim(\"Menge \"\"ä\"\"\")::integer ");
    quantity.isNullable = true;
    column(draft, "note").defaultExpression.reset();
    column(draft, "Flag").defaultExpression = u8("true");
    column(draft, "Flag").isNullable = false;
    // This text is not valid SQL, so the run would fail if it reached a statement; the type of
    // Flag stays boolean.
    column(draft, "Flag").usingExpression = u8("ignored without a type change");
    draft.toggleDropColumn(column(draft, "gone").id);
    // The table already has rows, so a NOT NULL column can only be added with a default to fill
    // them. numeric(10,2) turns 1.5 into 1.50, as the query below reads it.
    draft.columns.append(newColumn("Neue Spalte", "numeric(10,2)", false, u8("1.5")));
    draft.columns.append(newColumn("plain", "text"));
    // Flag has a NULL: set it before the NOT NULL runs.
    run(u8("UPDATE %T(Wäre \"T\") SET \"Flag\" = false WHERE \"Flag\" IS NULL"));

    applyAndCompare(draft);
    // Sorting by the first column is numeric once it is an integer, so 7 comes before 8.
    EXPECT_EQ(rowsOf(connection, u8("SELECT \"Menge \"\"ä\"\"\", \"Neue Spalte\"::text FROM %1 ORDER BY 1")
                                     .arg(qualified("Wäre \"T\""))),
              (Rows{{DBValue::integer(7), DBValue::string(u8("1.50"))},
                    {DBValue::integer(8), DBValue::string(u8("1.50"))}}));
}

// Nearly every kind of key, index and foreign key edit is combined in one draft with a table
// rename, so the order of the generated statements is tested too. Two further drafts then remove
// the key and add one again.
TEST_F(DDLServerTest, KeysIndexesForeignKeysAndTheTableName)
{
    // A foreign key needs a unique target: the primary key serves references to (a, "B"), the
    // separate UNIQUE serves the one to a alone.
    run(u8("CREATE TABLE %T(Élternteil) (a integer, \"B\" text, PRIMARY KEY (a, \"B\"), UNIQUE (a))"));
    run(u8("CREATE TABLE %T(Kind \"x\") (id integer PRIMARY KEY, pa integer NOT NULL, pb text, c integer, "
           "CONSTRAINT \"fk \"\"alt\"\"\" FOREIGN KEY (pa, pb) REFERENCES %T(Élternteil) (a, \"B\"))"));
    run(u8("CREATE INDEX \"idx Ä\" ON %T(Kind \"x\") (c)"));
    run(u8("CREATE UNIQUE INDEX idx_u ON %T(Kind \"x\") (pb)"));
    run(u8("CREATE INDEX idx_expr ON %T(Kind \"x\") (lower(pb))"));
    // The rows make the server check new constraints against data: K2 is filled with 0, so the new
    // key holds (1, 0) and the new unique index (5, 0).
    run(u8("INSERT INTO %T(Élternteil) VALUES (1, 'one')"));
    run(u8("INSERT INTO %T(Kind \"x\") VALUES (10, 1, 'one', 5)"));
    TableDraft draft = TableDraft::from(load(table("Kind \"x\"")));
    // Three are the indexes created above; the one behind the primary key is not listed among
    // them.
    ASSERT_EQ(draft.indexes.size(), 3);

    // A new key of an existing and a new column replaces the old one.
    draft.columns.append(newColumn("K2", "integer", false, u8("0")));
    // Membership is changed by column id. Members are added in the order of the calls, so the key
    // becomes (pa, K2), which is checked after the run.
    draft.setPrimaryKeyMembership(column(draft, "id").id, false);
    draft.setPrimaryKeyMembership(column(draft, "pa").id, true);
    draft.setPrimaryKeyMembership(draft.columns.last().id, true);
    index(draft, "idx Ä").name = u8("idx Ö");
    // PostgreSQL cannot switch uniqueness on an existing index, so this edit takes a new index
    // under the same name, unlike the plain rename above.
    index(draft, "idx_u").isUnique = false;
    draft.toggleDropIndex(index(draft, "idx_expr").id);
    // A blank name counts as none: the server picks one, and expectCatalog finds the index by its
    // columns (c, K2). The next index keeps its inner quotation marks and loses only the outer
    // blanks.
    draft.indexes.append(newIndex(" ", {u8("c"), u8("K2")}, true));
    draft.indexes.append(newIndex(" Neu \"Idx\" ", {u8("K2")}));
    // The unnamed key added below covers the same columns pa and pb. If this one survived, the
    // catalog would hold three foreign keys instead of two.
    draft.toggleDropForeignKey(foreignKey(draft, "fk \"alt\"").id);
    const TableIdentifier parent = table("Élternteil");
    draft.foreignKeys.append(
        newForeignKey(" Neu FK ", {u8("pa")}, parent, {u8("a")}, FKAction::Cascade, FKAction::SetNull));
    draft.foreignKeys.append(newForeignKey("", {u8("pa"), u8("pb")}, parent, {u8("a"), u8("B")}));
    // From here draft.identifier() gives the new name, so applyAndCompare reads the table back
    // under it.
    draft.name = u8("Kind \"y\" ü");

    applyAndCompare(draft);
    const TableInfo after = load(draft.identifier());
    EXPECT_EQ(after.primaryKeyColumns, (QStringList{u8("pa"), u8("K2")}));
    // The old name must be gone, which shows that the table was renamed and not copied.
    EXPECT_EQ(errorOf(connection->tableInfo(table("Kind \"x\""))).stage(), DBError::Stage::Introspection);

    // Then the key goes entirely, and comes back on the renamed table.
    TableDraft keyless = TableDraft::from(after);
    // With no key columns left, expectCatalog also requires that the catalog reports no key name.
    keyless.primaryKeyColumnIDs.clear();
    applyAndCompare(keyless);
    // A fresh draft is needed after each run, since the one just applied still describes its edits
    // against the table as it was before.
    TableDraft keyed = TableDraft::from(load(keyless.identifier()));
    keyed.setPrimaryKeyMembership(column(keyed, "K2").id, true);
    applyAndCompare(keyed);
}

// The starter draft is checked first with the dialect's own column type, then a fuller design with
// a composite key, indexes and a foreign key.
TEST_F(DDLServerTest, ANewTableIsCreatedAsDesigned)
{
    run(u8("CREATE TABLE %T(Ziel) (k text PRIMARY KEY)"));
    TableDraft draft = TableDraft::createInSchema(schema, u8("new_table"), PostgresSQLDialect().defaultNewColumnType());
    // Applied without the usual comparison, because the server stores this column's type and
    // default differently from how the draft writes them; the expectation is corrected below.
    apply(draft);
    TableInfo starter = expectedInfo(draft);
    starter.columns[0].typeName = u8("integer"); // serial is an integer with a sequence default
    // The server names the sequence after table and column, here new_table and id, and prints it
    // with its schema, which needs quoting.
    starter.columns[0].defaultExpression = u8("nextval('%1.new_table_id_seq'::regclass)")
                                               .arg(dialect.quoteIdentifier(schema));
    expectCatalog(starter, load(draft.identifier()));

    draft = TableDraft::createInSchema(schema, u8("Neue \"Tabelle\" é"), u8("bigint"));
    // The default is spelled the way the server prints it back, cast included, because the
    // comparison is by text.
    draft.columns.append(newColumn("Name", "character varying(40)", false, u8("'n/a'::character varying")));
    draft.columns.append(newColumn("ziel", "text"));
    draft.columns.append(newColumn("weg", "text"));
    // A column dropped before the table exists must leave no trace: it is in neither the CREATE
    // TABLE nor the expected active columns.
    draft.toggleDropColumn(draft.columns.last().id);
    draft.setPrimaryKeyMembership(draft.columns[1].id, true);
    draft.indexes.append(newIndex("", {u8("ziel")}));
    draft.indexes.append(newIndex("Name Idx", {u8("Name"), u8("ziel")}, true));
    draft.foreignKeys.append(
        newForeignKey(" ", {u8("ziel")}, table("Ziel"), {u8("k")}, FKAction::SetDefault, FKAction::Restrict));
    applyAndCompare(draft);
}

// The script is compared as text first and then executed, so both its exact form and its effect
// are fixed.
TEST_F(DDLServerTest, TheCreateScriptRecreatesTheTable)
{
    run(u8("CREATE TABLE %T(Ziel) (k integer PRIMARY KEY, u integer UNIQUE)"));
    // "Id" is not declared NOT NULL, but the primary key makes it so, and the script below says it
    // outright. The foreign key has no name here and appears with the one the server chose.
    run(u8("CREATE TABLE %T(Qüelle \"Q\") (\"Id\" bigint, note text DEFAULT 'n''a' NOT NULL, "
           "zk integer REFERENCES %T(Ziel) (k) ON DELETE CASCADE, amount numeric(10,2) DEFAULT 0, "
           "CONSTRAINT \"Schlüssel\" PRIMARY KEY (\"Id\", note))"));
    run(u8("CREATE INDEX \"by note\" ON %T(Qüelle \"Q\") (lower(note)) WHERE zk IS NOT NULL"));
    // The trigger function is an object of its own and outlives the DROP TABLE below, so the
    // script's CREATE TRIGGER can still refer to it.
    run(u8("CREATE FUNCTION %T(touch)() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$"));
    run(u8("CREATE TRIGGER t BEFORE INSERT ON %T(Qüelle \"Q\") FOR EACH ROW EXECUTE FUNCTION %T(touch)()"));
    const TableInfo before = load(table("Qüelle \"Q\""));
    const QString script = TableDDL::createScript(before, dialect);

    const QString t = qualified("Qüelle \"Q\""), s = dialect.quoteIdentifier(schema);
    // The expected text includes the server's own spelling, such as the cast on the default and
    // USING btree on the index. The two names are filled in by a single arg call, so neither is
    // searched for place markers.
    EXPECT_EQ(
        script,
        u8("CREATE TABLE %1 (\n"
           "  \"Id\" bigint NOT NULL,\n"
           "  \"note\" text NOT NULL DEFAULT 'n''a'::text,\n"
           "  \"zk\" integer,\n"
           "  \"amount\" numeric(10,2) DEFAULT 0,\n"
           "  CONSTRAINT \"Schlüssel\" PRIMARY KEY (\"Id\", \"note\")\n"
           ");\n"
           "ALTER TABLE %1 ADD CONSTRAINT \"Qüelle \"\"Q\"\"_zk_fkey\" FOREIGN KEY (zk) REFERENCES "
           "%2.\"Ziel\"(k) ON DELETE CASCADE;\n"
           "CREATE INDEX \"by note\" ON %2.\"Qüelle \"\"Q\"\"\" USING btree (lower(note)) WHERE (zk IS NOT NULL);\n"
           "CREATE TRIGGER t BEFORE INSERT ON %2.\"Qüelle \"\"Q\"\"\" FOR EACH ROW EXECUTE FUNCTION %2.touch();")
            .arg(t, s));

    // Run statement by statement (each on its own line) after dropping the table, it gives the
    // same description back.
    run(u8("DROP TABLE %T(Qüelle \"Q\")"));
    // Splitting takes the semicolon off every statement but the last, where it is cut by hand.
    // This works as long as no statement contains a semicolon followed by a line break.
    for (const QString &statement : script.split(u8(";\n")))
        run(statement.endsWith(QLatin1Char(';')) ? statement.chopped(1) : statement);
    EXPECT_EQ(load(table("Qüelle \"Q\"")), before);
}

namespace {

// The catalog's own record of how the server fills each column of a table: identity kind,
// generation kind and expression, default, NOT NULL and the identity sequence's settings, read
// without the driver's introspection.
QString fillingOfColumns(const std::shared_ptr<DatabaseConnection> &connection, const QString &table)
{
    // One row comes back, with the columns in table order joined by "; ". format prints NULL as
    // nothing, so a column without a default or sequence leaves gaps instead of losing its entry.
    // System and dropped columns are left out.
    return scalar(connection,
                  u8("SELECT string_agg(format('%s %s/%s %s %s %s', a.attname, a.attidentity, a.attgenerated, "
                     "  pg_get_expr(d.adbin, d.adrelid), a.attnotnull, "
                     "  (SELECT concat_ws('/', s.seqtypid::regtype, s.seqstart, s.seqincrement, s.seqmin, "
                     "     s.seqmax, s.seqcache, s.seqcycle) FROM pg_sequence s "
                     "   WHERE s.seqrelid = pg_get_serial_sequence(a.attrelid::regclass::text, a.attname)::regclass)), "
                     "  '; ' ORDER BY a.attnum) "
                     "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                     "WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped"),
                  {DBValue::string(table)})
        .displayString();
}

} // namespace

// Identity and generated columns come out of the create script as the catalog has them, so that
// the script run again makes the same columns, sequence settings included.
TEST_F(DDLServerTest, TheCreateScriptKeepsIdentityAndGeneratedColumns)
{
    run(u8("CREATE TABLE %T(g) (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, a integer, b text, "
           "twice integer GENERATED ALWAYS AS (a * 2) STORED)"));
    // The three identity columns cover some settings, all but the start value, and none, to show
    // which of them the script writes out.
    run(u8("CREATE TABLE %T(Zähler) (up bigint GENERATED BY DEFAULT AS IDENTITY (START WITH 10 INCREMENT BY 5), "
           "down smallint GENERATED ALWAYS AS IDENTITY (INCREMENT BY -2 MINVALUE -100 MAXVALUE 50 CACHE 3 CYCLE), "
           "plain integer GENERATED BY DEFAULT AS IDENTITY, note text DEFAULT 'x', "
           "shout text GENERATED ALWAYS AS (upper(note) || '!') STORED)"));
    const TableInfo g = load(table("g")), counters = load(table("Zähler"));
    EXPECT_EQ(g.columns[3].defaultExpression, std::nullopt) << "a generation expression is no default";
    // Each script ends in a semicolon without a line break; the added one lets the split below
    // separate the two.
    const QString script = TableDDL::createScript(g, dialect) + u8("\n") + TableDDL::createScript(counters, dialect);
    // Settings at their defaults are omitted: "plain" has no parentheses at all, and "down" shows
    // no START because a descending sequence starts at its maximum, 50.
    EXPECT_EQ(script, u8("CREATE TABLE %1 (\n"
                         "  \"id\" integer NOT NULL GENERATED ALWAYS AS IDENTITY,\n"
                         "  \"a\" integer,\n"
                         "  \"b\" text,\n"
                         "  \"twice\" integer GENERATED ALWAYS AS ((a * 2)) STORED,\n"
                         "  CONSTRAINT \"g_pkey\" PRIMARY KEY (\"id\")\n"
                         ");\n"
                         "CREATE TABLE %2 (\n"
                         "  \"up\" bigint NOT NULL GENERATED BY DEFAULT AS IDENTITY (START WITH 10 INCREMENT BY 5),\n"
                         "  \"down\" smallint NOT NULL GENERATED ALWAYS AS IDENTITY (INCREMENT BY -2 MINVALUE -100 "
                         "MAXVALUE 50 CACHE 3 CYCLE),\n"
                         "  \"plain\" integer NOT NULL GENERATED BY DEFAULT AS IDENTITY,\n"
                         "  \"note\" text DEFAULT 'x'::text,\n"
                         "  \"shout\" text GENERATED ALWAYS AS ((upper(note) || '!'::text)) STORED\n"
                         ");")
                          .arg(qualified("g"), qualified("Zähler")));

    const QString before = fillingOfColumns(connection, qualified("g")) + u8(" | ")
                           + fillingOfColumns(connection, qualified("Zähler"));
    // Guards against two empty results comparing equal. For "down" it reads: identity kind a,
    // nothing generated, no default, NOT NULL t, then type, start 50, increment -2, minimum -100,
    // maximum 50, cache 3, cycle t.
    EXPECT_TRUE(before.contains(u8("down a/  t smallint/50/-2/-100/50/3/t"))) << before.toStdString();
    run(u8("DROP TABLE %T(g), %T(Zähler)"));
    for (const QString &statement : script.split(u8(";\n")))
        run(statement.endsWith(QLatin1Char(';')) ? statement.chopped(1) : statement);
    EXPECT_EQ(fillingOfColumns(connection, qualified("g")) + u8(" | ")
                  + fillingOfColumns(connection, qualified("Zähler")),
              before);
    EXPECT_EQ(load(table("g")), g);
    EXPECT_EQ(load(table("Zähler")), counters);
}

// Each statement is judged by its effect, counted before and after in the catalog or the object
// list.
TEST_F(DDLServerTest, ObjectStatementsRunOnTheServer)
{
    run(u8("CREATE TABLE %T(Tä \"b\") (x integer)"));
    run(u8("INSERT INTO %T(Tä \"b\") VALUES (1), (2)"));
    run(u8("CREATE VIEW %T(Sicht) AS SELECT x FROM %T(Tä \"b\")"));
    run(u8("CREATE MATERIALIZED VIEW %T(Mat V) AS SELECT 1 AS one"));
    run(u8("CREATE SEQUENCE %T(Folge)"));
    run(u8("CREATE FUNCTION %T(F)() RETURNS integer LANGUAGE sql AS 'SELECT 1'"));
    run(u8("CREATE FUNCTION %T(F)(text, integer) RETURNS integer LANGUAGE sql AS 'SELECT 2'"));
    // The schema belongs to this test alone, so the count for a kind is 1 while its object exists
    // and 0 after the drop.
    const auto countOf = [&](const char *relkind) {
        return scalar(connection,
                      u8("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                         "WHERE n.nspname = $1 AND c.relkind = '%1'")
                          .arg(QLatin1String(relkind)),
                      {DBValue::string(schema)})
            .intValue();
    };
    // Overloads are listed one by one, so the two functions named F count as two.
    const auto functions = [&] {
        const QList<DatabaseObject> objects = await(connection->listObjects(schema));
        return std::count_if(objects.cbegin(), objects.cend(),
                             [](const DatabaseObject &o) { return o.kind == DatabaseObjectKind::Function; });
    };

    run(ObjectDDL::truncateStatement(table("Tä \"b\""), dialect));
    EXPECT_EQ(scalar(connection, u8("SELECT count(*) FROM %1").arg(qualified("Tä \"b\""))).intValue(), 0);

    // The view's definition opened for editing replaces it.
    const QString body = await(connection->viewDefinition(table("Sicht")));
    // The view still exists at this point, so a plain CREATE VIEW would fail.
    run(ObjectDDL::createOrReplaceView(table("Sicht"), body, dialect));

    // A function with identity arguments drops that overload only; one without, the other.
    const QString schemaName = schema;
    run(ObjectDDL::dropStatement({DatabaseObjectKind::Function, schemaName, u8("F"), u8("text, integer")}, dialect));
    EXPECT_EQ(functions(), 1);
    // PostgreSQL accepts a function name without arguments only while it is unambiguous, so the
    // other overload has to be gone first.
    run(ObjectDDL::dropStatement({DatabaseObjectKind::Function, schemaName, u8("F"), std::nullopt}, dialect));
    EXPECT_EQ(functions(), 0);

    // The view comes before the table it reads, since PostgreSQL refuses to drop a table that a
    // view depends on unless told to cascade.
    for (const auto &[kind, name, relkind] :
         {std::tuple{DatabaseObjectKind::View, "Sicht", "v"}, std::tuple{DatabaseObjectKind::Table, "Tä \"b\"", "r"},
          std::tuple{DatabaseObjectKind::MaterializedView, "Mat V", "m"},
          std::tuple{DatabaseObjectKind::Sequence, "Folge", "S"}}) {
        EXPECT_EQ(countOf(relkind), 1) << name;
        run(ObjectDDL::dropStatement({kind, schemaName, u8(name), std::nullopt}, dialect));
        EXPECT_EQ(countOf(relkind), 0) << name;
    }
}
