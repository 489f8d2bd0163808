// The table store over a scripted connection: the orderings of superseded loads and counts,
// teardown during a load, failures, the footer, the discard confirmation and the display rows.
// What the store sends to a real server is TableTabStoreServerTest's.

#include "ScriptedConnection.h"
#include "TableTabTestSupport.h"

#include "core/models/DBError.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "support/AwaitTask.h"

#include <stdexcept>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Phase = TableTabStore::Phase;
using Rows = ScriptedConnection::Rows;

// The tests compare against literal SQL, so this identifier shows up there quoted as "public"."t";
// renaming it means changing those expected statements too.
const TableIdentifier OrderedTable{QStringLiteral("public"), QStringLiteral("t")};

// Only the name and the type are set. The other members keep the defaults of ColumnInfo, so no
// column here declares a default expression.
ColumnInfo columnInfo(const char *name, const char *type = "text")
{
    return ColumnInfo{.name = QString::fromUtf8(name), .typeName = QString::fromUtf8(type)};
}

// Cells follow the column order that SetUp describes: id, name, note. The note is NULL in every
// row built here, which gives later tests a loaded value that a staged one visibly differs from.
QList<DBValue> row(qint64 id, const QString &name = QStringLiteral("n"))
{
    return {DBValue::integer(id), DBValue::string(name), DBValue::null()};
}

// Ids run from `first` up to but not including `first + count`: rowsFrom(1, 3) gives ids 1, 2, 3
// named "name 1" to "name 3". A count of 0 gives no rows, which the footer test uses for empty
// pages.
Rows rowsFrom(qint64 first, qint64 count)
{
    Rows rows;
    for (qint64 id = first; id < first + count; ++id)
        rows.append(row(id, QStringLiteral("name %1").arg(id)));
    return rows;
}

// Tells the two kinds of statement apart by their beginning. Both the scripted answer and
// countStatements rely on it, so a count that is worded differently would be answered with page
// rows.
bool isCount(const QString &sql)
{
    return sql.startsWith(QLatin1String("SELECT COUNT(*)"));
}

class TableTabOrderingTest : public ::testing::Test
{
public: // the cases of a table reach the fixture from their own lambdas
    // Runs before each test by gtest, and once more by hand for each case of the failure test,
    // which puts a new connection in place first. It therefore scripts whatever `connection`
    // points to at that moment.
    void SetUp() override
    {
        connection->info = TableInfo{
            .table = OrderedTable,
            .columns = {columnInfo("id", "integer"), columnInfo("name"), columnInfo("note")},
            .primaryKeyColumns = {QStringLiteral("id")},
        };
        connection->estimate = 10;
        // The lambda captures the fixture, not the values, so a test can change pageRows or
        // countAnswer later and the next query sees it. LIMIT, OFFSET and WHERE are ignored: every
        // page is answered with the same rows.
        connection->answer = [this](const QString &sql) {
            return isCount(sql) ? Rows{{DBValue::integer(countAnswer)}} : pageRows;
        };
    }

    // The provider hands out `connection`, or fails with `providerError` while it is set.
    void make(qint64 pageSize = 3, qint64 threshold = 0)
    {
        // Provider and history recorder read the fixture when they are called, so providerError
        // may be set after the store is made. A second make() replaces the store but keeps
        // `history` and the connection with its logged statements; a test that counts either has
        // to clear it or remember the size.
        store = std::make_unique<TableTabStore>(
            OrderedTable, QStringLiteral("db"), std::make_shared<PostgresSQLDialect>(),
            [this](QString) { return providerError ? failWith(providerError) : handOver(connection); }, pageSize,
            threshold, [this](QueryHistoryEntry entry) { history.append(entry); });
    }

    // Checks only that the load came to rest, not that it succeeded, so failing loads can use it
    // too. A failed assertion here returns from this helper only; the test itself goes on.
    void load()
    {
        store->activate();
        ASSERT_TRUE(settle(*store));
    }

    // Stages a new value of the name of the row with this id.
    void stageName(qint64 id, const QString &name)
    {
        // The set is copied, changed and put back whole, which bypasses the checks of stageEdit.
        // The row is named by its id, not by its place on the page: id 1 is display row 0.
        StagedEditSet edits = store->edits();
        edits.stageUpdate(PrimaryKeyValue{{DBValue::integer(id)}}, QStringLiteral("name"), DBValue::string(name));
        TableTabStoreTestAccess::replaceEdits(*store, edits);
    }

    // Counts the statements logged by the connection since the log was last cleared. A query is
    // logged before it is answered, held or failed, so those are included.
    qsizetype countStatements() const
    {
        return std::count_if(connection->statements.begin(), connection->statements.end(), isCount);
    }

    std::shared_ptr<ScriptedConnection> connection = std::make_shared<ScriptedConnection>();
    std::exception_ptr providerError;
    // Three rows match the default page size of make(), so the page counts as full and a next page
    // is allowed. Tests that need a short page replace this.
    Rows pageRows = rowsFrom(1, 3);
    // Differs from the scripted estimate of 10, so an assertion or a footer shows which of the two
    // numbers the store used.
    qint64 countAnswer = 42;
    QList<QueryHistoryEntry> history;
    // Declared last so that it is destroyed first: its provider and history callbacks use the
    // members above through the captured fixture.
    std::unique_ptr<TableTabStore> store;
};

} // namespace

