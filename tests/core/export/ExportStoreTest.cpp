// The export store: phases, derived values and runs against the test server.
#include "ExportServerFixture.h"
#include "ExportText.h"

#include "core/models/DBError.h"
#include "core/util/Promise.h"
#include "core/workspace/ExportStore.h"
#include "support/ConnectionHandOver.h"
#include "support/TransferPhasePrinter.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>

#include <deque>

using namespace pelidor;
using namespace pelidor::test;

namespace {

QCoro::Task<std::shared_ptr<DatabaseConnection>> failToSupply()
{
    throw DBError(DBError::Stage::Network, QStringLiteral("server unreachable"));
    co_return std::shared_ptr<DatabaseConnection>();
}

const TableExportRequest FilteredRequest{{s("sales"), s("orders")},
                                         {FilterPredicate{s("id"), FilterOperator::GreaterThan, s("2"), true}},
                                         s("note IS NULL"),
                                         SortDescriptor{s("id"), false}};

class ExportStoreTest : public ExportServerFixture
{
protected:
    std::unique_ptr<ExportStore> makeStore(ExportStore::Target target)
    {
        return std::make_unique<ExportStore>(std::move(target), dialect, supplierOf(connection));
    }

    static bool settle(const ExportStore &store)
    {
        return waitUntil([&] { return !store.isRunning() && !store.isAsking(); }, std::chrono::seconds(30));
    }
};

} // namespace

TEST(ExportStoreValuesTest, DerivedValues)
{
    const auto dialect = std::make_shared<PostgresSQLDialect>();
    ExportStore table(ExportStore::Target::table(FilteredRequest, true), dialect, {});
    EXPECT_EQ(table.phase(), ExportStore::Phase::configuring());
    EXPECT_EQ(table.options(), ExportOptions());
    EXPECT_TRUE(table.applyFilters());
    EXPECT_EQ(table.progress(), ExportProgress());
    EXPECT_EQ(table.multiProgress(), std::nullopt);
    EXPECT_TRUE(table.showsFilterToggle());
    EXPECT_FALSE(table.destinationIsDirectory());
    EXPECT_EQ(table.suggestedFileName(), s("orders.csv"));
    EXPECT_EQ(table.effectiveSource(), ExportSource::table(FilteredRequest));

    QSignalSpy changed(&table, &ExportStore::changed);
    QSignalSpy filtersChanged(&table, &ExportStore::applyFiltersChanged);
    table.setApplyFilters(false);
    table.setApplyFilters(false);
    EXPECT_EQ(filtersChanged.size(), 1);
    // Filters dropped, the sort kept.
    EXPECT_EQ(table.effectiveSource(),
              ExportSource::table(TableExportRequest{FilteredRequest.table, {}, std::nullopt, FilteredRequest.sort}));

    ExportOptions json;
    json.kind = ExportFormatKind::Json;
    QSignalSpy optionsChanged(&table, &ExportStore::optionsChanged);
    table.setOptions(json);
    table.setOptions(json);
    EXPECT_EQ(optionsChanged.size(), 1);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(table.suggestedFileName(), s("orders.json"));

    ExportStore whole(ExportStore::Target::table(TableExportRequest{{s("public"), s("orders")}}, false), dialect, {});
    EXPECT_FALSE(whole.showsFilterToggle());

    ExportStore query(ExportStore::Target::query(s("SELECT 1")), dialect, {});
    ExportOptions sql;
    sql.kind = ExportFormatKind::SqlInsert;
    query.setOptions(sql);
    EXPECT_EQ(query.suggestedFileName(), s("query_result.sql"));
    EXPECT_EQ(query.effectiveSource(), ExportSource::query(s("SELECT 1")));
    EXPECT_FALSE(query.showsFilterToggle());

    ExportStore tables(ExportStore::Target::tables({{s("a"), s("b")}}), dialect, {});
    EXPECT_EQ(tables.suggestedFileName(), s(""));
    EXPECT_TRUE(tables.destinationIsDirectory());
    EXPECT_EQ(tables.effectiveSource(), std::nullopt);
}

