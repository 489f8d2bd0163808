/*
 * Exercises the editable copy of a table without a store or a server. Most tests build a draft
 * from the same orders description, edit it directly or through its toggles, and then look at item
 * states, the change count, the key comparison or the validation message. Items are addressed by
 * id, and a draft keeps the loaded originals beside the edited values, which is how it can tell a
 * change from a restored value. Table-driven tests start each case from a new draft, so cases do
 * not affect one another.
 */
#include "DraftFixtures.h"

#include "core/ddl/DDLScriptBuilder.h"
#include "core/postgres/PostgresSQLDialect.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelidor;
using namespace pelidor::test;

TEST(TableDraftTest, AnUntouchedDraftOfATableHasNothingToDo)
{
    const TableInfo info = ordersInfo();
    const TableDraft draft = TableDraft::from(info);

    EXPECT_EQ(draft.originalTable, info.table);
    EXPECT_EQ(draft.originalPrimaryKeyName, info.primaryKeyName);
    EXPECT_EQ(draft.primaryKeyColumnNames(), info.primaryKeyColumns);
    ASSERT_EQ(draft.columns.size(), 4);
    EXPECT_EQ(draft.columns[3].original, info.columns[3]);
    EXPECT_EQ(draft.columns[3].defaultExpression, u8("'none'::text"));
    EXPECT_EQ(draft.foreignKeys[0].onDelete, FKAction::Cascade);
    for (const ColumnDraft &column : draft.columns)
        EXPECT_EQ(column.state(), DraftItemState::Unchanged);
    EXPECT_EQ(draft.indexes[0].state(), DraftItemState::Unchanged);
    // The first index has plain columns and can be edited field by field; the second is built on
    // an expression and can only be kept or dropped.
    EXPECT_TRUE(draft.indexes[0].isFieldEditable());
    EXPECT_FALSE(draft.indexes[1].isFieldEditable());
    EXPECT_FALSE(draft.primaryKeyChanged());
    EXPECT_FALSE(draft.isRenamed());
    EXPECT_EQ(draft.changeCount(), 0);
    EXPECT_EQ(draft.validationError(), std::nullopt);
    EXPECT_TRUE(DDLScriptBuilder::statements(draft, PostgresSQLDialect()).isEmpty());

    // Copies are independent values, and two drafts of one table differ by their item ids.
    TableDraft copy = draft;
    // This write must stay in the copy, so the original is checked right after it.
    copy.columns[0].name = u8("changed");
    EXPECT_EQ(draft.columns[0].name, u8("id"));
    EXPECT_NE(TableDraft::from(info), draft);
}

TEST(TableDraftTest, ANewTableStartsWithItsKeyColumn)
{
    const TableDraft draft = TableDraft::createInSchema(u8("public"), u8("new_table"), u8("serial"));
    EXPECT_FALSE(draft.originalTable);
    ASSERT_EQ(draft.columns.size(), 1);
    const ColumnDraft &id = draft.columns[0];
    EXPECT_EQ(id.name, u8("id"));
    EXPECT_EQ(id.typeName, u8("serial"));
    EXPECT_FALSE(id.isNullable);
    EXPECT_FALSE(id.original);
    // The key refers to columns by id rather than by name, so it holds when a column is renamed.
    EXPECT_EQ(draft.primaryKeyColumnIDs, QList<QUuid>{id.id});
    // There was no key before, so having one at all is a change.
    EXPECT_TRUE(draft.primaryKeyChanged());
    EXPECT_EQ(draft.changeCount(), 2); // the added column and the key
    EXPECT_FALSE(draft.isRenamed());
    EXPECT_EQ(draft.validationError(), std::nullopt);
}