// Three loads overlap here. Held queries are listed in the order they were sent, so held[0],
// held[1] and held[2] are the first, second and third load, and the test can end them in an order
// of its choice.
TEST_F(TableTabOrderingTest, OnlyTheCurrentLoadIsApplied)
{
    make();
    int pagesReplaced = 0;
    connection->holdQueries = true;
    store->activate();
    // The load reaches its query only after waiting for the connection and the description, so
    // held[0] must not be touched before this wait has succeeded.
    ASSERT_TRUE(waitUntil([&] { return connection->held.size() == 1; }));
    // Connected once the first load is already waiting for rows. The final count of 1 therefore
    // covers all three loads and belongs to the third.
    QObject::connect(store.get(), &TableTabStore::pageReplaced, [&] { ++pagesReplaced; });
    store->refresh();
    ASSERT_TRUE(waitUntil([&] { return connection->held.size() == 2; }));
    // The second load has read two rows of a page of three when a third load supersedes it.
    connection->held[1].rows.push(row(1));
    connection->held[1].rows.push(row(2));
    // Lets the second load take both rows out of the stream before it is superseded. Without this
    // the rows would only lie in the buffer and the test would cover a different moment.
    spin();
    store->refresh();
    ASSERT_TRUE(waitUntil([&] { return connection->held.size() == 3; }));

    // A superseded load that gets a row short of a full page stops at its check, unrecorded.
    connection->held[0].rows.push(row(1));
    // The last row of a full page still arrives: the statement ran to its end, so it is
    // recorded, but the page is not applied.
    connection->held[1].rows.push(row(3));
    spin();
    // The one entry is the second load: two rows read before it was superseded and one after make
    // the three of a full page. The first load had one row of three and leaves no entry.
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].rowCount, 3);
    EXPECT_FALSE(history[0].isError);
    EXPECT_EQ(history[0].database, QStringLiteral("db"));
    EXPECT_TRUE(store->rows().isEmpty());
    EXPECT_EQ(store->loadCount(), 0);
    // Still loading, because the third load is waiting for its rows; the end of a superseded load
    // must not move the phase.
    EXPECT_EQ(store->phase(), Phase::loading());

    connection->held[2].rows.push(row(7));
    // One row is short of the page size of three, so this load ends only when the stream does. The
    // second load needed no finish, since its third row filled the page.
    connection->held[2].rows.finish();
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), Phase::loaded());
    ASSERT_EQ(store->rows().size(), 1);
    EXPECT_EQ(store->rows()[0][0].value, DBValue::integer(7));
    EXPECT_EQ(store->loadCount(), 1);
    EXPECT_EQ(pagesReplaced, 1);
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[1].rowCount, 1);
}

// Each part stops the store at a different wait, then lets the awaited answer arrive late. The
// resumed load has to notice the teardown before it writes a result or sends the next statement.
TEST_F(TableTabOrderingTest, TeardownDuringALoadAppliesNothing)
{
    // Waiting for the table's description.
    make();
    // The gate must exist before activate(): tableInfo looks for it once, when it is called, and
    // would otherwise answer at once.
    connection->tableInfoGate.emplace();
    store->activate();
    spin();
    store->teardown();
    connection->tableInfoGate->resolve();
    spin();
    // The description was delivered after the teardown, yet neither it nor a page query that would
    // have followed from it is seen.
    EXPECT_FALSE(store->info());
    EXPECT_EQ(store->phase(), Phase::loading());
    EXPECT_TRUE(connection->statements.isEmpty());

    // Waiting for the page's rows.
    connection->tableInfoGate.reset();
    connection->holdQueries = true;
    make();
    store->activate();
    ASSERT_TRUE(waitUntil([&] { return connection->held.size() == 1; }));
    store->teardown();
    // One row of a page of three: the load is resumed by it but the page is not full, so besides
    // applying nothing it also records nothing.
    connection->held[0].rows.push(row(1));
    spin();
    EXPECT_TRUE(store->rows().isEmpty());
    EXPECT_EQ(store->loadCount(), 0);
    EXPECT_EQ(store->phase(), Phase::loading());
    EXPECT_TRUE(history.isEmpty());

    // A store dropped while its load waits, or before the load began.
    connection->tableInfoGate.emplace();
    make();
    store->activate();
    spin();
    // The load is suspended at the gate while its store is destroyed. Resolving the gate
    // afterwards resumes it, and it must then not touch the store.
    store.reset();
    connection->tableInfoGate->resolve();
    make();
    store->activate();
    // Nothing runs between activate() and this reset, so here the store goes away before the load
    // had a turn of the event loop.
    store.reset();
    spin();
    // The same connection served all the parts. The one statement is the page query held in the
    // second part; the two dropped stores sent none.
    EXPECT_EQ(connection->statements.size(), 1);
}

