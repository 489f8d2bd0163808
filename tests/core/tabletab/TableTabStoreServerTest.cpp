// The table store against the test PostgreSQL: the statements it sends (as its history records
// them) for loading, paging, sorting, filtering, hiding columns and counting; its footer over
// real estimates; editability; and its browse state through the session file's JSON.

#include "TableTabTestSupport.h"

#include "core/postgres/PostgresTestSupport.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "support/ServerSchemaTest.h"

#include <QJsonDocument>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Phase = TableTabStore::Phase;

// 1,000 rows: every 7th quantity is NULL, the note of row 3 is longer than a grid cell holds.
const char *const ServerFixtureStatements[] = {
    "CREATE TABLE %1.items (id int PRIMARY KEY, name text NOT NULL, qty int, note text, data bytea)",
    "INSERT INTO %1.items SELECT g, 'item ' || g, CASE WHEN g % 7 = 0 THEN NULL ELSE g % 50 END, "
    "CASE WHEN g = 3 THEN repeat('n', 2000) ELSE 'note ' || g END, decode(md5(g::text), 'hex') "
    "FROM generate_series(1, 1000) g",
    // Exact statistics: the estimate is 1000.
    "VACUUM ANALYZE %1.items",
    "CREATE TABLE %1.nokey (a int, b text)",
    "INSERT INTO %1.nokey VALUES (1, 'one'), (2, 'two')",
    "CREATE TABLE %1.composite (k1 int, k2 text, v text, PRIMARY KEY (k2, k1))",
    "INSERT INTO %1.composite VALUES (1, 'b', 'x'), (2, 'a', 'y')",
};

// The analysed table of a million rows that bench/table-first-page.sh reads too: made once per
// cluster, by whichever test process comes first.
const TableIdentifier MillionRows{QStringLiteral("pelidor_fixture"), QStringLiteral("million_rows")};
// CREATE TABLE has no IF NOT EXISTS here, so the list may run only while the table is absent;
// ensureMillionRows() checks that first. The statements are sent one at a time because VACUUM
// cannot run inside a transaction block.
const char *const MillionRowStatements[] = {
    "CREATE SCHEMA IF NOT EXISTS pelidor_fixture",
    "CREATE TABLE pelidor_fixture.million_rows (id bigint PRIMARY KEY, label text NOT NULL, "
    "amount numeric(12,2), created timestamptz NOT NULL)",
    "INSERT INTO pelidor_fixture.million_rows SELECT g, 'row ' || g, g * 1.25, "
    "timestamptz '2024-01-01 00:00:00+00' + g * interval '1 second' FROM generate_series(1, 1000000) g",
    "VACUUM ANALYZE pelidor_fixture.million_rows",
};

// Opens stores on one shared connection and gathers what they send in one history. Tests that open
// several stores therefore see the entries of all of them, and compare sizes against a value taken
// just before the step under test.
class TableTabServerTest : public ServerSchemaTest
{
protected:
    TableTabServerTest() : ServerSchemaTest(QStringLiteral("table tab ")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        // Without a server the fixture creates nothing and leaves items and selectItems empty.
        if (!serverReady())
            return;
        runInSchema(connection, ServerFixtureStatements);
        items = quotedSchema() + QStringLiteral(".\"items\"");
        // The store names each visible column instead of using *, so this spells them out in table
        // order. Tests append the WHERE, ORDER BY and LIMIT parts they expect.
        selectItems = QStringLiteral("SELECT \"id\", \"name\", \"qty\", \"note\", \"data\" FROM ") + items;
    }

    void ensureMillionRows()
    {
        // The lock comes before the check: otherwise two test processes could both find the table
        // missing and both try to create it. The one that waits here finds the table afterwards
        // and skips the build.
        await(connection->execute(QStringLiteral("SELECT pg_advisory_lock(6101)")));
        // to_regclass gives NULL for a missing table or schema where a plain cast to regclass
        // would raise an error.
        if (scalar(connection, QStringLiteral("SELECT to_regclass('pelidor_fixture.million_rows') IS NULL")).boolValue()) {
            for (const char *sql : MillionRowStatements)
                await(connection->execute(QString::fromUtf8(sql)));
        }
        await(connection->execute(QStringLiteral("SELECT pg_advisory_unlock(6101)")));
    }

