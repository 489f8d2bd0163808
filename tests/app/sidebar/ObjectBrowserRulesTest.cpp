/*
 * Checks the sidebar's rules with literal input, without showing a window or reaching a server.
 * The helpers build catalog objects and saved-query nodes in few words and flatten results into
 * string lists, so that one comparison covers both contents and order. Most tests call static
 * functions and keep nothing between calls; the hover test alone feeds a series of events to an
 * object with state. Where a rule names a symbol, the test also checks that the name yields an
 * icon.
 */
#include "app/base/ObjectKindSymbol.h"
#include "app/base/SystemSymbol.h"
#include "app/sidebar/DestructiveAction.h"
#include "app/sidebar/HistoryListModel.h"
#include "app/sidebar/ObjectBrowserHeaderModel.h"
#include "app/sidebar/ObjectListRows.h"
#include "app/sidebar/ObjectSearchModel.h"
#include "app/sidebar/ObjectKindGroup.h"
#include "app/sidebar/ObjectMenus.h"
#include "app/sidebar/TypedConfirmationSheet.h"
#include "core/models/SavedQueryNode.h"
#include "core/workspace/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

namespace pelidor::test {

namespace {

// The schema is fixed to public, so objects differ by kind, name and arguments. Arguments are
// given for functions, where they tell overloads apart.
DatabaseObject object(DatabaseObjectKind kind, const QString &name, std::optional<QString> arguments = std::nullopt)
{
    return DatabaseObject{kind, QStringLiteral("public"), name, std::move(arguments)};
}

// Joins name and arguments without a gap, so total with "a integer" reads "totala integer". Absent
// and empty arguments both leave the bare name.
QStringList names(const QList<DatabaseObject> &objects)
{
    QStringList result;
    for (const DatabaseObject &item : objects)
        result.append(item.name + item.identityArguments.value_or(QString()));
    return result;
}

// A template, so that it takes the items of object menus and schema menus whatever action type
// they carry. Separators become a dash and thus count in the comparison.
template <typename Action>
QStringList titles(const QList<ContextMenuItem<Action>> &items)
{
    QStringList result;
    for (const ContextMenuItem<Action> &item : items)
        result.append(item.isSeparator() ? QStringLiteral("—") : item.title);
    return result;
}

// The path ignores any folder the node is later put in, so two queries of the same name have equal
// URLs wherever they stand in a tree.
SavedQueryNode query(const QString &name)
{
    return {QUrl::fromLocalFile(QStringLiteral("/q/") + name + QStringLiteral(".sql")),
            name,
            SavedQueryNode::Kind::Query,
            {}};
}

SavedQueryNode folder(const QString &name, QList<SavedQueryNode> children)
{
    return {QUrl::fromLocalFile(QStringLiteral("/q/") + name), name, SavedQueryNode::Kind::Folder, std::move(children)};
}

} // namespace

// The input is shuffled on purpose. A case-sensitive sort would put Beta before alpha and Total
// before both totals; a sort that is not stable could swap the two totals.
TEST(ObjectKindGroupTest, GroupsByKindInFixedOrderSortingNamesCaseInsensitivelyAndStably)
{
    using K = DatabaseObjectKind;
    const QList<ObjectKindGroup> groups = ObjectKindGroup::group({
        object(K::Function, QStringLiteral("total"), QStringLiteral("a integer")),
        object(K::Table, QStringLiteral("Gamma")),
        object(K::View, QStringLiteral("c")),
        object(K::Sequence, QStringLiteral("ids")),
        object(K::Table, QStringLiteral("alpha")),
        object(K::MaterializedView, QStringLiteral("b")),
        object(K::Function, QStringLiteral("Total"), QStringLiteral("")),
        object(K::View, QStringLiteral("a")),
        object(K::Table, QStringLiteral("Beta")),
        object(K::Function, QStringLiteral("total"), QStringLiteral("b text")),
    });
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].label, QStringLiteral("Tables"));
    EXPECT_EQ(names(groups[0].objects), (QStringList{"alpha", "Beta", "Gamma"}));
    EXPECT_EQ(groups[1].label, QStringLiteral("Views"));
    // b is the materialized view: it shares the group of the plain views and is sorted among them.
    EXPECT_EQ(names(groups[1].objects), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(groups[2].label, QStringLiteral("Sequences"));
    EXPECT_EQ(groups[3].label, QStringLiteral("Functions"));
    // Names equal but for case compare equal: the catalog's order stays.
    EXPECT_EQ(names(groups[3].objects), (QStringList{"totala integer", "Total", "totalb text"}));

    // A kind without objects gives no group at all, so functions alone are group 0 and not the
    // last of four.
    const QList<ObjectKindGroup> onlyFunctions = ObjectKindGroup::group({object(K::Function, QStringLiteral("f"))});
    ASSERT_EQ(onlyFunctions.size(), 1);
    EXPECT_EQ(onlyFunctions[0].label, QStringLiteral("Functions"));
    EXPECT_TRUE(ObjectKindGroup::group({}).isEmpty());

    // Runs over the full list of kinds, so a kind added without a drawable symbol fails here.
    for (const DatabaseObjectKind kind : allDatabaseObjectKinds)
        EXPECT_FALSE(systemSymbol(objectKindSymbol(kind)).isNull()) << objectKindSymbol(kind).toStdString();
}