TEST(TableDraftTest, ChangeCountFollowsItemStatesRenameAndKey)
{
    struct Case {
        const char *what;
        std::function<void(TableDraft &)> edit;
        int changeCount;
        bool keyChanged;
    };
    const QList<Case> cases = {
        {"drop a key column", [](TableDraft &d) { d.toggleDropColumn(column(d, "id").id); }, 2, true},
        {"undrop it: its key membership stays lost",
         [](TableDraft &d) {
             // Dropping a column also takes it out of the key, so a drop counts as two changes:
             // the column and the key.
             d.toggleDropColumn(column(d, "id").id);
             // The second toggle makes the column unchanged again but does not put it back into
             // the key, which leaves one change.
             d.toggleDropColumn(column(d, "id").id);
         },
         1, true},
        {"rename a key column", [](TableDraft &d) { column(d, "region").name = u8("area"); }, 1, false},
        {"only a conversion expression", [](TableDraft &d) { column(d, "note").usingExpression = u8("note::text"); }, 0,
         false},
        {"default removed", [](TableDraft &d) { column(d, "note").defaultExpression.reset(); }, 1, false},
        {"reorder the key",
         [](TableDraft &d) {
             // The key starts as id, region. Taking id out and ticking it again appends it, giving
             // region, id: the same columns in another order, which is one change to the key and
             // none to the columns.
             d.setPrimaryKeyMembership(column(d, "id").id, false);
             d.setPrimaryKeyMembership(column(d, "id").id, true);
         },
         1, true},
        {"a new key column",
         [](TableDraft &d) {
             // Counts twice, once for the added column and once for the longer key.
             d.columns.append(newColumn("extra", "integer"));
             d.setPrimaryKeyMembership(d.columns.last().id, true);
         },
         2, true},
        {"add and remove a new column",
         [](TableDraft &d) {
             // A new column has no original to go back to, so dropping it removes it from the list
             // and the count returns to zero.
             d.columns.append(newColumn("extra", "integer"));
             d.toggleDropColumn(d.columns.last().id);
         },
         0, false},
        {"rename the table", [](TableDraft &d) { d.name = u8("Orders"); }, 1, false},
        {"change and drop indexes",
         [](TableDraft &d) {
             // One index modified, one dropped and one added make three changes.
             index(d, "orders_note_idx").isUnique = true;
             d.toggleDropIndex(index(d, "orders_lower_idx").id);
             d.indexes.append(newIndex("", {u8("note")}));
         },
         3, false},
        {"drop a foreign key and add one",
         [](TableDraft &d) {
             // The dropped key and the new one count separately, so replacing a foreign key is two
             // changes.
             d.toggleDropForeignKey(foreignKey(d, "orders_customer_fk").id);
             d.foreignKeys.append(newForeignKey("", {u8("id")}, {u8("public"), u8("x")}, {u8("id")}));
         },
         2, false},
    };
    for (const Case &c : cases) {
        TableDraft draft = TableDraft::from(ordersInfo());
        c.edit(draft);
        EXPECT_EQ(draft.changeCount(), c.changeCount) << c.what;
        EXPECT_EQ(draft.primaryKeyChanged(), c.keyChanged) << c.what;
    }
}

TEST(TableDraftTest, ItemStatesAndToggles)
{
    TableDraft draft = TableDraft::from(ordersInfo());
    ColumnDraft &note = column(draft, "note");
    note.typeName = u8("varchar(10)");
    EXPECT_EQ(note.state(), DraftItemState::Modified);
    draft.toggleDropColumn(note.id);
    // The column was retyped and then dropped; the drop takes precedence over the modification.
    EXPECT_EQ(column(draft, "note").state(), DraftItemState::Dropped);
    // Appending may move the list's storage, so the note reference taken above is not used from
    // here on.
    draft.columns.append(newColumn("extra", "text"));
    EXPECT_EQ(draft.columns.last().state(), DraftItemState::Added);

    // Existing indexes and keys flip their flag; new ones leave the list.
    const QUuid noteIndex = index(draft, "orders_note_idx").id;
    draft.toggleDropIndex(noteIndex);
    EXPECT_EQ(index(draft, "orders_note_idx").state(), DraftItemState::Dropped);
    // The second toggle restores the index fully, unlike a key column, which would lose its
    // membership.
    draft.toggleDropIndex(noteIndex);
    EXPECT_EQ(index(draft, "orders_note_idx").state(), DraftItemState::Unchanged);
    draft.indexes.append(newIndex("fresh", {u8("id")}));
    draft.toggleDropIndex(draft.indexes.last().id);
    // The two loaded indexes remain; the new one has gone from the list.
    EXPECT_EQ(draft.indexes.size(), 2);
    const QUuid fk = draft.foreignKeys[0].id;
    draft.foreignKeys[0].name = u8("renamed"); // existing keys are never reported as modified
    EXPECT_EQ(draft.foreignKeys[0].state(), DraftItemState::Unchanged);
    draft.toggleDropForeignKey(fk);
    EXPECT_EQ(draft.foreignKeys[0].state(), DraftItemState::Dropped);

    // Unknown ids change nothing.
    const TableDraft before = draft;
    // The three toggles share one signature, so member pointers let a single loop try them with an
    // id that no item has.
    for (const auto &toggle :
         {&TableDraft::toggleDropColumn, &TableDraft::toggleDropIndex, &TableDraft::toggleDropForeignKey})
        (draft.*toggle)(QUuid::createUuid());
    draft.setPrimaryKeyMembership(QUuid::createUuid(), true);
    EXPECT_EQ(draft, before);
}