    // A threshold of 0 leaves the automatic exact count off, whatever the estimate. The callback
    // captures this fixture, so a store must not outlive the test that opened it.
    std::unique_ptr<TableTabStore> open(const TableIdentifier &table, qint64 pageSize = 300, qint64 threshold = 0)
    {
        return std::make_unique<TableTabStore>(table, pg.database, std::make_shared<PostgresSQLDialect>(),
                                               providerOf(connection), pageSize, threshold,
                                               [this](QueryHistoryEntry entry) { history.append(entry); });
    }
    // Takes a bare name and looks it up in this test's own schema; tables elsewhere, such as
    // MillionRows, go through the other overload.
    std::unique_ptr<TableTabStore> open(const char *table, qint64 pageSize = 300, qint64 threshold = 0)
    {
        return open(TableIdentifier{schema, QString::fromUtf8(table)}, pageSize, threshold);
    }

    // Waits for the running load to end and requires success. ASSERT macros need a void function
    // and return from that function alone, so a failure here is recorded but does not stop the
    // calling test.
    static void load(TableTabStore &store)
    {
        ASSERT_TRUE(settle(store));
        ASSERT_EQ(store.phase(), Phase::loaded());
    }

    // Exact counts are recorded in the same history, so after runExactCount() this is the count
    // and not the page. An empty history gives a null string because last() needs an element.
    QString lastSQL() const { return history.isEmpty() ? QString() : history.last().sql; }

    static QStringList names(const QList<ColumnInfo> &columns)
    {
        QStringList names;
        for (const ColumnInfo &column : columns)
            names.append(column.name);
        return names;
    }

    // Holds failed statements too, marked by isError and without a row count.
    QList<QueryHistoryEntry> history;
    QString items;
    QString selectItems;
};

} // namespace

// Walks 1,000 rows in pages of 300: offsets 0, 300 and 600 are full, offset 900 holds the last
// 100. Sorting in between must return to the first page.
TEST_F(TableTabServerTest, PagesAndSortsWithTheBuildersStatements)
{
    auto store = open("items");
    store->activate();
    load(*store);
    // The first page has no OFFSET, and without a chosen sort there is no ORDER BY.
    EXPECT_EQ(lastSQL(), selectItems + QStringLiteral(" LIMIT 300"));
    EXPECT_EQ(history.last().rowCount, 300);
    EXPECT_EQ(history.last().database, pg.database);
    EXPECT_FALSE(history.last().isError);
    EXPECT_EQ(store->estimatedCount(), 1000);
    EXPECT_EQ(store->footerText(), QStringLiteral("1–300 of ~1K"));
    EXPECT_EQ(names(store->displayedColumns()), (QStringList{"id", "name", "qty", "note", "data"}));
    // Row index 2 is id 3, whose note of 2,000 characters is cut; index 3 is the note column. This
    // rests on the unsorted table being read in insertion order.
    EXPECT_TRUE(store->rows()[2][3].isTruncated);

    store->nextPage();
    load(*store);
    EXPECT_EQ(lastSQL(), selectItems + QStringLiteral(" LIMIT 300 OFFSET 300"));
    EXPECT_EQ(store->footerText(), QStringLiteral("301–600 of ~1K"));

    // Each column cycles ascending, descending, unsorted, from the first page.
    const struct {
        const char *column;
        const char *orderBy;
    } sorts[] = {
        {"qty", " ORDER BY \"qty\" ASC"},   {"qty", " ORDER BY \"qty\" DESC"}, {"qty", ""},
        {"name", " ORDER BY \"name\" ASC"}, {"id", " ORDER BY \"id\" ASC"},
    };
    // The first three entries take qty through its whole cycle. The last two show that picking
    // another column replaces the sort, starting at ascending, instead of adding a second key.
    for (const auto &sort : sorts) {
        store->cycleSort(QString::fromUtf8(sort.column));
        // Checked before waiting, since the page index must go back to 0 at once and not when the
        // new rows arrive.
        EXPECT_EQ(store->pageIndex(), 0);
        load(*store);
        EXPECT_EQ(lastSQL(), selectItems + QString::fromUtf8(sort.orderBy) + QStringLiteral(" LIMIT 300"));
    }
    EXPECT_EQ(store->sort(), (SortDescriptor{QStringLiteral("id"), true}));

    // To the last page, which is not full: no next page after it.
    for (int page = 1; page <= 3; ++page) {
        // Three steps from page 0 request offsets 300, 600 and 900.
        store->nextPage();
        load(*store);
    }
    EXPECT_EQ(lastSQL(), selectItems + QStringLiteral(" ORDER BY \"id\" ASC LIMIT 300 OFFSET 900"));
    EXPECT_EQ(store->rows().size(), 100);
    EXPECT_EQ(store->footerText(), QStringLiteral("901–1000 of ~1K"));
    EXPECT_FALSE(store->hasNextPage());
    const qsizetype recorded = history.size();
    // With no next page the call must do nothing: the phase stays loaded, and spin() gives a
    // wrongly queued statement time to show up in the history.
    store->nextPage();
    EXPECT_EQ(store->phase(), Phase::loaded());
    spin();
    EXPECT_EQ(history.size(), recorded);
    store->previousPage();
    load(*store);
    EXPECT_EQ(lastSQL(), selectItems + QStringLiteral(" ORDER BY \"id\" ASC LIMIT 300 OFFSET 600"));
    EXPECT_EQ(store->rows()[0][0].value, DBValue::integer(601));
    // Each successful load recorded one statement: 1 at first, 1 next page, 5 sorts, 3 pages
    // forward and 1 back make 11.
    EXPECT_EQ(store->loadCount(), qint64(history.size()));
}

