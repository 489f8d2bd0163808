// A statement runs once and whole, as the user ran it: the row cap only limits what the tab
// keeps, and the tab's own reads of a result (copies, the inspector, Load More, an export) run
// again only a statement that changes nothing, read-only; an export of one that may change data
// writes the rows the tab holds whole, and otherwise waits for the user's word. Each statement ×
// the tab's transaction × what the user does with its result, and the server's table, sequence
// and advisory locks after.

#include "SQLEditorServerTest.h"

#include "core/importexport/CopyFormat.h"
#include "core/workspace/ExportStore.h"

#include <QTemporaryDir>

#include <random>

using namespace pelidor;
using namespace pelidor::test;
using namespace std::chrono_literals;

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

constexpr qint64 Cap = 5;
// A result under the cap, and one over it.
constexpr int Sizes[] = {3, 12};

const char *const RunsOnceFixture[] = {
    "CREATE TABLE %1.log (id serial, note text)",
    "CREATE SEQUENCE %1.seq",
    "CREATE FUNCTION %1.report_sql(text) RETURNS text LANGUAGE sql AS "
    "'INSERT INTO %1.log (note) VALUES ($1); SELECT repeat(''s'', 2000)'",
    "CREATE FUNCTION %1.report_pl(t text) RETURNS text LANGUAGE plpgsql AS "
    "'BEGIN INSERT INTO %1.log (note) VALUES (t); RETURN repeat(''p'', 2000); END'",
    "CREATE TABLE %1.src AS SELECT generate_series(1, 20) AS g",
    "CREATE VIEW %1.reporting AS SELECT g, %1.report_sql('view') AS r FROM %1.src",
};

// What a statement of the table does when it runs, per row.
enum class Effect { None, Logs, Sequence, Lock };

class StatementRunsOnceTest : public SQLEditorServerTest
{
protected:
    StatementRunsOnceTest() : SQLEditorServerTest(utf8("runs once ")) {}

    void SetUp() override
    {
        SQLEditorServerTest::SetUp();
        if (!serverReady())
            return;
        runInSchema(observer, RunsOnceFixture);
        lockKey = std::uniform_int_distribution<int>(1, 1 << 30)(random);
        store = std::make_unique<SQLEditorStore>(utf8("db"), std::make_shared<PostgresSQLDialect>(),
                                                 providerOf(connection), SQLEditorStore::defaultSplitDebounce, Cap,
                                                 SQLEditorStore::defaultResultSetLimit,
                                                 SQLEditorStore::defaultMessageLimit,
                                                 SQLEditorStore::defaultTransactionTimeout,
                                                 SQLEditorStore::defaultTransactionWarningLead, HistoryRecorder());
    }

    QString inSchema(QString sql) const { return sql.replace(utf8("%1"), quotedSchema()); }

    void runInTab(const QString &sql)
    {
        store->setText(sql);
        store->runAll();
        ASSERT_TRUE(waitUntil([&] { return !store->isRunning(); }, 60s));
    }

    qint64 observed(const char *sql) { return scalar(observer, inSchema(utf8(sql))).intValue(); }

    std::random_device random;
    int lockKey = 0;
    QTemporaryDir files;
};

} // namespace