TEST_F(ExportStoreTest, TableExportFinishesAndRunsAgain)
{
    makeNumbers(s("numbers"), 1200);
    const auto store = makeStore(ExportStore::Target::table(TableExportRequest{table(s("numbers"))}, false));
    QList<ExportProgress> progress;
    QObject::connect(store.get(), &ExportStore::progressChanged, [&] { progress.append(store->progress()); });
    QSignalSpy phases(store.get(), &ExportStore::phaseChanged);

    store->start(path(s("numbers.csv")));
    EXPECT_EQ(store->phase(), ExportStore::Phase::running());
    // A second start while running changes nothing.
    store->start(path(s("other.csv")));
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ExportStore::Phase::finished(1200));
    EXPECT_EQ(phases.size(), 2);
    EXPECT_EQ(progress, (QList<ExportProgress>{{500, 1200}, {1000, 1200}, {1200, 1200}, {1200, std::nullopt}}));
    EXPECT_EQ(files(), QStringList{s("numbers.csv")});
    EXPECT_EQ(readAll(path(s("numbers.csv"))).count('\n'), 1201);

    // From finished it runs again, progress starting afresh.
    progress.clear();
    store->start(path(s("again.csv")));
    EXPECT_EQ(store->progress(), ExportProgress());
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ExportStore::Phase::finished(1200));
    EXPECT_EQ(progress.first(), (ExportProgress{0, std::nullopt}));
    EXPECT_EQ(files(), (QStringList{s("again.csv"), s("numbers.csv")}));
}

TEST_F(ExportStoreTest, CancelReturnsToConfiguring)
{
    makeNumbers(s("numbers"), 3000);
    const auto store = makeStore(ExportStore::Target::table(TableExportRequest{table(s("numbers"))}, false));
    QObject::connect(store.get(), &ExportStore::progressChanged, [&] {
        if (store->progress().rowsWritten == 1000)
            store->cancel();
    });
    store->start(path(s("numbers.csv")));
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ExportStore::Phase::configuring());
    EXPECT_EQ(store->progress(), (ExportProgress{1000, 3000}));
    EXPECT_EQ(files(), QStringList());

    // Cancelling with nothing running changes nothing; teardown cancels like cancel.
    store->cancel();
    EXPECT_EQ(store->phase(), ExportStore::Phase::configuring());
    store->start(path(s("numbers.csv")));
    store->teardown();
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ExportStore::Phase::configuring());
    EXPECT_EQ(files(), QStringList());
}

TEST_F(ExportStoreTest, FailuresBecomeTheirText)
{
    makeNumbers(s("numbers"), 10);
    ExportStore unreachable(ExportStore::Target::query(s("SELECT 1")), dialect, [] { return failToSupply(); });
    unreachable.start(path(s("q.csv")));
    ASSERT_TRUE(settle(unreachable));
    EXPECT_EQ(unreachable.phase(), ExportStore::Phase::failed(s("network error: server unreachable")));
    EXPECT_EQ(files(), QStringList());

    const auto broken = makeStore(ExportStore::Target::query(s("SELECT 1/0")));
    broken->start(path(s("q.csv")));
    ASSERT_TRUE(settle(*broken));
    EXPECT_EQ(broken->phase(), ExportStore::Phase::failed(s("SQL error: division by zero")));

    const auto nowhere = makeStore(ExportStore::Target::table(TableExportRequest{table(s("numbers"))}, false));
    nowhere->start(path(s("missing/numbers.csv")));
    ASSERT_TRUE(settle(*nowhere));
    EXPECT_EQ(nowhere->phase(), ExportStore::Phase::failed(s("cannot create numbers.csv: No such file or directory")));
    EXPECT_EQ(files(), QStringList());

    // From failed it runs again.
    nowhere->start(path(s("numbers.csv")));
    ASSERT_TRUE(settle(*nowhere));
    EXPECT_EQ(nowhere->phase(), ExportStore::Phase::finished(10));
}

TEST_F(ExportStoreTest, FilterChoiceAppliesToTheRun)
{
    makeNumbers(s("numbers"), 10);
    const TableExportRequest request{table(s("numbers")),
                                     {FilterPredicate{s("id"), FilterOperator::GreaterThan, s("3"), true}},
                                     s("id < 9"),
                                     SortDescriptor{s("id"), false}};
    const auto store = makeStore(ExportStore::Target::table(request, true));
    store->start(path(s("on.csv")));
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ExportStore::Phase::finished(5));
    EXPECT_TRUE(readAll(path(s("on.csv"))).startsWith("id,label\n8,row 8\n7,row 7\n"));

    store->setApplyFilters(false);
    store->start(path(s("off.csv")));
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ExportStore::Phase::finished(10));
    EXPECT_TRUE(readAll(path(s("off.csv"))).startsWith("id,label\n10,row 10\n9,row 9\n"));
}

TEST_F(ExportStoreTest, ManyTables)
{
    makeNumbers(s("a"), 3);
    makeNumbers(s("b"), 4);
    const auto store = makeStore(ExportStore::Target::tables({table(s("a")), table(s("b"))}));
    QSignalSpy multi(store.get(), &ExportStore::multiProgressChanged);
    store->start(folder.path());
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(store->phase(), ExportStore::Phase::finished(7));
    EXPECT_EQ(store->multiProgress(), (MultiTableExportProgress{2, 2, std::nullopt, 0, 7}));
    EXPECT_GE(multi.size(), 4);
    EXPECT_EQ(files(), (QStringList{s("a.csv"), s("b.csv")}));

    const auto none = makeStore(ExportStore::Target::tables({}));
    none->start(folder.path());
    ASSERT_TRUE(settle(*none));
    EXPECT_EQ(none->phase(), ExportStore::Phase::finished(0));
    EXPECT_EQ(none->multiProgress(), (MultiTableExportProgress{0, 0, std::nullopt, 0, 0}));
}