// Builds up filters step by step, so each expected WHERE contains the conditions of the steps
// before it, then clears them.
TEST_F(TableTabServerTest, QuickFiltersPredicatesAndRawConditions)
{
    auto store = open("items");
    store->activate();
    load(*store);
    const qsizetype recorded = history.size();
    // Nothing to filter on: a cut value, binary data, an unknown column, a row off the page.
    store->quickFilter(2, QStringLiteral("note"));
    store->quickFilter(0, QStringLiteral("data"));
    store->quickFilter(0, QStringLiteral("missing"));
    // A page of 300 has row indexes 0 to 299, so 300 is the first one outside it.
    store->quickFilter(300, QStringLiteral("name"));
    // A filter that was accepted would have put the store into the loading phase, so this shows
    // that all four calls were ignored.
    EXPECT_EQ(store->phase(), Phase::loaded());
    EXPECT_TRUE(store->predicates().isEmpty());

    // Row index 6 is id 7, the first multiple of 7, so its quantity is NULL. Filtering on it has
    // to produce IS NULL, because "= NULL" matches no row in SQL.
    ASSERT_TRUE(store->cell(6, QStringLiteral("qty"))->isNull());
    store->quickFilter(6, QStringLiteral("qty"));
    load(*store);
    EXPECT_EQ(history.size(), recorded + 1);
    EXPECT_EQ(lastSQL(), selectItems + QStringLiteral(" WHERE (\"qty\" IS NULL) LIMIT 300"));
    EXPECT_EQ(store->predicates(),
              (QList<FilterPredicate>{{QStringLiteral("qty"), FilterOperator::IsNull, QString(), true}}));
    // 142 multiples of 7 lie between 1 and 1,000, the last being 994.
    EXPECT_EQ(store->rows().size(), 142);
    // The estimate describes the whole table, so under a filter the total is unknown until an
    // exact count runs.
    EXPECT_EQ(store->footerText(), QStringLiteral("1–142 of ?"));

    store->nextPage(); // a short page: stays
    // Row 0 of the filtered page is id 7. The quick filter is added to the existing predicate and
    // joined with AND.
    store->quickFilter(0, QStringLiteral("name"));
    load(*store);
    EXPECT_EQ(lastSQL(), selectItems + QStringLiteral(" WHERE (\"qty\" IS NULL) AND (\"name\" = 'item 7') LIMIT 300"));

    // The raw condition is kept exactly as typed but trimmed in the statement. Its parentheses
    // keep an OR inside it from loosening the predicates before it.
    store->setPredicates(store->predicates(), QStringLiteral("  id <= 100 \n"));
    load(*store);
    EXPECT_EQ(store->rawWhere(), QStringLiteral("  id <= 100 \n"));
    const QString where = QStringLiteral(" WHERE (\"qty\" IS NULL) AND (\"name\" = 'item 7') AND (id <= 100)");
    EXPECT_EQ(lastSQL(), selectItems + where + QStringLiteral(" LIMIT 300"));
    // The count runs apart from page loading, so it is awaited through isCountingExactly() and not
    // settle(). It repeats the page's WHERE but has no LIMIT.
    store->runExactCount();
    ASSERT_TRUE(waitUntil([&] { return !store->isCountingExactly(); }));
    EXPECT_EQ(lastSQL(), QStringLiteral("SELECT COUNT(*) FROM ") + items + where);
    EXPECT_EQ(store->exactCount(), 1);
    EXPECT_EQ(store->footerText(), QStringLiteral("1–1 of 1"));

    // No filters: no WHERE, no exact count, the estimate again.
    store->setPredicates({}, QString());
    load(*store);
    EXPECT_EQ(store->rawWhere(), std::nullopt);
    // The count of 1 belonged to the old filter, so it must go when the filter changes.
    EXPECT_EQ(store->exactCount(), std::nullopt);
    EXPECT_EQ(lastSQL(), selectItems + QStringLiteral(" LIMIT 300"));
    EXPECT_EQ(store->footerText(), QStringLiteral("1–300 of ~1K"));

    // Blank conditions are kept as typed but filter nothing; at most 32 predicates.
    const FilterPredicate notNull{QStringLiteral("id"), FilterOperator::IsNotNull, QString(), true};
    store->setPredicates(QList<FilterPredicate>(40, notNull), QStringLiteral(" \t "));
    load(*store);
    EXPECT_EQ(store->predicates().size(), 32);
    EXPECT_EQ(store->rawWhere(), QStringLiteral(" \t "));
    // The 40 identical predicates are cut to 32 but not merged, so the condition appears 32 times.
    EXPECT_EQ(lastSQL().count(QStringLiteral("(\"id\" IS NOT NULL)")), 32);
    EXPECT_FALSE(lastSQL().contains(QLatin1String("\t")));
    store->setPredicates({}, QStringLiteral(" \t "));
    // Blank text is still stored as the raw condition, yet it must not count as a filter;
    // otherwise the footer would show "?" in place of the estimate.
    EXPECT_FALSE(store->hasFilters());
    load(*store);
    EXPECT_EQ(store->footerText(), QStringLiteral("1–300 of ~1K"));
}