TEST(TableDraftTest, KeyMembershipKeepsTickOrderAndRefusesDroppedColumns)
{
    TableDraft draft = TableDraft::from(ordersInfo());
    const QUuid id = column(draft, "id").id, region = column(draft, "region").id, note = column(draft, "note").id;
    draft.setPrimaryKeyMembership(note, true);
    // Ticking a column that is already in the key must not enter it twice.
    draft.setPrimaryKeyMembership(note, true);
    EXPECT_EQ(draft.primaryKeyColumnIDs, (QList<QUuid>{id, region, note}));
    draft.setPrimaryKeyMembership(note, false);
    draft.toggleDropColumn(note);
    // The column is dropped at this point, so the tick is refused and the key stays at id, region.
    draft.setPrimaryKeyMembership(note, true);
    EXPECT_EQ(draft.primaryKeyColumnIDs, (QList<QUuid>{id, region}));

    // Key names follow renames and skip dropped columns; the key change compares loaded names.
    column(draft, "region").name = u8("area");
    EXPECT_EQ(draft.primaryKeyColumnNames(), (QStringList{u8("id"), u8("area")}));
    EXPECT_FALSE(draft.primaryKeyChanged());
    draft.primaryKeyColumnIDs.append(note); // written directly, as an import plan may
    // The dropped column's id is in the list, but the names leave it out, so the key still
    // compares equal to the loaded one.
    EXPECT_EQ(draft.primaryKeyColumnNames(), (QStringList{u8("id"), u8("area")}));
    EXPECT_FALSE(draft.primaryKeyChanged());
}