// Every case first loads a good page, then arranges a failure and refreshes. That way the test
// sees both the reported text and what happens to rows that were already shown.
TEST_F(TableTabOrderingTest, FailedLoadsShowTheirTextAndKeepThePage)
{
    // `arrange` receives the fixture so that it can break the provider, the connection or the
    // rows. `recordsError` is true where a page statement was really sent, since only then is
    // there something for the history to record.
    struct Case {
        const char *name;
        std::function<void(TableTabOrderingTest &)> arrange;
        Phase phase;
        bool recordsError;
    };
    // The phase text is built from the stage and the message: Network gives "network error:
    // connection refused". The plain runtime_error in the table has no stage and shows as its bare
    // message, "boom".
    const DBError network(DBError::Stage::Network, QStringLiteral("connection refused"));
    const DBError sql(DBError::Stage::Sql, QStringLiteral("syntax error at or near \"x\""), QStringLiteral("42601"));
    const Case cases[] = {
        {"no connection", [&](auto &t) { t.providerError = std::make_exception_ptr(network); },
         Phase::failed(QStringLiteral("network error: connection refused")), false},
        {"another error", [](auto &t) { t.providerError = std::make_exception_ptr(std::runtime_error("boom")); },
         Phase::failed(QStringLiteral("boom")), false},
        {"no description",
         [](auto &t) {
             t.connection->tableInfoError = std::make_exception_ptr(
                 DBError(DBError::Stage::Introspection, QStringLiteral("table public.t not found")));
         },
         Phase::failed(QStringLiteral("introspection error: table public.t not found")), false},
        {"page query", [&](auto &t) { t.connection->queryError = std::make_exception_ptr(sql); },
         Phase::failed(QStringLiteral("SQL error: syntax error at or near \"x\"")), true},
        {"row stream",
         [&](auto &t) {
             // With three rows the store would have its full page at the third and be done before
             // it met the error at the end of the stream.
             t.pageRows = rowsFrom(1, 1); // the error comes before the page is full
             t.connection->rowError = std::make_exception_ptr(sql);
         },
         Phase::failed(QStringLiteral("SQL error: syntax error at or near \"x\"")), true},
        {"estimate", [&](auto &t) { t.connection->estimateError = std::make_exception_ptr(network); }, Phase::loaded(),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Errors scripted on a connection stay set, so each case gets a new one. The provider
        // error and the page rows live in the fixture and are put back by hand; SetUp comes after,
        // because it writes into the new connection.
        connection = std::make_shared<ScriptedConnection>();
        providerError = nullptr;
        pageRows = rowsFrom(1, 3);
        SetUp();
        make();
        load();
        ASSERT_EQ(store->rows().size(), 3);
        ASSERT_EQ(store->estimatedCount(), 10);
        // Drops the entry of the good first load, so the sizes checked below count the refresh
        // alone.
        history.clear();

        c.arrange(*this);
        store->refresh();
        ASSERT_TRUE(settle(*store));
        EXPECT_EQ(store->phase(), c.phase);
        EXPECT_EQ(store->rows().size(), 3);
        // A failed estimate does not fail the load, but the earlier estimate of 10 is forgotten
        // rather than kept as if it were current.
        if (c.phase == Phase::loaded())
            EXPECT_EQ(store->estimatedCount(), std::nullopt);
        if (c.recordsError) {
            ASSERT_EQ(history.size(), 1);
            EXPECT_TRUE(history[0].isError);
            // No row count even for the row stream case, where one row had arrived before the
            // error.
            EXPECT_EQ(history[0].rowCount, std::nullopt);
            EXPECT_TRUE(history[0].sql.startsWith(QLatin1String("SELECT \"id\", \"name\", \"note\"")));
        } else {
            // The case that ends loaded records its successful page query. The others here failed
            // before any page statement was sent, so they add nothing.
            EXPECT_EQ(history.size(), c.phase == Phase::loaded() ? 1 : 0);
        }
    }
}

// Unlike the failures above there is no earlier page. The provider fails before a statement
// exists, which is why the history stays empty.
TEST_F(TableTabOrderingTest, ProviderFailuresOfAFirstLoad)
{
    providerError = std::make_exception_ptr(DBError(DBError::Stage::Network, QStringLiteral("connection refused")));
    make();
    load();
    EXPECT_EQ(store->phase(), Phase::failed(QStringLiteral("network error: connection refused")));
    EXPECT_TRUE(history.isEmpty());
    // Only an explicit reload retries a failed tab.
    store->activate();
    EXPECT_EQ(store->phase().kind, Phase::Kind::Failed);
}

// The threshold is inclusive: with 1000, an estimate of 1000 is counted and 1001 is not. A
// threshold of 0 turns automatic counting off even for an estimate of 10, and so does a missing
// estimate or a filter.
TEST_F(TableTabOrderingTest, ExactCountRunsByItselfUpToTheThreshold)
{
    struct Case {
        qint64 threshold;
        std::optional<qint64> estimate;
        bool filtered;
        bool counts;
    };
    const Case cases[] = {
        {0, 10, false, false},      {1000, 1000, false, true},
        {1000, 1001, false, false}, {1000, std::nullopt, false, false},
        {1000, 10, true, false},
    };
    for (const Case &c : cases) {
        // The -1 only labels a missing estimate in the failure message; the store is given the
        // empty optional.
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " estimate " << c.estimate.value_or(-1)
                                        << (c.filtered ? " filtered" : ""));
        // The cases share one connection, so without clearing, the count statement of the second
        // case would be found again in the later ones.
        connection->statements.clear();
        connection->estimate = c.estimate;
        make(3, c.threshold);
        if (c.filtered)
            store->restoreBrowseState({.rawWhere = QStringLiteral("id > 0")});
        load();
        // The automatic count follows the load, so a settled load does not mean that the count has
        // ended. Waiting here keeps the two checks below from reading too early.
        ASSERT_TRUE(waitUntil([&] { return !store->isCountingExactly(); }));
        EXPECT_EQ(countStatements(), c.counts ? 1 : 0);
        EXPECT_EQ(store->exactCount(), c.counts ? std::optional<qint64>(42) : std::nullopt);
    }

    // Loads without the description never count by themselves; a known count is kept.
    store.reset();
    connection->estimate = 5;
    make(3, 1000);
    load();
    ASSERT_TRUE(waitUntil([&] { return store->exactCount() == 42; }));
    // Any further count would now answer 7, so an exact count that stays 42 shows that no new
    // result was applied.
    countAnswer = 7;
    store->cycleSort(QStringLiteral("name"));
    ASSERT_TRUE(settle(*store));
    store->nextPage();
    ASSERT_TRUE(settle(*store));
    spin();
    EXPECT_EQ(store->exactCount(), 42);
    store->refresh();
    ASSERT_TRUE(settle(*store));
    spin();
    EXPECT_EQ(store->exactCount(), 42);
    // The log was last cleared in the final case above, which sent no count. The one found here
    // came with the first load of this store; sort, next page and refresh added none.
    EXPECT_EQ(countStatements(), 1);
}