// Follows editability through hiding columns: a row can be edited only while its whole primary key
// is among the loaded columns.
TEST_F(TableTabServerTest, HiddenColumnsAndReadOnlyReasons)
{
    auto store = open("items");
    EXPECT_FALSE(store->isEditable());
    // Before the first load the store is not editable and still gives no reason, so a missing
    // reason must not be read as editable.
    EXPECT_EQ(store->readOnlyReason(), std::nullopt);
    store->activate();
    load(*store);
    EXPECT_TRUE(store->isEditable());
    EXPECT_EQ(store->primaryKey(4), (PrimaryKeyValue{{DBValue::integer(5)}}));

    store->setColumnHidden(QStringLiteral("note"), true);
    load(*store);
    EXPECT_EQ(lastSQL(), QStringLiteral("SELECT \"id\", \"name\", \"qty\", \"data\" FROM ") + items
                             + QStringLiteral(" LIMIT 300"));
    EXPECT_EQ(names(store->displayedColumns()), (QStringList{"id", "name", "qty", "data"}));
    const qsizetype recorded = history.size();
    // Hiding a hidden column or showing a visible one changes nothing and must not reload.
    store->setColumnHidden(QStringLiteral("note"), true);
    store->setColumnHidden(QStringLiteral("name"), false);
    EXPECT_EQ(store->phase(), Phase::loaded());

    // The answer follows the columns the page was loaded with.
    store->setColumnHidden(QStringLiteral("id"), true);
    EXPECT_EQ(store->readOnlyReason(), std::nullopt);
    load(*store);
    // One new entry, for hiding id; the two calls without effect sent nothing.
    EXPECT_EQ(history.size(), recorded + 1);
    EXPECT_EQ(store->readOnlyReason(), QStringLiteral("a primary-key column is hidden"));
    EXPECT_FALSE(store->isEditable());
    EXPECT_EQ(store->primaryKey(0), std::nullopt);

    // The last visible column stays.
    store->setColumnHidden(QStringLiteral("qty"), true);
    load(*store);
    store->setColumnHidden(QStringLiteral("data"), true);
    load(*store);
    // With note, id, qty and data hidden, name is the only column left, so the call is ignored and
    // no load starts.
    store->setColumnHidden(QStringLiteral("name"), true);
    EXPECT_EQ(store->phase(), Phase::loaded());
    EXPECT_EQ(names(store->visibleColumns()), QStringList{"name"});

    auto noKey = open("nokey");
    noKey->activate();
    load(*noKey);
    EXPECT_EQ(noKey->readOnlyReason(), QStringLiteral("table has no primary key"));
    EXPECT_FALSE(noKey->isEditable());

    auto composite = open("composite");
    composite->activate();
    load(*composite);
    EXPECT_TRUE(composite->isEditable());
    // The key is declared as (k2, k1), and its values follow that order, not the column order of
    // the table.
    EXPECT_EQ(composite->primaryKey(0), (PrimaryKeyValue{{DBValue::string(QStringLiteral("b")), DBValue::integer(1)}}));
}

