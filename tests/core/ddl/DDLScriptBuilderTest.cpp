/*
 * Compares the SQL that DDLScriptBuilder derives from a table draft with exact expected text. A
 * draft starts either from an existing table's description, where the statements alter what
 * differs, or as a new table, where they begin with CREATE TABLE. The tests edit its columns, key,
 * indexes and foreign keys, then pass it through statementsOf with the PostgreSQL dialect.
 * Statement order matters as much as wording, because later statements rely on names and columns
 * that earlier ones left behind.
 */
#include "DraftFixtures.h"

#include "core/ddl/DDLScriptBuilder.h"
#include "core/postgres/PostgresSQLDialect.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

const PostgresSQLDialect ddlDialect;

QStringList statementsOf(const TableDraft &draft)
{
    return DDLScriptBuilder::statements(draft, ddlDialect);
}

} // namespace

// Drops run first, from what depends on columns down to the columns; then come column changes, new
// columns, the new key, indexes and foreign keys. The table's rename is last, so the statements
// before it can use the old name.
TEST(DDLScriptBuilderTest, AlterStatementsComeInTheirFixedOrder)
{
    TableDraft draft = TableDraft::from(ordersInfo());
    // Listed in the reverse of the order the statements come in.
    draft.name = u8("Orders \"2\"");
    // The foreign key names client, the new name of customer_id, because it is added after the
    // column's rename. The padded constraint name is trimmed to fk_self.
    draft.foreignKeys.append(newForeignKey(" fk_self ", {u8("client")}, {u8("public"), u8("customers")}, {u8("id")},
                                           FKAction::SetNull, FKAction::Cascade));
    draft.indexes.append(newIndex("  ", {u8("client"), u8("Code")}, true));
    index(draft, "orders_note_idx").isUnique = true; // dropped and created again
    draft.columns.append(newColumn("Code", "character varying(8)", false, u8("'x'")));
    // The key goes from id and region to id and Code, so the old constraint is dropped before
    // region and the new one is added once Code exists. The next line relies on Code still being
    // the last column.
    draft.setPrimaryKeyMembership(column(draft, "region").id, false);
    draft.setPrimaryKeyMembership(draft.columns.last().id, true);
    // Take this reference after the append above: growing the list can move its elements and leave
    // earlier references dangling.
    ColumnDraft &customer = column(draft, "customer_id");
    customer.name = u8("client");
    customer.typeName = u8("bigint");
    customer.usingExpression = u8(" client::bigint \t");
    customer.isNullable = false;
    customer.defaultExpression = u8("0");
    ColumnDraft &note = column(draft, "note");
    note.isNullable = false;
    note.defaultExpression = u8("  ");
    draft.toggleDropColumn(column(draft, "region").id);
    draft.toggleDropIndex(index(draft, "orders_lower_idx").id);
    draft.toggleDropForeignKey(foreignKey(draft, "orders_customer_fk").id);

    ASSERT_EQ(draft.validationError(), std::nullopt);
    const QString t = u8("ALTER TABLE \"public\".\"orders\"");
    const QStringList expected{
        t + u8(" DROP CONSTRAINT \"orders_customer_fk\""),
        u8("DROP INDEX \"public\".\"orders_note_idx\""),
        u8("DROP INDEX \"public\".\"orders_lower_idx\""),
        t + u8(" DROP CONSTRAINT \"orders_pkey\""),
        t + u8(" DROP COLUMN \"region\""),
        t + u8(" RENAME COLUMN \"customer_id\" TO \"client\""),
        t + u8(" ALTER COLUMN \"client\" TYPE bigint USING client::bigint"),
        t + u8(" ALTER COLUMN \"client\" SET NOT NULL"),
        t + u8(" ALTER COLUMN \"client\" SET DEFAULT 0"),
        t + u8(" ALTER COLUMN \"note\" SET NOT NULL"),
        t + u8(" ALTER COLUMN \"note\" DROP DEFAULT"),
        t + u8(" ADD COLUMN \"Code\" character varying(8) NOT NULL DEFAULT 'x'"),
        t + u8(" ADD PRIMARY KEY (\"id\", \"Code\")"),
        u8("CREATE UNIQUE INDEX \"orders_note_idx\" ON \"public\".\"orders\" (\"note\")"),
        u8("CREATE UNIQUE INDEX ON \"public\".\"orders\" (\"client\", \"Code\")"),
        t
            + u8(" ADD CONSTRAINT \"fk_self\" FOREIGN KEY (\"client\") REFERENCES \"public\".\"customers\" (\"id\")"
                 " ON DELETE SET NULL ON UPDATE CASCADE"),
        t + u8(" RENAME TO \"Orders \"\"2\"\"\""),
    };
    // Seventeen statements come from eleven changes: customer_id counts once but needs four, for
    // its rename, type, nullability and default.
    EXPECT_EQ(statementsOf(draft), expected);
    // Dropped items: the region column, the expression index, the foreign key; changed: customer,
    // note, the note index; added: Code, the unnamed index, fk_self; the rename and the key.
    EXPECT_EQ(draft.changeCount(), 11);
}