// A query result held whole is written as it is, without a connection; a statement that runs
// again only at the user's word runs once agreed to, and never without one to ask.
TEST_F(ExportStoreTest, HeldRowsRunNothingAndAStatementToRunAgainWaitsForTheUsersWord)
{
    const ExportStore::Target held = ExportStore::Target::heldResult(s("SELECT log_row(), g"), {s("lr"), s("g")},
                                                                     {{DBValue::integer(7), DBValue::integer(1)},
                                                                      {DBValue::null(), DBValue::integer(2)}});
    ExportStore heldStore(held, dialect, [] { return failToSupply(); });
    EXPECT_EQ(heldStore.sourceNote(),
              s("The 2 rows this tab holds are exported: the statement may change data, so it is not run again."));
    heldStore.start(path(s("held.csv")));
    ASSERT_TRUE(settle(heldStore));
    EXPECT_EQ(heldStore.phase(), ExportStore::Phase::finished(2));
    EXPECT_EQ(readAll(path(s("held.csv"))), QByteArray("lr,g\n7,1\n,2\n"));
    // Rows that may no longer be exported as taken are not written.
    heldStore.setHeldRowsCheck([] { return std::optional(s("not exported: changed")); });
    heldStore.start(path(s("changed.csv")));
    EXPECT_EQ(heldStore.phase(), ExportStore::Phase::failed(s("not exported: changed")));

    const ProductionQuestion question =
        ProductionConfirmation::exportRerunQuestion(3, ProductionConfirmation::RerunReason::FirstRows);
    const QString sql = s("SELECT g FROM generate_series(1, 4) g");
    const auto asking = makeStore(ExportStore::Target::query(sql, ExportSource::Rerun::GuardingBlock, question));
    EXPECT_EQ(asking->sourceNote(),
              s("Exporting runs the statement again, and it may change data: you are asked first."));
    // Nobody to ask: not run.
    asking->start(path(s("unasked.csv")));
    EXPECT_EQ(asking->phase(), ExportStore::Phase::failed(s("not exported: exporting runs the statement again, which "
                                                            "may change data, and no one was asked")));
    // Asked over what gave the command, once per start; a no leaves it as it was, a refusal
    // fails it with its reason, and neither runs anything.
    QList<std::pair<ProductionQuestion, QObject *>> asked;
    std::deque<RunAgainAnswer> answers{RunAgainAnswer::given(false), RunAgainAnswer::refused(s("not exported: why")),
                                       RunAgainAnswer::given(true)};
    asking->setRunAgainConfirmation([&](ProductionQuestion q, QObject *origin) -> QCoro::Task<RunAgainAnswer> {
        asked.append({q, origin});
        const RunAgainAnswer answer = answers.front();
        answers.pop_front();
        co_return answer;
    });
    QObject origin;
    const ExportStore::Phase unasked = asking->phase();
    asking->start(path(s("declined.csv")), &origin);
    ASSERT_TRUE(settle(*asking));
    EXPECT_EQ(asking->phase(), unasked);
    asking->start(path(s("refused.csv")), &origin);
    ASSERT_TRUE(settle(*asking));
    EXPECT_EQ(asking->phase(), ExportStore::Phase::failed(s("not exported: why")));
    asking->start(path(s("agreed.csv")), &origin);
    ASSERT_TRUE(settle(*asking));
    EXPECT_EQ(asking->phase(), ExportStore::Phase::finished(4));
    EXPECT_EQ(asked, (QList<std::pair<ProductionQuestion, QObject *>>(3, {question, &origin})));
    EXPECT_EQ(files(), (QStringList{s("agreed.csv"), s("held.csv")}));

    // A sheet gone while the question is open starts nothing with the answer.
    std::optional<Promise<bool>> answer;
    const auto closing = makeStore(ExportStore::Target::query(sql, ExportSource::Rerun::GuardingBlock, question));
    closing->setRunAgainConfirmation([&](ProductionQuestion, QObject *) -> QCoro::Task<RunAgainAnswer> {
        answer.emplace();
        co_return RunAgainAnswer::given(co_await *answer);
    });
    closing->start(path(s("closed.csv")));
    EXPECT_TRUE(closing->isAsking());
    closing->teardown();
    answer->resolve(true);
    EXPECT_TRUE(waitUntil([&] { return !closing->isAsking(); }));
    EXPECT_EQ(closing->phase(), ExportStore::Phase::configuring());
}