TEST(ObjectMenusTest, ListTheItemsOfEachKindAndOfSchemas)
{
    using K = DatabaseObjectKind;
    EXPECT_EQ(titles(ObjectMenus::objectRowItems(K::Table)),
              (QStringList{"Open", "Open Structure", "Rename…", "—", "New Table", "—", "Truncate…", "Drop Table…", "—",
                           "Import…", "Export…"}));
    EXPECT_EQ(titles(ObjectMenus::objectRowItems(K::View)),
              (QStringList{"Open", "Edit Definition", "—", "New View…", "—", "Drop View…"}));
    EXPECT_EQ(titles(ObjectMenus::objectRowItems(K::MaterializedView)),
              (QStringList{"Open", "Edit Definition", "—", "New View…", "—", "Drop Materialized View…"}));
    // A sequence offers a single item, and no separator may be left over from the groups it lacks.
    EXPECT_EQ(titles(ObjectMenus::objectRowItems(K::Sequence)), QStringList{"Open"});
    EXPECT_EQ(titles(ObjectMenus::objectRowItems(K::Function)),
              (QStringList{"Open", "Edit Definition", "—", "New Function…", "—", "Drop Function…"}));
    EXPECT_EQ(titles(ObjectMenus::schemaRowItems()), (QStringList{"New SQL Script Here", "—", "New Table", "New View…",
                                                                  "New Function…", "—", "Export Tables…"}));

    // "Rename…" is "Open Structure" by another name; "Open" runs the row's own open.
    const auto table = ObjectMenus::objectRowItems(K::Table);
    // Indexes count the separators: 3, 5 and 8 are dashes, which puts Truncate at 6, Drop at 7 and
    // Import at 9. A new item shifts the ones after it.
    EXPECT_FALSE(table[0].action.has_value());
    EXPECT_EQ(table[1].action, ObjectMenuAction::OpenStructure);
    EXPECT_EQ(table[2].action, ObjectMenuAction::OpenStructure);
    EXPECT_EQ(table[6].action, ObjectMenuAction::Truncate);
    EXPECT_EQ(table[7].action, ObjectMenuAction::Drop);
    EXPECT_EQ(table[9].action, ObjectMenuAction::ImportTable);
    EXPECT_EQ(table[10].action, ObjectMenuAction::ExportTable);
}

// Id and title carry schema and name as they are, without SQL quoting, even with spaces or quotes
// in them. A function's arguments appear in neither, and the object name, without its schema, is
// what the user has to type.
TEST(DestructiveActionTest, NamesItsConfirmation)
{
    using K = DatabaseObjectKind;
    struct Case {
        DestructiveAction action;
        QString id, title, objectName, confirmTitle;
    };
    const Case cases[] = {
        {DestructiveAction::truncate({QStringLiteral("public"), QStringLiteral("t")}), "truncate-public.t",
         "Truncate table public.t?", "t", "Truncate"},
        {DestructiveAction::drop({K::MaterializedView, QStringLiteral("public"), QStringLiteral("mv"), {}}),
         "drop-public.mv", "Drop materialized view public.mv?", "mv", "Drop"},
        {DestructiveAction::drop({K::Function, QStringLiteral("Sales"), QStringLiteral("f"), QStringLiteral("a int")}),
         "drop-Sales.f", "Drop function Sales.f?", "f", "Drop"},
        {DestructiveAction::drop({K::Table, QStringLiteral("my schema"), QStringLiteral("Odd \"name\""), {}}),
         "drop-my schema.Odd \"name\"", "Drop table my schema.Odd \"name\"?", "Odd \"name\"", "Drop"},
        {DestructiveAction::drop({K::Sequence, QStringLiteral("s"), QStringLiteral("ids"), {}}), "drop-s.ids",
         "Drop sequence s.ids?", "ids", "Drop"},
        {DestructiveAction::drop({K::View, QStringLiteral("s"), QStringLiteral("v"), {}}), "drop-s.v", "Drop view s.v?",
         "v", "Drop"},
    };
    for (const Case &c : cases) {
        // Names the failing case, since the checks below share their lines between all cases.
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(c.action.id(), c.id);
        EXPECT_EQ(c.action.sheetTitle(), c.title);
        EXPECT_EQ(c.action.objectName(), c.objectName);
        EXPECT_EQ(c.action.confirmTitle(), c.confirmTitle);
    }
}