TEST_F(TableTabOrderingTest, CountsRunOneAtATimeAndNeverOutliveAReload)
{
    make();
    load();
    // Set only after the first load, so held[0] is the count and not the page query.
    connection->holdQueries = true;
    store->runExactCount();
    store->runExactCount();
    ASSERT_TRUE(waitUntil([&] { return connection->held.size() == 1; }));
    spin();
    EXPECT_EQ(connection->held.size(), 1);
    EXPECT_TRUE(store->isCountingExactly());
    // Copied, because later queries are appended to the same list. The text is compared again
    // below, after the sort has changed: a count carries no ORDER BY and stays the same statement.
    const QString countSQL = connection->held[0].sql;
    EXPECT_EQ(countSQL, QStringLiteral("SELECT COUNT(*) FROM \"public\".\"t\""));

    // A reload cancels the count; until the cancelled count has ended, no count starts.
    store->cycleSort(QStringLiteral("name"));
    // The second held query is the sorted page. The cancelled count keeps its place at held[0],
    // still open, because cancelling does not end its scripted stream.
    ASSERT_TRUE(waitUntil([&] { return connection->held.size() == 2; }));
    store->runExactCount();
    spin();
    EXPECT_EQ(connection->held.size(), 2);
    EXPECT_TRUE(store->isCountingExactly());
    // Its row still arrives: recorded, not applied.
    connection->held[0].rows.push({DBValue::integer(99)});
    ASSERT_TRUE(waitUntil([&] { return !store->isCountingExactly(); }));
    EXPECT_EQ(store->exactCount(), std::nullopt);
    // The first entry is the page loaded at the start, the second the cancelled count. A count has
    // no row count in the history, although its result was the single row 99.
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[1].sql, countSQL);
    EXPECT_EQ(history[1].rowCount, std::nullopt);
    // Ends the sorted page without rows, so the load can settle and the next count may start.
    connection->held[1].rows.finish();
    ASSERT_TRUE(settle(*store));

    // The filters of the moment of the call; a result without a row changes nothing.
    store->runExactCount();
    ASSERT_TRUE(waitUntil([&] { return connection->held.size() == 3; }));
    EXPECT_EQ(connection->held[2].sql, countSQL);
    connection->held[2].rows.finish();
    ASSERT_TRUE(waitUntil([&] { return !store->isCountingExactly(); }));
    EXPECT_EQ(store->exactCount(), std::nullopt);
    // Four statements have been sent by now: two pages and two counts. The history holds three
    // entries.
    EXPECT_EQ(history.size(), 3);

    // A current count that fails is only an error entry in the history.
    connection->holdQueries = false;
    connection->queryError = std::make_exception_ptr(DBError(DBError::Stage::Sql, QStringLiteral("canceled")));
    store->runExactCount();
    ASSERT_TRUE(waitUntil([&] { return !store->isCountingExactly(); }));
    ASSERT_EQ(history.size(), 4);
    EXPECT_TRUE(history[3].isError);
    EXPECT_EQ(history[3].sql, countSQL);
    // The failure of a count must not reach the phase: the page on display is still good.
    EXPECT_EQ(store->phase(), Phase::loaded());
    EXPECT_EQ(store->exactCount(), std::nullopt);
}