TEST_F(TableTabServerTest, AFailedFirstPageKeepsTheHeaders)
{
    auto store = open("items");
    // Set before activation, so the very first page query is the one that fails.
    store->restoreBrowseState({.rawWhere = QStringLiteral("no_such_column = 1")});
    store->activate();
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase().kind, Phase::Kind::Failed);
    EXPECT_TRUE(store->phase().message.startsWith(QLatin1String("SQL error: column \"no_such_column\" does not exist")))
        << store->phase().message.toStdString();
    // The statements that read the table's description are not recorded; only the page query is.
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(history[0].isError);
    EXPECT_EQ(history[0].rowCount, std::nullopt);
    EXPECT_EQ(history[0].sql, selectItems + QStringLiteral(" WHERE (no_such_column = 1) LIMIT 300"));
    // The description is loaded before the page, so the headers are known even though the page
    // failed.
    ASSERT_TRUE(store->info());
    EXPECT_EQ(store->displayedColumns().size(), 5);
    EXPECT_TRUE(store->rows().isEmpty());
    // Failed loads are not counted, although the history does record them.
    EXPECT_EQ(store->loadCount(), 0);

    store->setPredicates({}, std::nullopt);
    load(*store);
    EXPECT_EQ(store->rows().size(), 300);
}