TEST(TypedConfirmationRuleTest, AcceptsOnlyTheWholeNameUpToCanonicalEquivalence)
{
    // The same visible word in two encodings: é as one code point, and e followed by a combining
    // accent. They differ in length, so a plain string comparison would refuse one for the other.
    const QString precomposed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    struct Case {
        QString typed, name;
        bool confirms;
    };
    // Nothing is trimmed or folded: other case, a blank at either end, a missing letter and empty
    // input all fail. Both directions of the accented pair are tried, and dropping the accent
    // altogether is refused.
    const Case cases[] = {
        {"", "orders", false},           {"orders", "orders", true},      {"Orders", "orders", false},
        {"orders ", "orders", false},    {" orders", "orders", false},    {"order", "orders", false},
        {decomposed, precomposed, true}, {precomposed, decomposed, true}, {"cafe", precomposed, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TypedConfirmationSheet::isConfirmed(c.typed, c.name), c.confirms) << c.typed.toStdString();
}

TEST(ObjectBrowserHeaderModelTest, PickerPutsAnUnlistedSelectedDatabaseFirst)
{
    const QStringList listed{QStringLiteral("a"), QStringLiteral("b")};
    // A selected database that is already listed stays where it is; only an unlisted one is put in
    // front.
    EXPECT_EQ(ObjectBrowserHeaderModel::pickerDatabases(listed, QStringLiteral("b")), listed);
    EXPECT_EQ(ObjectBrowserHeaderModel::pickerDatabases(listed, QStringLiteral("c")), (QStringList{"c", "a", "b"}));
    // With no list yet, the picker can still show the current database.
    EXPECT_EQ(ObjectBrowserHeaderModel::pickerDatabases({}, QStringLiteral("c")), QStringList{"c"});
}

TEST(ObjectListRowsTest, HoverSurvivesALateLeaveOfThePreviousObjectRow)
{
    // Declared first and so destroyed last: the two models below hold plain pointers to it.
    const auto workspace = offlineWorkspace();
    ObjectSearchModel search(workspace.get());
    ObjectListRows rows(workspace.get(), &search);
    rows.pointerEntered(QStringLiteral("public.a"));
    rows.pointerEntered(QStringLiteral("public.b"));
    rows.pointerLeft(QStringLiteral("public.a"), false); // arrives after the next row's enter
    // A leave counts only when it names the hovered row. Without that rule, moving from a to b
    // would end with no row highlighted.
    EXPECT_EQ(rows.hoveredObjectID(), QStringLiteral("public.b"));
    rows.pointerLeft(QStringLiteral("public.b"), false);
    EXPECT_EQ(rows.hoveredObjectID(), std::nullopt);

    // Leaving a schema row clears the hover whatever row it names.
    rows.pointerEntered(QStringLiteral("public.b"));
    // The flag marks a schema row. Its key differs from the hovered id, yet the hover is cleared.
    rows.pointerLeft(QStringLiteral("schema:public"), true);
    EXPECT_EQ(rows.hoveredObjectID(), std::nullopt);
}

TEST(HistoryListModelTest, ShowsEachStatementOnOneLineCutWhenLong)
{
    EXPECT_EQ(HistoryListModel::rowText(QStringLiteral("SELECT 1\nFROM t\nWHERE x")),
              QStringLiteral("SELECT 1 FROM t WHERE x"));
    // Only the line feed turns into a space; the carriage return and the tab stay as they are.
    EXPECT_EQ(HistoryListModel::rowText(QStringLiteral("a\r\n\tb")), QStringLiteral("a\r \tb"));
    // Each repeat is 10 characters, so 19 of them and the 9 of the last statement make 199, and
    // the ellipsis fills the 200th place.
    EXPECT_EQ(HistoryListModel::rowText(QStringLiteral("SELECT 1;\n").repeated(100'000)),
              QStringLiteral("SELECT 1; ").repeated(19) + QStringLiteral("SELECT 1;…"));
}

TEST(SavedQueryNodeTest, FlattensFoldersDepthFirstWhereTheyStand)
{
    const QList<SavedQueryNode> tree{
        folder(QStringLiteral("reports"),
               {query(QStringLiteral("first")), folder(QStringLiteral("deep"), {query(QStringLiteral("second"))})}),
        query(QStringLiteral("third")),
        folder(QStringLiteral("other"), {query(QStringLiteral("first"))}),
    };
    // Collected as paths, because the order and the repeats are what matter here.
    QStringList flat;
    for (const SavedQueryNode &node : SavedQueryNode::flattenedQueries(tree))
        flat.append(node.url.toLocalFile());
    // deep yields its query before third, which follows the whole folder. The second first.sql is
    // kept: flattening does not remove duplicates.
    EXPECT_EQ(flat, (QStringList{"/q/first.sql", "/q/second.sql", "/q/third.sql", "/q/first.sql"}));
    // Folders without queries contribute nothing, however deeply they are nested.
    EXPECT_TRUE(SavedQueryNode::flattenedQueries(
                    {folder(QStringLiteral("a"), {folder(QStringLiteral("b"), {})}), folder(QStringLiteral("c"), {})})
                    .isEmpty());
}

} // namespace pelidor::test
