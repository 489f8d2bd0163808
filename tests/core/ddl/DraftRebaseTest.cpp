/*
 * Checks how a draft that was edited further while its statements ran is carried over to the table
 * as read back. Each test starts from persisted(), which gives the draft that ran and the draft of
 * the resulting table, and passes both to DraftRebase::rebase with the current draft in between.
 * The outcome is compared directly or through the statements it would generate next, so no server
 * is needed.
 */
#include "DraftFixtures.h"

#include "core/ddl/DDLScriptBuilder.h"
#include "core/ddl/DraftRebase.h"
#include "core/postgres/PostgresSQLDialect.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// The orders table edited by a persist, and the table as it reads after that persist.
struct Persisted {
    // Still holds the edits as staged, the dropped index included.
    TableDraft ran;
    TableDraft loaded;
};

Persisted persisted()
{
    TableDraft ran = TableDraft::from(ordersInfo());
    column(ran, "customer_id").name = u8("client");
    ran.columns.append(newColumn("extra", "text"));
    ran.indexes.append(newIndex(" ", {u8("extra")}));
    ran.toggleDropIndex(index(ran, "orders_note_idx").id);
    ran.foreignKeys.append(newForeignKey("fk_new", {u8("extra")}, {u8("public"), u8("x")}, {u8("k")}));

    // Written by hand to mirror the edits above one for one, so a change to either half needs its
    // counterpart in the other.
    TableInfo after = ordersInfo();
    after.columns[2].name = u8("client");
    after.columns.append({u8("extra"), u8("text"), true, std::nullopt, 5});
    // The blank-named index returns with a name such as the server would choose, so it cannot be
    // matched to the draft's item by name.
    after.indexes = {after.indexes[1],
                     {u8("orders_extra_idx"), false, u8("CREATE INDEX orders_extra_idx ON …"), {u8("extra")}}};
    // The existing foreign key follows the rename of customer_id to client.
    after.foreignKeys[0].columns = {u8("client")};
    after.foreignKeys.append({u8("fk_new"),
                              {u8("extra")},
                              {u8("public"), u8("x")},
                              {u8("k")},
                              FKAction::NoAction,
                              FKAction::NoAction,
                              u8("FOREIGN KEY …")});
    return {ran, TableDraft::from(after)};
}

} // namespace

TEST(DraftRebaseTest, WithoutLaterEditsTheTableAsReadBackIsTheResult)
{
    const Persisted p = persisted();
    // Passing the same draft as run and as current means nothing was edited since.
    EXPECT_EQ(DraftRebase::rebase(p.ran, p.ran, p.loaded), p.loaded);
}

TEST(DraftRebaseTest, EditsMadeWhileTheStatementsRanStayStaged)
{
    const Persisted p = persisted();
    TableDraft current = p.ran;
    column(current, "extra").name = u8("extra2");      // made by the run, renamed since
    column(current, "client").typeName = u8("bigint"); // renamed by the run, retyped since
    current.setPrimaryKeyMembership(column(current, "extra2").id, true);
    current.columns.append(newColumn("later", "text"));            // added since
    // The index has a blank name in this draft, so it is taken by position as the last one
    // appended.
    current.toggleDropIndex(current.indexes.last().id);            // made by the run, removed since
    // A second toggle cancels the drop. The index is already gone from the database, so keeping it
    // means creating it again.
    current.toggleDropIndex(index(current, "orders_note_idx").id); // dropped by the run, kept since
    foreignKey(current, "fk_new").name = u8("renamed");            // existing keys cannot be altered
    current.name = u8("orders2");

    const TableDraft rebased = DraftRebase::rebase(p.ran, current, p.loaded);
    const QString t = u8("ALTER TABLE \"public\".\"orders\"");
    // Only the difference from the loaded table remains: "client" is retyped but not renamed
    // again. Drops come first, columns are renamed and added before the key that uses them, and
    // the table is renamed last because the earlier statements use its old name.
    EXPECT_EQ(DDLScriptBuilder::statements(rebased, PostgresSQLDialect()),
              (QStringList{u8("DROP INDEX \"public\".\"orders_extra_idx\""), t + u8(" DROP CONSTRAINT \"orders_pkey\""),
                           t + u8(" RENAME COLUMN \"extra\" TO \"extra2\""),
                           t + u8(" ALTER COLUMN \"client\" TYPE bigint"), t + u8(" ADD COLUMN \"later\" text"),
                           t + u8(" ADD PRIMARY KEY (\"id\", \"region\", \"extra2\")"),
                           u8("CREATE INDEX \"orders_note_idx\" ON \"public\".\"orders\" (\"note\")"),
                           t + u8(" RENAME TO \"orders2\"")}));
    // Unchanged items are those of the table read back, ids included.
    EXPECT_EQ(column(rebased, "note"), column(p.loaded, "note"));
    EXPECT_EQ(rebased.foreignKeys, p.loaded.foreignKeys);
}