TEST_F(StatementRunsOnceTest, EachStatementRunsOnceWholeWhateverIsDoneWithItsResult)
{
    if (!serverReady())
        return;
    const struct {
        const char *name;
        const char *sql; // %2: the number of rows
        Effect effect;
    } statements[] = {
        {"a plain read", "SELECT g, repeat('r', 2000) AS r FROM generate_series(1, %2) g", Effect::None},
        {"an SQL function that inserts", "SELECT %1.report_sql('sql') AS r FROM generate_series(1, %2)", Effect::Logs},
        {"a plpgsql function that inserts", "SELECT %1.report_pl('pl') AS r FROM generate_series(1, %2)", Effect::Logs},
        {"nextval", "SELECT nextval('%1.seq') AS n, repeat('n', 2000) AS r FROM generate_series(1, %2)",
         Effect::Sequence},
        {"an advisory lock", "SELECT pg_advisory_lock(%3) AS l, repeat('a', 2000) AS r FROM generate_series(1, %2)",
         Effect::Lock},
        {"a view over a function that inserts", "SELECT g, r FROM %1.reporting WHERE g <= %2", Effect::Logs},
        {"WITH … SELECT calling one",
         "WITH w AS (SELECT %1.report_sql('cte') AS r FROM generate_series(1, %2)) SELECT r FROM w", Effect::Logs},
    };
    enum class State { Idle, Open, Failed, Production };
    const struct {
        const char *name;
        State state;
    } states[] = {{"no transaction", State::Idle},
                  {"an open transaction", State::Open},
                  {"a failed transaction", State::Failed},
                  {"a production connection", State::Production}};
    qint64 productionQuestions = 0;
    int exports = 0;

    for (const auto &statement : statements) {
        for (const auto &tab : states) {
            SCOPED_TRACE(std::string(statement.name) + " in " + tab.name);
            store->setConfirmMutatingRun(tab.state == State::Production
                                             ? SQLEditorStore::Confirmation([&](qint64, QObject *, auto proceed) {
                                                   ++productionQuestions;
                                                   proceed();
                                               })
                                             : SQLEditorStore::Confirmation());
            int ran = 0;
            for (const int rows : Sizes) {
                SCOPED_TRACE(rows);
                const QString sql = inSchema(utf8(statement.sql))
                                        .replace(utf8("%2"), QString::number(rows))
                                        .replace(utf8("%3"), QString::number(lockKey));
                switch (tab.state) {
                case State::Open:
                    runInTab(utf8("BEGIN;\n") + sql);
                    break;
                case State::Failed:
                    runInTab(utf8("BEGIN;\n") + sql + utf8(";\nSELECT 1 / 0"));
                    break;
                case State::Idle:
                case State::Production:
                    runInTab(sql);
                    break;
                }
                ran += rows;
                ASSERT_EQ(store->results().size(), 1) << messageTexts(*store).join(utf8("\n")).toStdString();
                const SQLResultSet result = store->results().front();
                ASSERT_EQ(result.rows.size(), std::min<qint64>(rows, Cap));
                EXPECT_EQ(result.hasMore, rows > Cap);
                const TransactionState state = store->transactionState();
                EXPECT_EQ(state, tab.state == State::Open     ? TransactionState::Active
                                 : tab.state == State::Failed ? TransactionState::Failed
                                                              : TransactionState::Idle);

                if (rows > Cap) {
                    // What the user does with a result over the cap: every way its cut value is
                    // read again, then Load More. Only a statement that changes nothing is run
                    // again, and not in a failed block.
                    const bool readable = statement.effect == Effect::None && tab.state != State::Failed;
                    const int cut = int(result.columns.size()) - 1;
                    const CopyOutcome cell = await(store->copyCell(result.id, 0, cut));
                    EXPECT_EQ(cell.cutCells.isEmpty(), readable);
                    EXPECT_EQ(cell.text.value_or(QString()).size(), readable ? 2000 : GridCell::textCap);
                    for (const CopyFormat format : allCopyFormats) {
                        SCOPED_TRACE(rawValue(format).toStdString());
                        const CopyOutcome copy = await(store->copyRows(result.id, {0, 1, 2, 3, 4}, format));
                        EXPECT_EQ(copy.cutCells.size(), readable ? 0 : Cap);
                    }
                    if (readable) {
                        EXPECT_EQ(await(store->fetchFullCellValue(result.id, 0, cut)).text().size(), 2000);
                    } else {
                        EXPECT_FALSE(errorOf(store->fetchFullCellValue(result.id, 0, cut)).message().isEmpty());
                    }
                    store->loadMore();
                    ASSERT_TRUE(waitUntil([&] { return !store->isLoadingMore(); }, 60s));
                    EXPECT_EQ(store->results().front().rows.size(), readable ? 2 * Cap : Cap);
                    EXPECT_EQ(messageTexts(*store).last().startsWith(utf8("not loaded: ")), statement.effect != Effect::None)
                        << messageTexts(*store).last().toStdString();
                    // The block is as it was.
                    EXPECT_EQ(store->transactionState(), state);
                }
                // Its export, with nobody to give the word to run it again: every statement that
                // may change data returns cut values, which the tab does not hold whole.
                std::unique_ptr<ExportStore> exported = await(store->makeResultExport(result.id));
                ASSERT_NE(exported, nullptr);
                const QString file = files.filePath(QStringLiteral("export-%1.csv").arg(++exports));
                exported->start(file);
                ASSERT_TRUE(waitUntil([&] { return !exported->isRunning(); }, 60s));
                if (statement.effect == Effect::None && tab.state != State::Failed) {
                    EXPECT_EQ(exported->phase(), ExportStore::Phase::finished(rows));
                } else {
                    EXPECT_EQ(exported->phase().kind(), ExportStore::Phase::Kind::Failed);
                    EXPECT_FALSE(QFile::exists(file));
                }
                ASSERT_TRUE(waitUntil([&] { return store->transactionState() == state; }));

                if (tab.state == State::Open)
                    runInTab(utf8("COMMIT"));
                if (tab.state == State::Failed)
                    runInTab(utf8("ROLLBACK"));
            }

            // The statement's effects, once per row it ran, and nothing more.
            const bool kept = tab.state != State::Failed;
            EXPECT_EQ(observed("SELECT count(*) FROM %1.log"), statement.effect == Effect::Logs && kept ? ran : 0);
            EXPECT_EQ(observed("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM %1.seq"),
                      statement.effect == Effect::Sequence ? ran : 0);
            runInTab(utf8("SELECT count(*) FROM generate_series(1, 100) WHERE pg_advisory_unlock(%1)").arg(lockKey));
            ASSERT_EQ(store->results().size(), 1);
            EXPECT_EQ(store->results().front().rows.front().front().value.intValue(),
                      statement.effect == Effect::Lock ? ran : 0);
            EXPECT_EQ(scalar(observer, utf8("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = %1")
                                           .arg(lockKey))
                          .intValue(),
                      0);
            run(observer, inSchema(utf8("TRUNCATE %1.log")));
            run(observer, inSchema(utf8("ALTER SEQUENCE %1.seq RESTART")));
        }
    }
    // None of it changes data by its words: nothing was asked.
    EXPECT_EQ(productionQuestions, 0);
}