TEST_F(TableTabOrderingTest, AFilterChangeForgetsTheExactCount)
{
    make();
    load();
    store->runExactCount();
    ASSERT_TRUE(waitUntil([&] { return store->exactCount().has_value(); }));
    EXPECT_EQ(store->footerText(), QStringLiteral("1–3 of 42"));
    int footers = 0;
    QObject::connect(store.get(), &TableTabStore::footerChanged, [&] { ++footers; });

    store->setPredicates({{.column = QStringLiteral("name"), .value = QStringLiteral("x")}}, std::nullopt);
    // Checked before the reload has settled: the old count goes with the call itself, so 42 is not
    // shown beside the new filter while its page loads.
    EXPECT_EQ(store->exactCount(), std::nullopt);
    ASSERT_TRUE(settle(*store));
    // The estimate of 10 is for the whole table, so with a filter the footer shows a question mark
    // instead of it. Sorting below changes nothing about that.
    EXPECT_EQ(store->footerText(), QStringLiteral("1–3 of ?"));
    EXPECT_GE(footers, 1);
    store->cycleSort(QStringLiteral("id"));
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->footerText(), QStringLiteral("1–3 of ?"));
    // Without filters the estimate shows again.
    store->setPredicates({}, QString());
    ASSERT_TRUE(settle(*store));
    // An empty raw text is stored as none, so this call really removes the filter. The forgotten
    // 42 does not come back; the footer falls back to the estimate.
    EXPECT_EQ(store->rawWhere(), std::nullopt);
    EXPECT_EQ(store->footerText(), QStringLiteral("1–3 of ~10"));
}

// The predicates and the raw text are one filter: whoever hears of a change reads the new pair,
// never new predicates beside the old text (a filter bar copying the text then showed one that
// was not applied), and hears of it once.
TEST_F(TableTabOrderingTest, PredicatesAndRawTextChangeAsOnePair)
{
    using Predicates = QList<FilterPredicate>;
    using Filter = std::pair<Predicates, std::optional<QString>>;
    const FilterPredicate idIs3{QStringLiteral("id"), FilterOperator::Equals, QStringLiteral("3"), true};
    // Differs from idIs3 in its last member too. With that member false, the predicate is stored
    // and compared like any other but does not count for hasFilters, as the check at the end of
    // each step shows.
    const FilterPredicate noteSet{QStringLiteral("note"), FilterOperator::IsNotNull, QString(), false};
    const QString below10 = QStringLiteral("id < 10");
    // Whitespace alone is kept as it was given, unlike an empty text, but hasFilters does not
    // count it as a filter either.
    const QString blanks = QStringLiteral("  \n ");
    // `applied` is the pair the store must hold after the call. It differs from what is passed
    // where the store normalises: an empty raw text becomes none, and a long list is cut.
    struct Step {
        const char *name;
        Predicates predicates;
        std::optional<QString> rawWhere;
        Filter applied;
    };
    // In the step past the limit 41 predicates are passed, 40 times noteSet and then idIs3. The
    // first 32 are kept, so idIs3 is cut off and hasFilters is true there only through the raw
    // text.
    const Step steps[] = {
        {"both together", {idIs3}, below10, {{idIs3}, below10}},
        {"the same again", {idIs3}, below10, {{idIs3}, below10}},
        {"the predicates alone", {idIs3, noteSet}, below10, {{idIs3, noteSet}, below10}},
        {"the raw text alone", {idIs3, noteSet}, blanks, {{idIs3, noteSet}, blanks}},
        {"an empty raw text is none", {idIs3}, QString(), {{idIs3}, std::nullopt}},
        {"past the limit", Predicates(40, noteSet) << idIs3, below10, {Predicates(32, noteSet), below10}},
        {"clear", {}, std::nullopt, {{}, std::nullopt}},
        {"clear again", {}, QString(), {{}, std::nullopt}},
    };
    make();
    load();
    QList<Filter> heard;
    int filterChanges = 0;
    const auto current = [&] { return Filter{store->predicates(), store->rawWhere()}; };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Has to be computed before the call. It is false where a step repeats what is already
        // applied, and then filtersChanged must stay silent.
        const bool changes = current() != step.applied;
        heard.clear();
        filterChanges = 0;
        const QMetaObject::Connection onChange = QObject::connect(store.get(), &TableTabStore::changed,
                                                                  [&] { heard.append(current()); });
        const QMetaObject::Connection onFilter = QObject::connect(store.get(), &TableTabStore::filtersChanged, [&] {
            ++filterChanges;
            EXPECT_EQ(current(), step.applied);
        });
        store->setPredicates(step.predicates, step.rawWhere);
        // Both listeners go before the reload settles, so only what is announced during the call
        // itself is judged.
        QObject::disconnect(onChange);
        QObject::disconnect(onFilter);
        EXPECT_EQ(current(), step.applied);
        EXPECT_EQ(filterChanges, changes ? 1 : 0);
        // `changed` may come any number of times, in contrast to filtersChanged, but whenever it
        // comes the new pair must already be readable as a whole.
        for (const Filter &filter : std::as_const(heard))
            EXPECT_EQ(filter, step.applied) << "a change announced with a filter never applied";
        EXPECT_EQ(store->hasFilters(), step.applied.first.contains(idIs3) || step.applied.second == below10);
        ASSERT_TRUE(settle(*store));
    }

    // A restored tab takes both the same way, before it loads.
    make();
    heard.clear();
    filterChanges = 0;
    QObject::connect(store.get(), &TableTabStore::changed, [&] { heard.append(current()); });
    QObject::connect(store.get(), &TableTabStore::filtersChanged, [&] { ++filterChanges; });
    // The store has not been activated, so no load runs here. One filtersChanged for two restored
    // parts shows that they are set together.
    store->restoreBrowseState({.predicates = {idIs3}, .rawWhere = below10, .pageIndex = 2});
    EXPECT_EQ(current(), (Filter{{idIs3}, below10}));
    EXPECT_EQ(filterChanges, 1);
    for (const Filter &filter : std::as_const(heard))
        EXPECT_EQ(filter, (Filter{{idIs3}, below10}));
}