TEST(DDLScriptBuilderTest, DefaultAndKeyTransitions)
{
    struct Case {
        const char *what;
        std::optional<QString> before, after;
        std::optional<const char *> statement;
    };
    // A statement appears only when before and after differ, and nullopt differs from blank text:
    // a blank where nothing was set still gives DROP DEFAULT. The expression is not trimmed, so
    // the spaces around now() reach the SQL.
    const QList<Case> cases = {
        {"none to none", std::nullopt, std::nullopt, std::nullopt},
        {"unchanged", u8("1"), u8("1"), std::nullopt},
        {"set", std::nullopt, u8(" now() "), " SET DEFAULT  now() "},
        {"blank where there was none", std::nullopt, u8(" \t"), " DROP DEFAULT"},
        {"removed", u8("1"), std::nullopt, " DROP DEFAULT"},
        {"emptied", u8("1"), u8(""), " DROP DEFAULT"},
    };
    for (const Case &c : cases) {
        TableInfo info = ordersInfo();
        // Index 2 has to be customer_id, the column edited by name below. The old default is set
        // before TableDraft::from, which takes the state that later edits are compared with.
        info.columns[2].defaultExpression = c.before;
        TableDraft draft = TableDraft::from(info);
        column(draft, "customer_id").defaultExpression = c.after;
        QStringList expected;
        if (c.statement)
            expected.append(u8("ALTER TABLE \"public\".\"orders\" ALTER COLUMN \"customer_id\"") + u8(*c.statement));
        EXPECT_EQ(statementsOf(draft), expected) << c.what;
    }

    // Removing every key column drops the key and adds none; a dropped key column goes after it.
    TableDraft draft = TableDraft::from(ordersInfo());
    // region is not taken out of the key by hand, yet no ADD PRIMARY KEY follows: a dropped column
    // does not count towards a new key.
    draft.toggleDropColumn(column(draft, "region").id);
    draft.setPrimaryKeyMembership(column(draft, "id").id, false);
    EXPECT_EQ(statementsOf(draft), (QStringList{u8("ALTER TABLE \"public\".\"orders\" DROP CONSTRAINT \"orders_pkey\""),
                                                u8("ALTER TABLE \"public\".\"orders\" DROP COLUMN \"region\"")}));
}

TEST(DDLScriptBuilderTest, CreateStatementsOfANewTable)
{
    // A new table starts with one id column of the given type, already NOT NULL and in the key.
    // The quote inside the schema name is doubled.
    TableDraft draft = TableDraft::createInSchema(u8("Sché\"ma"), u8("new_table"), u8("serial"));
    EXPECT_EQ(statementsOf(draft),
              QStringList{u8("CREATE TABLE \"Sché\"\"ma\".\"new_table\" (\n  \"id\" serial NOT NULL,\n"
                             "  PRIMARY KEY (\"id\")\n)")});

    draft.columns.append(newColumn("Label", "text", true, u8("'?'")));
    draft.columns.append(newColumn("gone", "text"));
    // A column that is both new and dropped leaves no trace in CREATE TABLE.
    draft.columns.last().isDropped = true; // as an import plan may leave it
    // Leaving the key does not make id nullable: NOT NULL stays in the expected text.
    draft.setPrimaryKeyMembership(draft.columns[0].id, false);
    draft.indexes.append(newIndex("label_idx", {u8("Label")}));
    draft.foreignKeys.append(
        newForeignKey("", {u8("id")}, {u8("public"), u8("other")}, {u8("id")}, FKAction::NoAction, FKAction::Restrict));
    const QString n = u8("\"Sché\"\"ma\".\"new_table\"");
    EXPECT_EQ(statementsOf(draft),
              (QStringList{
                  u8("CREATE TABLE ") + n + u8(" (\n  \"id\" serial NOT NULL,\n  \"Label\" text DEFAULT '?'\n)"),
                  u8("CREATE INDEX \"label_idx\" ON ") + n + u8(" (\"Label\")"),
                  u8("ALTER TABLE ") + n
                      + u8(" ADD FOREIGN KEY (\"id\") REFERENCES \"public\".\"other\" (\"id\") ON UPDATE RESTRICT")}));
}

TEST(DDLScriptBuilderTest, ClausesAndPreview)
{
    const TableIdentifier table{u8("s"), u8("t")};
    // A column name keeps its outer spaces, unlike index and constraint names, and the type is
    // copied with its trailing space. A blank default gives no DEFAULT clause here.
    EXPECT_EQ(DDLScriptBuilder::columnClause(newColumn(" a\"b ", "int4 ", true, u8("\t")), ddlDialect),
              u8("\" a\"\"b \" int4 "));
    EXPECT_EQ(DDLScriptBuilder::createIndexStatement(newIndex(" \t", {u8("a"), u8("B")}), table, ddlDialect),
              u8("CREATE INDEX ON \"s\".\"t\" (\"a\", \"B\")"));
    for (const FKAction action : allFKActions) {
        const QString statement = DDLScriptBuilder::addForeignKeyStatement(newForeignKey(" k ", {u8("a")}, table,
                                                                                         {u8("b")}, action,
                                                                                         FKAction::NoAction),
                                                                           u8("T"), ddlDialect);
        const QString head = u8(
            "ALTER TABLE T ADD CONSTRAINT \"k\" FOREIGN KEY (\"a\") REFERENCES \"s\".\"t\" (\"b\")");
        // NO ACTION is the SQL default, so its clause is left out. The table name T goes in as
        // given, without quoting, so a caller has to pass it already quoted.
        EXPECT_EQ(statement, action == FKAction::NoAction ? head : head + u8(" ON DELETE ") + rawValue(action));
    }

    EXPECT_EQ(DDLScriptBuilder::previewScript({u8("A"), u8("B")}), u8("BEGIN;\nA;\nB;\nCOMMIT;"));
    EXPECT_EQ(DDLScriptBuilder::previewScript({}), u8("BEGIN;\nCOMMIT;"));
}