TEST(TableDraftTest, ValidationReportsTheFirstProblem)
{
    struct Case {
        const char *what;
        std::function<void(TableDraft &)> edit;
        // No value means that the draft must pass validation.
        std::optional<const char *> error;
    };
    const TableIdentifier elsewhere{u8("public"), u8("customers")};
    const QList<Case> cases = {
        {"blank table name", [](TableDraft &d) { d.name = u8(" \t "); }, "table name is empty"},
        {"no active column",
         [](TableDraft &d) {
             // Toggling while looping works because these columns are loaded ones: the toggle sets
             // their flag and leaves the list's length alone.
             for (const ColumnDraft &c : d.columns)
                 d.toggleDropColumn(c.id);
         },
         "a table needs at least one column"},
        {"blank name and blank type", [](TableDraft &d) { d.columns.append(newColumn("  ", "")); },
         "a column name is empty"},
        {"names equal once trimmed", [](TableDraft &d) { d.columns.append(newColumn("\tnote ", "text")); },
         "duplicate column name “note”"},
        {"a dropped column is no duplicate",
         [](TableDraft &d) {
             // The old column keeps its place in the draft as dropped, and its name is free for a
             // new one.
             d.toggleDropColumn(column(d, "note").id);
             d.columns.append(newColumn("note", "text"));
         },
         std::nullopt},
        {"blank type", [](TableDraft &d) { d.columns.append(newColumn(" extra", " ")); }, "column “extra” has no type"},
        {"key change without the old key's name",
         [](TableDraft &d) {
             // Changing an existing key means dropping its constraint by name, so the edit is
             // refused when that name was not loaded.
             d.originalPrimaryKeyName.reset();
             d.setPrimaryKeyMembership(column(d, "region").id, false);
         },
         "primary-key constraint name unknown — refresh the table first"},
        {"renaming a key column is no key change",
         [](TableDraft &d) {
             d.originalPrimaryKeyName.reset();
             // The key is compared by the loaded column names, so this rename leaves it unchanged
             // and the missing constraint name does not matter.
             column(d, "id").name = u8("ident");
         },
         std::nullopt},
        {"changed expression index", [](TableDraft &d) { index(d, "orders_lower_idx").name = u8("lower_idx"); },
         "index “lower_idx” uses expressions or options the editor cannot stage — drop it here and recreate it in SQL"},
        {"expression index dropped", [](TableDraft &d) { d.toggleDropIndex(index(d, "orders_lower_idx").id); },
         std::nullopt},
        {"index without columns", [](TableDraft &d) { d.indexes.append(newIndex("", {})); }, "index “” has no columns"},
        {"index on an unknown column",
         [](TableDraft &d) {
             // The index has one known and one unknown column. The message names the unknown one
             // and quotes the index name with its spaces, whereas column names are trimmed in
             // their messages.
             d.indexes.append(newIndex(" by x ", {u8("id"), u8("x")}));
         },
         "index “ by x ” references unknown column “x”"},
        {"index on a dropped column",
         [](TableDraft &d) {
             // The index is modified as well as losing its column, so its column list is put to
             // the test against the remaining columns.
             index(d, "orders_note_idx").isUnique = true;
             d.toggleDropColumn(column(d, "note").id);
         },
         "index “orders_note_idx” references unknown column “note”"},
        {"new key without local columns",
         [&](TableDraft &d) { d.foreignKeys.append(newForeignKey("k", {}, elsewhere, {})); },
         "a foreign key has no local columns"},
        {"column counts before the referenced table",
         [](TableDraft &d) {
             // Two faults in one key: two local columns against one referenced, and a blank table
             // name. The count is reported, which fixes the order of the checks.
             d.foreignKeys.append(newForeignKey("k", {u8("id"), u8("region")}, {u8("public"), u8("")}, {u8("id")}));
         },
         "foreign key “k” column counts do not match"},
        {"no referenced table",
         [](TableDraft &d) {
             // With the counts equal, one to one, the blank table name is what gets reported.
             d.foreignKeys.append(newForeignKey("k", {u8("id")}, {u8("public"), u8(" ")}, {u8("id")}));
         },
         "foreign key “k” has no referenced table"},
        {"key on an unknown column",
         [&](TableDraft &d) { d.foreignKeys.append(newForeignKey("k", {u8("nope")}, elsewhere, {u8("id")})); },
         "foreign key references unknown column “nope”"},
        {"existing keys are not checked", [](TableDraft &d) { d.foreignKeys[0].columns.clear(); }, std::nullopt},
        {"valid additions",
         [&](TableDraft &d) {
             // The column is entered with spaces around it, while the index and the foreign key
             // call it extra. They match because names are trimmed before the comparison.
             d.columns.append(newColumn(" extra ", "integer"));
             d.indexes.append(newIndex("", {u8("extra"), u8("id")}, true));
             d.foreignKeys.append(newForeignKey("", {u8("extra")}, elsewhere, {u8("id")}));
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        TableDraft draft = TableDraft::from(ordersInfo());
        c.edit(draft);
        // Turns the plain text into the optional string that validationError returns, keeping no
        // value as no error.
        const std::optional<QString> expected = c.error ? std::optional(u8(*c.error)) : std::nullopt;
        EXPECT_EQ(draft.validationError(), expected) << c.what;
    }

    // A table that had no key may get one.
    TableInfo keyless = ordersInfo();
    keyless.primaryKeyColumns.clear();
    // The constraint name is missing here too, but with no old key there is nothing to drop, so
    // the new key is valid.
    keyless.primaryKeyName.reset();
    TableDraft draft = TableDraft::from(keyless);
    draft.setPrimaryKeyMembership(column(draft, "id").id, true);
    EXPECT_TRUE(draft.primaryKeyChanged());
    EXPECT_EQ(draft.validationError(), std::nullopt);
}