// Each case starts a new store at a restored page and reads the footer once load and count have
// ended. The range comes from the page index and the page size of 300: index 2 with 45 rows gives
// 2 × 300 + 1 = 601 to 645.
TEST_F(TableTabOrderingTest, FooterTexts)
{
    struct Case {
        qint64 pageIndex;
        qint64 rows;
        std::optional<qint64> estimate;
        qint64 threshold;
        bool filtered;
        const char *footer;
    };
    // An estimate is shortened, 12,345 to ~12.3K, while an exact count is written out with
    // separators. An empty page reads "0 rows" on the first page of an empty table and "no rows on
    // this page" on a later page.
    const Case cases[] = {
        {0, 300, 12'345, 0, false, "1–300 of ~12.3K"},
        {2, 45, 645, 1000, false, "601–645 of 645"},
        {0, 20, 12'345, 0, true, "1–20 of ?"},
        {0, 5, std::nullopt, 0, false, "1–5 of ?"},
        {0, 300, 1'234'567, 2'000'000, false, "1–300 of 1,234,567"},
        {0, 0, 0, 0, false, "0 rows"},
        {1, 0, 12'345, 0, false, "no rows on this page"},
        {3, 1, 12'345, 0, true, "901–901 of ?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.footer);
        connection->estimate = c.estimate;
        // An exact count gives the same number as the estimate, so where a count runs only the
        // form of the footer tells which one was shown.
        countAnswer = c.estimate.value_or(0);
        pageRows = rowsFrom(1, c.rows);
        make(300, c.threshold);
        TableTabSessionState state{.pageIndex = c.pageIndex};
        if (c.filtered)
            state.predicates = {{.column = QStringLiteral("name"), .op = FilterOperator::IsNotNull}};
        store->restoreBrowseState(state);
        load();
        ASSERT_TRUE(waitUntil([&] { return !store->isCountingExactly(); }));
        EXPECT_EQ(store->footerText(), QString::fromUtf8(c.footer));
    }
}

// Each command is first stopped by the question, with nothing sent, and then released by calling
// the continuation. `statement` is the page query expected after the release.
TEST_F(TableTabOrderingTest, StagedEditsAreConfirmedBeforeTheyLeaveThePage)
{
    struct Case {
        const char *name;
        std::function<void(TableTabStore &, QObject *origin)> operation;
        const char *statement;
    };
    // The page size is 3, so the second page has OFFSET 3. The quick filter takes display row 1,
    // whose loaded name is "name 2", and that value appears in its WHERE.
    const Case cases[] = {
        {"next page", [](TableTabStore &s, QObject *origin) { s.nextPage(origin); },
         "SELECT \"id\", \"name\", \"note\" FROM \"public\".\"t\" LIMIT 3 OFFSET 3"},
        {"sort", [](TableTabStore &s, QObject *origin) { s.cycleSort(QStringLiteral("name"), origin); },
         "SELECT \"id\", \"name\", \"note\" FROM \"public\".\"t\" ORDER BY \"name\" ASC LIMIT 3"},
        {"filter", [](TableTabStore &s, QObject *origin) { s.quickFilter(1, QStringLiteral("name"), origin); },
         "SELECT \"id\", \"name\", \"note\" FROM \"public\".\"t\" WHERE (\"name\" = 'name 2') LIMIT 3"},
        {"hide a column",
         [](TableTabStore &s, QObject *origin) { s.setColumnHidden(QStringLiteral("note"), true, origin); },
         "SELECT \"id\", \"name\" FROM \"public\".\"t\" LIMIT 3"},
        {"refresh", [](TableTabStore &s, QObject *origin) { s.refresh(origin); },
         "SELECT \"id\", \"name\", \"note\" FROM \"public\".\"t\" LIMIT 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        load();
        stageName(1, QStringLiteral("staged"));
        QList<int> asked;
        // What gave the command reaches the question, which shows over it.
        QObject origin;
        QObject *askedOver = nullptr;
        std::function<void()> proceed;
        // The continuation is stored instead of being called, which leaves a gap in which the test
        // can check that nothing has happened yet.
        store->setConfirmDiscard([&](int changes, QObject *over, std::function<void()> continuation) {
            asked.append(changes);
            askedOver = over;
            proceed = std::move(continuation);
        });
        const qsizetype sent = connection->statements.size();
        c.operation(*store, &origin);
        spin();
        EXPECT_EQ(asked, QList<int>{1});
        EXPECT_EQ(askedOver, &origin);
        EXPECT_EQ(connection->statements.size(), sent);
        EXPECT_EQ(store->phase(), Phase::loaded());
        ASSERT_TRUE(proceed);
        proceed();
        ASSERT_TRUE(settle(*store));
        // The threshold is 0, so no count follows the load and the last statement is the page
        // query.
        EXPECT_EQ(connection->statements.last(), QString::fromUtf8(c.statement));
        // The store never discards by itself: the edits are laid over the new page.
        EXPECT_EQ(store->edits().changeCount(), 1);
    }

    // Only when the page would really change: no next page after a short page, no previous
    // page on the first.
    pageRows = rowsFrom(1, 2);
    // Two rows on a page of three mean that there is no further page. Both commands then end
    // without a question, even though an edit is staged.
    make();
    load();
    stageName(1, QStringLiteral("staged"));
    int asks = 0;
    store->setConfirmDiscard([&](int, QObject *, std::function<void()>) { ++asks; });
    store->nextPage();
    store->previousPage();
    EXPECT_EQ(asks, 0);
    EXPECT_EQ(store->pageIndex(), 0);

    // A continuation that outlives its store does nothing.
    pageRows = rowsFrom(1, 3);
    std::function<void()> late;
    store->setConfirmDiscard(
        [&](int, QObject *, std::function<void()> continuation) { late = std::move(continuation); });
    // The question is asked within this call, so `late` is set without running the event loop. It
    // is then called after its store is gone.
    store->refresh();
    ASSERT_TRUE(late);
    const qsizetype sent = connection->statements.size();
    store.reset();
    late();
    spin();
    EXPECT_EQ(connection->statements.size(), sent);
}

// A value the views hold typed (an open cell editor, a row-detail field) is taken before any of
// these: staged, it is counted by the question; refused, nothing is asked or sent, and a persist
// does not start.
TEST_F(TableTabOrderingTest, WhatTheViewsHoldTypedIsTakenFirstOrStopsTheStep)
{
    // Each step would reload the page if it went through. They run on a new store each time, since
    // an input left from one step would count in the next.
    const std::function<void(TableTabStore &)> steps[] = {
        [](TableTabStore &s) { s.nextPage(); },
        [](TableTabStore &s) { s.cycleSort(QStringLiteral("name")); },
        [](TableTabStore &s) { s.setPredicates({}, QStringLiteral("id > 1")); },
        [](TableTabStore &s) { s.setColumnHidden(QStringLiteral("note"), true); },
        [](TableTabStore &s) { s.refresh(); },
    };
    for (const bool refuses : {false, true}) {
        for (qsizetype step = 0; step < std::ssize(steps); ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step << (refuses ? ", refused" : ", staged"));
            make();
            load();
            stageName(1, QStringLiteral("staged"));
            QList<int> asked;
            // Never calls the continuation, so no statement may be sent whether the typed value is
            // staged or refused.
            store->setConfirmDiscard([&](int changes, QObject *, std::function<void()>) { asked.append(changes); });
            int taken = 0;
            const OpenInputs::Handle input = store->openInputs()->add({
                .isChanged = [] { return true; },
                .take = [&]() -> std::optional<QString> {
                    ++taken;
                    if (refuses)
                        return QStringLiteral("not a number");
                    // Display row 1 is id 2, a different row from the one staged above, so the
                    // question must count 2 changes. A successful stageEdit returns nullopt, which
                    // is also how `take` reports that the value was accepted.
                    return store->stageEdit({1}, QStringLiteral("name"), QStringLiteral("typed"));
                },
            });
            const qsizetype sent = connection->statements.size();
            steps[step](*store);
            spin();
            // Checked before takeOpenInputs below, which takes the still changed input a second
            // time.
            EXPECT_EQ(taken, 1);
            EXPECT_EQ(asked, refuses ? QList<int>{} : QList<int>{2});
            EXPECT_EQ(connection->statements.size(), sent);
            EXPECT_EQ(store->takeOpenInputs(),
                      refuses ? std::optional<QString>(QStringLiteral("not a number")) : std::nullopt);
        }
    }
    // A persist takes it too, and a refusal leaves everything staged and unsent.
    make();
    load();
    stageName(1, QStringLiteral("staged"));
    const OpenInputs::Handle refusing = store->openInputs()->add(
        {.isChanged = [] { return true; }, .take = [] { return std::optional<QString>(QStringLiteral("no")); }});
    const qsizetype sent = connection->statements.size();
    // The refusal comes before anything is persisted, so the result is false and the staged change
    // of row 1 remains.
    EXPECT_FALSE(await(store->persist()));
    EXPECT_EQ(connection->statements.size(), sent);
    EXPECT_FALSE(store->isPersisting());
    EXPECT_EQ(store->edits().changeCount(), 1);
}

// No discard callback is set, so the page index moves within the call instead of waiting for an
// answer. Staged edits belong to a key, not to a page, and are laid over whatever rows arrive.
TEST_F(TableTabOrderingTest, WithoutACallbackEditsStayStagedAcrossTheReload)
{
    make();
    load();
    stageName(2, QStringLiteral("staged"));
    store->nextPage();
    EXPECT_EQ(store->pageIndex(), 1);
    ASSERT_TRUE(settle(*store));
    // The scripted server answers every page with rows 1-3: row 2 is on this page too.
    EXPECT_EQ(store->displayCell(1, QStringLiteral("name"))->value, DBValue::string(QStringLiteral("staged")));
    // `cell` reads the loaded row and `displayCell` the row with the staged value over it; both
    // take the same index.
    EXPECT_EQ(store->cell(1, QStringLiteral("name"))->value, DBValue::string(QStringLiteral("name 2")));
    EXPECT_EQ(store->rowStates()[1], RowEditState::Updated);
}

TEST_F(TableTabOrderingTest, DisplayRowsAndRowKeys)
{
    // Longer than a grid cell keeps. Since name is part of the key here, the cut cell leaves row 1
    // without a usable key.
    const QString longName(2000, QLatin1Char('x'));
    connection->info.primaryKeyColumns = {QStringLiteral("id"), QStringLiteral("name")};
    pageRows = {row(1, QStringLiteral("a")),
                row(2, longName),
                {DBValue::null(), DBValue::string(QStringLiteral("c")), DBValue::null()}};
    make();
    // Not editable before the load, but without a reason: a reason would claim that the table is
    // read-only.
    EXPECT_FALSE(store->isEditable());
    EXPECT_EQ(store->readOnlyReason(), std::nullopt);
    load();
    EXPECT_TRUE(store->isEditable());
    EXPECT_EQ(store->readOnlyReason(), std::nullopt);
    // The values come in the order of primaryKeyColumns: id, then name.
    EXPECT_EQ(store->primaryKey(0), (PrimaryKeyValue{{DBValue::integer(1), DBValue::string(QStringLiteral("a"))}}));
    EXPECT_EQ(store->primaryKey(1), std::nullopt) << "a cut key cell";
    EXPECT_EQ(store->primaryKey(2), std::nullopt) << "a null key cell";
    EXPECT_EQ(store->primaryKey(3), std::nullopt);
    EXPECT_EQ(store->primaryKey(-1), std::nullopt);
    EXPECT_EQ(store->displayRows(), store->rows());
    EXPECT_EQ(store->rowStates(), (QList<std::optional<RowEditState>>(3)));

    QList<int> changedRows;
    QList<std::pair<int, int>> inserted;
    QObject::connect(store.get(), &TableTabStore::displayRowChanged, [&](int r) { changedRows.append(r); });
    QObject::connect(store.get(), &TableTabStore::displayRowsInserted, [&](int first, int last) {
        inserted.append({first, last});
    });
    // Taken before the edits are put in, for comparison: update and insert arrive in one
    // replacement and must raise the version by exactly one.
    const qint64 version = store->displayVersion();
    const QString footer = store->footerText();

    StagedEditSet edits;
    // Dereferenced without a check, which is valid because the key of row 0 was compared above.
    const PrimaryKeyValue first = *store->primaryKey(0);
    edits.stageUpdate(first, QStringLiteral("note"), DBValue::string(QStringLiteral("changed")));
    edits.stageInsert({QUuid::createUuid(), {{QStringLiteral("name"), DBValue::string(QStringLiteral("new"))}}});
    const QUuid insertID = edits.inserts()[0].id;
    TableTabStoreTestAccess::replaceEdits(*store, edits);

    EXPECT_EQ(store->displayVersion(), version + 1);
    EXPECT_EQ(changedRows, QList<int>{0});
    // Inserts follow the loaded rows 0 to 2, so the first one is display row 3. Only that range
    // and row 0 are announced.
    EXPECT_EQ(inserted, (QList<std::pair<int, int>>{{3, 3}}));
    ASSERT_EQ(store->displayRows().size(), 4);
    EXPECT_EQ(store->rowStates(), (QList<std::optional<RowEditState>>{RowEditState::Updated, std::nullopt, std::nullopt,
                                                                      RowEditState::Inserted}));
    EXPECT_EQ(store->displayCell(0, QStringLiteral("note"))->value, DBValue::string(QStringLiteral("changed")));
    EXPECT_EQ(store->cell(0, QStringLiteral("note"))->value, DBValue::null());
    EXPECT_EQ(store->displayCell(3, QStringLiteral("name"))->value, DBValue::string(QStringLiteral("new")));
    // A column for which the insert has no value shows as an empty string, not as NULL. `cell`
    // knows loaded rows only and has nothing at this index.
    EXPECT_EQ(store->displayCell(3, QStringLiteral("id"))->value, DBValue::string(QString()));
    EXPECT_EQ(store->cell(3, QStringLiteral("id")), std::nullopt);
    EXPECT_EQ(store->displayCell(0, QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(store->insertID(3), insertID);
    EXPECT_EQ(store->insertID(2), std::nullopt);
    EXPECT_EQ(store->insertID(4), std::nullopt);
    EXPECT_EQ(store->primaryKey(3), std::nullopt);
    EXPECT_EQ(store->pageRowCount(), 3);
    // Staged inserts are not rows of the page.
    EXPECT_EQ(store->footerText(), footer);

    // A deleted row keeps its cells; an insert without values still counts as pending.
    edits = StagedEditSet();
    // Built on an empty set, so the earlier update and insert are gone and the row shows its
    // loaded cells again, marked as deleted.
    edits.stageDelete(first);
    TableTabStoreTestAccess::replaceEdits(*store, edits);
    EXPECT_EQ(store->rowStates()[0], RowEditState::Deleted);
    EXPECT_EQ(store->displayRows()[0], store->rows()[0]);
    edits = StagedEditSet();
    edits.stageInsert({QUuid::createUuid(), {}});
    TableTabStoreTestAccess::replaceEdits(*store, edits);
    EXPECT_TRUE(store->hasPendingEdits());
    EXPECT_EQ(store->displayRows()[3], (TableTabStore::Row(3, GridCell{DBValue::string(QString()), false})));
}