// Takes the state from one store through JSON text into a second one, which must then send the
// same statement and show the same rows.
TEST_F(TableTabServerTest, BrowseStateRoundTripsThroughTheSessionFile)
{
    auto store = open("items", 100);
    store->activate();
    load(*store);
    // The four changes are made without waiting in between; the load that follows must reflect
    // them all.
    store->setColumnHidden(QStringLiteral("qty"), true);
    store->setColumnHidden(QStringLiteral("data"), true);
    store->cycleSort(QStringLiteral("name"));
    store->setPredicates({{QStringLiteral("name"), FilterOperator::Like, QStringLiteral("item 1%"), true}},
                         QStringLiteral("id > 5"));
    load(*store);
    store->nextPage();
    load(*store);
    const QString pageSQL = lastSQL();
    EXPECT_EQ(pageSQL,
              QStringLiteral("SELECT \"id\", \"name\", \"note\" FROM ") + items
                  + QStringLiteral(
                      " WHERE (\"name\" LIKE 'item 1%') AND (id > 5) ORDER BY \"name\" ASC LIMIT 100 OFFSET 100"));

    const TableTabSessionState state = store->browseSessionState();
    // The hidden names come out sorted, not in the order they were hidden, so equal sets give
    // equal states.
    EXPECT_EQ(state.hiddenColumns, (QStringList{"data", "qty"}));
    EXPECT_EQ(state.pageIndex, 1);
    const QByteArray file = QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact);
    const TableTabSessionState read = TableTabSessionState::fromJson(JsonReader(QJsonDocument::fromJson(file).object()));
    EXPECT_EQ(read, state);

    // A restored tab loads that page, with the description first, when it is first shown.
    auto restored = open("items", 100);
    restored->restoreBrowseState(read);
    // The state reads back in full before the table has been looked at.
    EXPECT_EQ(restored->browseSessionState(), state);
    EXPECT_TRUE(history.size() > 0);
    const qsizetype recorded = history.size();
    restored->activate();
    load(*restored);
    // A single statement means the saved page is fetched directly, without loading the first page
    // before it.
    EXPECT_EQ(history.size(), recorded + 1);
    EXPECT_EQ(lastSQL(), pageSQL);
    // Comparing the rows is sound because the page is sorted by name, which is unique here.
    EXPECT_EQ(restored->rows(), store->rows());
    // Once loaded, a store keeps its own state.
    restored->restoreBrowseState({});
    EXPECT_EQ(restored->browseSessionState(), state);

    // Cut and clamped on restore; names of columns that are gone leave with the first load.
    auto clamped = open("items");
    const FilterPredicate notNull{QStringLiteral("id"), FilterOperator::IsNotNull, QString(), true};
    clamped->restoreBrowseState({.predicates = QList<FilterPredicate>(33, notNull),
                                 .rawWhere = QString(),
                                 .hiddenColumns = {QStringLiteral("gone"), QStringLiteral("note")},
                                 .pageIndex = -4});
    EXPECT_EQ(clamped->predicates().size(), 32);
    EXPECT_EQ(clamped->rawWhere(), std::nullopt);
    EXPECT_EQ(clamped->pageIndex(), 0);
    // The unknown name survives the restore, since the real columns are not known until the
    // description is loaded.
    EXPECT_EQ(clamped->hiddenColumns(), (QSet<QString>{"gone", "note"}));
    clamped->activate();
    load(*clamped);
    EXPECT_EQ(clamped->hiddenColumns(), QSet<QString>{"note"});

    // A saved page past the end loads empty.
    auto beyond = open("items");
    // Page index 10 means offset 3,000 in a table of 1,000 rows. Going back has to stay possible,
    // or the tab would be stuck on an empty page.
    beyond->restoreBrowseState({.pageIndex = 10});
    beyond->activate();
    load(*beyond);
    EXPECT_TRUE(beyond->rows().isEmpty());
    EXPECT_EQ(beyond->footerText(), QStringLiteral("no rows on this page"));
    EXPECT_FALSE(beyond->hasNextPage());
    EXPECT_TRUE(beyond->hasPreviousPage());
}

// Opens three stores on the same table whose thresholds are off, just below and equal to the
// estimate.
TEST_F(TableTabServerTest, EstimateAndAutomaticCountOfAMillionRows)
{
    ensureMillionRows();
    const QString countSQL = QStringLiteral("SELECT COUNT(*) FROM \"pelidor_fixture\".\"million_rows\"");
    // Matches the statement text, since the history also holds the page queries of all three
    // stores.
    const auto counted = [&] {
        return std::count_if(history.begin(), history.end(),
                             [&](const QueryHistoryEntry &e) { return e.sql == countSQL; });
    };

    auto store = open(MillionRows);
    store->activate();
    load(*store);
    EXPECT_EQ(lastSQL(), QStringLiteral("SELECT \"id\", \"label\", \"amount\", \"created\" FROM "
                                        "\"pelidor_fixture\".\"million_rows\" LIMIT 300"));
    EXPECT_EQ(store->estimatedCount(), 1'000'000);
    EXPECT_EQ(store->footerText(), QStringLiteral("1–300 of ~1M"));

    // Counted by itself at the threshold, not below it.
    auto below = open(MillionRows, 300, 999'999);
    below->activate();
    load(*below);
    spin();
    EXPECT_FALSE(below->isCountingExactly());
    EXPECT_EQ(counted(), 0);

    auto at = open(MillionRows, 300, 1'000'000);
    at->activate();
    load(*at);
    // load() waits for the page alone; the automatic count ends on its own later.
    ASSERT_TRUE(waitUntil([&] { return at->exactCount().has_value(); }));
    EXPECT_FALSE(at->isCountingExactly());
    EXPECT_EQ(counted(), 1);
    EXPECT_EQ(at->footerText(), QStringLiteral("1–300 of 1,000,000"));
}
