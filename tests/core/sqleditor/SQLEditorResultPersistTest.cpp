// Result sets of real queries on the test PostgreSQL: which are editable, the cache of table
// descriptions, and persisting staged edits on the tab's session, alone or inside the open
// transaction. A second connection changes rows between the load and the persist, and looks at
// what the server holds afterwards.

#include "SQLEditorServerTest.h"

#include "core/models/DBError.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Access = SQLEditorStoreTestAccess;
using Reason = ResultEditability::ReadOnlyReason;

const QString Savepoint = QStringLiteral("\"_pelidor_persist\"");
const QString RowChanged = QStringLiteral(
    "SQL error: a row changed on the server since it was loaded \u2014 nothing was persisted");
// Which edit failed, in words, beside the row check's own message.
const QString RowChangedAtThird =
    QStringLiteral("Nothing was saved: changing name of the row with id \"4\" failed (change 3 of 4).\n") + RowChanged;

const char *const FixtureStatements[] = {
    "CREATE TABLE %1.items (id int PRIMARY KEY, name text, code character(4), flags bit(3), qty int NOT NULL)",
    "INSERT INTO %1.items SELECT i, 'n' || i, 'c' || i, B'000', i * 10 FROM generate_series(1, 5) AS i",
    "CREATE TABLE %1.other (id int PRIMARY KEY, x int)",
    "INSERT INTO %1.other VALUES (1, 100)",
    "CREATE TABLE %1.nokey (a int)",
    "INSERT INTO %1.nokey VALUES (1)",
    // Every change to items, in the order the server made it, with its transaction.
    "CREATE TABLE %1.audit (seq serial, op text, id int, tx xid8 DEFAULT pg_current_xact_id())",
    ("CREATE FUNCTION %1.audit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
     "INSERT INTO %1.audit (op, id) VALUES (TG_OP, OLD.id); RETURN NULL; END $$"),
    "CREATE TRIGGER audit AFTER UPDATE OR DELETE ON %1.items FOR EACH ROW EXECUTE FUNCTION %1.audit()",
    ("CREATE FUNCTION %1.refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
     "RAISE EXCEPTION 'refused at the commit'; END $$"),
};

class SQLEditorResultPersistTest : public SQLEditorServerTest
{
protected:
    SQLEditorResultPersistTest() : SQLEditorServerTest(QStringLiteral("result edits \u00e9 ")) {}

    void SetUp() override
    {
        SQLEditorServerTest::SetUp();
        if (!serverReady())
            return;
        runInSchema(observer, FixtureStatements);
        store = makeStore({.provider = providerOf(connection)});
    }

    std::shared_ptr<DatabaseConnection> session() { return await(Access::ensureSession(*store)); }

    // Runs a query on the store's session and adds its result as a run does: the set, then
    // its editability. `%1` in the text stands for the schema.
    qint64 load(const QString &sql)
    {
        SQLResultSet set;
        set.sourceSQL = sql.contains(QLatin1String("%1")) ? sql.arg(quotedSchema()) : sql;
        QueryStream stream = await(session()->query(set.sourceSQL));
        set.columns = stream.columns;
        for (const QList<DBValue> &values : await(readAll(std::move(stream)))) {
            SQLResultSet::Row row;
            for (const DBValue &value : values)
                row.append(GridCell::make(value, GridCell::textCap, GridCell::byteCap));
            set.rows.append(std::move(row));
        }
        const qint64 id = Access::addResultSet(*store, std::move(set));
        await(Access::resolveEditability(*store, id));
        return id;
    }

    // The fixture's rows of items afresh, no audit, loaded as a new run's result.
    qint64 reload()
    {
        run(observer, QStringLiteral("TRUNCATE %1, %2").arg(table("items"), table("audit")));
        run(observer, QStringLiteral("INSERT INTO %1 SELECT i, 'n' || i, 'c' || i, B'000', i * 10 "
                                     "FROM generate_series(1, 5) AS i")
                          .arg(table("items")));
        Access::resetForRun(*store);
        return load(QStringLiteral("SELECT * FROM %1.items ORDER BY id"));
    }

    const SQLResultSet &result(qint64 id) const
    {
        for (const SQLResultSet &set : store->results()) {
            if (set.id == id)
                return set;
        }
        throw std::logic_error("no such result");
    }

    // Rows of items as the server holds them: id, name, code, flags, qty as text.
    QStringList items() const
    {
        QStringList rows;
        for (const auto &row : rowsOf(observer, QStringLiteral("SELECT id, name, code, flags::text, qty FROM %1 "
                                                               "ORDER BY id")
                                                    .arg(table("items")))) {
            QStringList cells;
            for (const DBValue &value : row)
                cells.append(value.isNull() ? QStringLiteral("NULL") : value.displayString());
            rows.append(cells.join(QLatin1Char('|')));
        }
        return rows;
    }

    // The changes the triggers saw: "UPDATE 3", "DELETE 1" … in order.
    QStringList audit() const
    {
        QStringList lines;
        for (const auto &row :
             rowsOf(observer, QStringLiteral("SELECT op, id FROM %1 ORDER BY seq").arg(table("audit"))))
            lines.append(row[0].displayString() + QLatin1Char(' ') + row[1].displayString());
        return lines;
    }

    qint64 auditTransactions() const
    {
        return scalar(observer, QStringLiteral("SELECT count(DISTINCT tx) FROM %1").arg(table("audit"))).intValue();
    }

    // The state and last statement of the store's backend.
    std::pair<QString, QString> activity(qint64 pid) const
    {
        const Rows rows = rowsOf(observer, QStringLiteral("SELECT state, query FROM pg_stat_activity WHERE pid = $1"),
                                 {DBValue::integer(pid)});
        if (rows.isEmpty())
            return {};
        return {rows.front().at(0).displayString(), rows.front().at(1).displayString()};
    }

    // Stages the fixture's batch on a result of all of items: three updates and one delete.
    void stageBatch(qint64 id)
    {
        EXPECT_EQ(store->stageResultEdit(id, 0, QStringLiteral("name"), QStringLiteral("first")), std::nullopt);
        EXPECT_EQ(store->stageResultEdit(id, 0, QStringLiteral("code"), QStringLiteral("ab")), std::nullopt);
        EXPECT_EQ(store->stageResultEdit(id, 2, QStringLiteral("flags"), QStringLiteral("101")), std::nullopt);
        EXPECT_EQ(store->stageResultNull(id, {3}, QStringLiteral("name")), std::nullopt);
        store->toggleResultDelete(id, {1});
        EXPECT_EQ(store->resultEditCount(id), 4);
    }
};

TEST_F(SQLEditorResultPersistTest, EditabilityOfQueries)
{
    const struct {
        const char *sql;
        std::optional<Reason> reason; // none: editable
    } cases[] = {
        {"SELECT * FROM %1.items ORDER BY id", std::nullopt},
        {"SELECT name, id AS key FROM %1.items", std::nullopt},
        {"SELECT i.id, o.x FROM %1.items i JOIN %1.other o ON o.id = i.id", Reason::MultipleTables},
        {"SELECT name, qty FROM %1.items", Reason::PrimaryKeyNotSelected},
        {"SELECT *, 1 AS one FROM %1.items", Reason::ComputedColumns},
        {"SELECT * FROM %1.nokey", Reason::NoPrimaryKey},
        {"SELECT 1 AS one", Reason::NoSourceMetadata},
        // The columns name items alone; the statement decides whether a row shows one row of it.
        {"SELECT i.id, i.name FROM %1.items i JOIN %1.other o ON o.id = i.id", std::nullopt},
        {"SELECT * FROM %1.items WHERE id = (SELECT max(id) FROM %1.items)", std::nullopt},
        {"SELECT a.id, b.id FROM %1.items a JOIN %1.items b ON b.id = a.id + 1", Reason::TableReadMoreThanOnce},
        {"WITH c AS MATERIALIZED (SELECT * FROM %1.items) SELECT a.id, b.name FROM c a JOIN c b ON b.id = a.id + 1",
         Reason::TableReadMoreThanOnce},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const qint64 id = load(QString::fromUtf8(c.sql));
        const std::optional<ResultEditability> &editability = result(id).editability;
        ASSERT_TRUE(editability.has_value());
        if (c.reason) {
            EXPECT_EQ(*editability, ResultEditability::readOnly(*c.reason));
            EXPECT_EQ(store->stageResultNull(id, {0}, result(id).columns[0].name),
                      QStringLiteral("result is read-only"));
        } else {
            ASSERT_TRUE(editability->isEditable());
            EXPECT_EQ(editability->editableResult().table, (TableIdentifier{schema, QStringLiteral("items")}));
        }
    }
    // Only the one table with a single source was described: the join and the others were not.
    const QHash<quint32, TableInfo> &cache = Access::tableInfoByOID(*store);
    EXPECT_EQ(cache.size(), 2); // items and nokey
    // The alias does not hide the key: the second result is keyed by its second column.
    EXPECT_EQ(result(2).editability->editableResult().pkColumnIndices, QList<int>{1});

    // No rows: unresolved, and read-only to every staging.
    const qint64 empty = load(QStringLiteral("SELECT * FROM %1.items WHERE false"));
    EXPECT_EQ(result(empty).editability, std::nullopt);
    EXPECT_EQ(store->stageResultEdit(empty, 0, QStringLiteral("name"), QStringLiteral("x")),
              QStringLiteral("result is read-only"));

    // A join's SQL INSERT copy goes to the stand-in table.
    const QString copy = store->copyText(3, {0}, CopyFormat::SqlInsert);
    EXPECT_TRUE(copy.startsWith(QStringLiteral("INSERT INTO \"public\".\"query_result\" "))) << copy.toStdString();
}

TEST_F(SQLEditorResultPersistTest, ASelfJoinIsReadOnlyAndWritesNoRow)
{
    // Every column names items, but a row shows two rows of it: its first column keys row 1, its
    // second shows row 2. An edit of the second column must never reach row 1.
    const struct {
        const char *sql;
        const char *shown; // the second column of the first row
    } queries[] = {
        {"SELECT a.id, b.id FROM %1.items a JOIN %1.items b ON b.id = a.id + 1 ORDER BY a.id", "2"},
        {"SELECT a.id, b.name FROM %1.items a JOIN %1.items b ON b.id = a.id + 1 ORDER BY a.id", "n2"},
    };
    const QStringList before = items();
    for (const auto &query : queries) {
        SCOPED_TRACE(query.sql);
        store->setText(QString::fromUtf8(query.sql).arg(quotedSchema()));
        store->runAll();
        ASSERT_TRUE(eventually([&] { return !store->isRunning(); }));
        ASSERT_EQ(store->results().size(), 1);
        const SQLResultSet &set = store->results().front();
        ASSERT_TRUE(set.editability.has_value());
        EXPECT_EQ(set.editability->readOnlyDescription(),
                  QStringLiteral("read-only: the query reads the source table more than once"));
        EXPECT_EQ(set.rows[0][1].value.displayString(), QString::fromUtf8(query.shown));
        EXPECT_EQ(store->stageResultEdit(set.id, 0, set.columns[1].name, QStringLiteral("20")),
                  QStringLiteral("result is read-only"));
        EXPECT_EQ(store->previewResultSQL(set.id), std::nullopt);
        store->toggleResultDelete(set.id, {0});
        EXPECT_EQ(store->resultEditCount(set.id), 0);
        EXPECT_FALSE(await(store->persistResultEdits(set.id)));
    }
    EXPECT_EQ(items(), before);
    EXPECT_EQ(audit(), QStringList());
}

TEST_F(SQLEditorResultPersistTest, ACursorsRowsAreNotTracedAndItsTransactionGoesOn)
{
    // The server plans no FETCH: nothing is asked, so the tab's transaction is not failed by it.
    const std::shared_ptr<DatabaseConnection> tab = session();
    run(tab, QStringLiteral("BEGIN"));
    run(tab, QStringLiteral("DECLARE c CURSOR FOR SELECT * FROM %1 ORDER BY id").arg(table("items")));
    const qint64 id = load(QStringLiteral("FETCH ALL FROM c"));
    EXPECT_EQ(result(id).editability, ResultEditability::readOnly(Reason::RowsNotTraced));
    EXPECT_EQ(result(id).editability->readOnlyDescription(),
              QStringLiteral("read-only: the query's rows could not be traced to single rows of the source table"));
    EXPECT_EQ(await(tab->transactionState()), TransactionState::Active);
    run(tab, QStringLiteral("ROLLBACK"));
}

TEST_F(SQLEditorResultPersistTest, ATemporaryTablesResultIsEditableAndAnEditReachesItsRow)
{
    // The plan names the session's temporary schema pg_temp, the catalog pg_temp_N.
    store->setText(QStringLiteral("CREATE TEMPORARY TABLE scratch (id int PRIMARY KEY, name text);\n"
                                  "INSERT INTO scratch VALUES (1, 'a'), (2, 'b');\n"
                                  "SELECT * FROM scratch ORDER BY id"));
    store->runAll();
    ASSERT_TRUE(eventually([&] { return !store->isRunning(); }));
    ASSERT_EQ(store->results().size(), 1) << messageTexts(*store).join('|').toStdString();
    const SQLResultSet &set = store->results().front();
    ASSERT_TRUE(set.editability.has_value());
    ASSERT_TRUE(set.editability->isEditable()) << set.editability->readOnlyDescription()->toStdString();

    EXPECT_EQ(store->stageResultEdit(set.id, 1, QStringLiteral("name"), QStringLiteral("changed")), std::nullopt);
    EXPECT_TRUE(await(store->persistResultEdits(set.id)));
    // Only the tab's own session sees the table.
    EXPECT_EQ(rowsOf(session(), QStringLiteral("SELECT id, name FROM pg_temp.scratch ORDER BY id")),
              (Rows{{DBValue::integer(1), DBValue::string(QStringLiteral("a"))},
                    {DBValue::integer(2), DBValue::string(QStringLiteral("changed"))}}));
}

TEST_F(SQLEditorResultPersistTest, AFailedTraceLeavesTheTransactionAsItWas)
{
    // The trace reads the plan its statement was judged by as it ran; one that could not be
    // judged (planning it wrote, which the read-only judgment refused) is planned again for the
    // trace, where planning can fail again, or where a Stop meant for the run can land; either
    // way the tab's transaction goes on and the set is read-only.
    const std::shared_ptr<DatabaseConnection> blocker = connectUser(pg);
    const qint64 lock = backendPID(blocker);
    run(blocker, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(lock));
    run(observer, QStringLiteral("CREATE TABLE %1.planned (n int)").arg(quotedSchema()));
    run(observer, QStringLiteral("CREATE FUNCTION %1.note_planned() RETURNS void LANGUAGE sql "
                                 "AS 'INSERT INTO %1.planned VALUES (1)'")
                      .arg(quotedSchema()));
    // Folded while the statement is planned: it writes until the run has set the flag, then waits.
    run(observer, QStringLiteral("CREATE FUNCTION %1.writes_then_waits() RETURNS boolean IMMUTABLE LANGUAGE plpgsql "
                                 "AS $$ BEGIN IF current_setting('pelidor_test.ran', true) = 'on' THEN "
                                 "PERFORM pg_advisory_xact_lock(%2); ELSE PERFORM %1.note_planned(); END IF; "
                                 "RETURN true; END $$")
                      .arg(quotedSchema())
                      .arg(lock));
    const struct {
        const char *what;
        const char *select;
        bool stop;
    } cases[] = {
        {"planning fails", "SELECT id, name FROM %1.items WHERE %1.writes_then_waits()", false},
        {"Stop lands on the planning",
         "SELECT id, name FROM %1.items WHERE set_config('pelidor_test.ran', 'on', true) IS NOT NULL "
         "AND %1.writes_then_waits()",
         true},
    };
    const qint64 pid = backendPID(session());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store->setText(QStringLiteral("BEGIN;\n") + QString::fromUtf8(c.select).arg(quotedSchema()));
        store->runAll();
        if (c.stop) {
            ASSERT_TRUE(eventually([&] {
                return activity(pid).second.startsWith(QLatin1String("EXPLAIN"))
                       && scalar(observer,
                                 QStringLiteral("SELECT wait_event_type FROM pg_stat_activity WHERE pid = $1"),
                                 {DBValue::integer(pid)})
                              == DBValue::string(QStringLiteral("Lock"));
            }));
            store->cancel();
        }
        ASSERT_TRUE(eventually([&] {
            return !store->isRunning() && store->results().size() == 1 && store->results().front().editability;
        })) << messageTexts(*store).join('|').toStdString();
        EXPECT_EQ(store->results().front().editability, ResultEditability::readOnly(Reason::RowsNotTraced));
        EXPECT_TRUE(eventually([&] { return store->transactionState() == TransactionState::Active; }));

        store->setText(QStringLiteral("SELECT count(*) FROM %1.items").arg(quotedSchema()));
        store->runAll();
        ASSERT_TRUE(eventually([&] { return !store->isRunning(); }));
        EXPECT_EQ(messageTexts(*store).value(0).section(QLatin1Char(' '), 0, 1), QStringLiteral("1 row"))
            << messageTexts(*store).join('|').toStdString();
        EXPECT_EQ(store->transactionState(), TransactionState::Active);
        EXPECT_EQ(activity(pid).first, QStringLiteral("idle in transaction"));
        store->rollback();
        ASSERT_TRUE(
            eventually([&] { return activity(pid) == std::pair(QStringLiteral("idle"), QStringLiteral("ROLLBACK")); }));
    }
    await(blocker->close());
}

TEST_F(SQLEditorResultPersistTest, DescriptionsAreCachedUpToALimitForOneRun)
{
    constexpr int tables = SQLEditorStore::tableInfoCacheLimit + 1;
    for (int i = 1; i <= tables; ++i) {
        run(observer, QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY)").arg(table(QStringLiteral("c%1").arg(i))));
        run(observer, QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table(QStringLiteral("c%1").arg(i))));
    }
    QList<SQLResultSet> sets;
    for (int i = 1; i <= tables; ++i) {
        const qint64 id = load(QStringLiteral("SELECT * FROM %1.c") + QString::number(i));
        EXPECT_TRUE(result(id).editability->isEditable()) << i;
        sets.append(result(id));
    }
    EXPECT_EQ(Access::tableInfoByOID(*store).size(), SQLEditorStore::tableInfoCacheLimit);

    // With the first and the last table gone, only the stored description still resolves (the
    // statement over a dropped table can no longer be planned, which is the next test).
    run(observer,
        QStringLiteral("DROP TABLE %1, %2").arg(table(QStringLiteral("c1")), table(QStringLiteral("c%1").arg(tables))));
    const qint64 first = Access::addResultSet(*store, sets.front());
    await(Access::resolveEditability(*store, first));
    EXPECT_EQ(result(first).editability, ResultEditability::readOnly(Reason::RowsNotTraced));
    const qint64 last = Access::addResultSet(*store, sets.back());
    await(Access::resolveEditability(*store, last));
    EXPECT_EQ(result(last).editability, ResultEditability::readOnly(Reason::TableNotResolved));

    Access::resetForRun(*store);
    EXPECT_TRUE(Access::tableInfoByOID(*store).isEmpty());
}

TEST_F(SQLEditorResultPersistTest, PersistWritesTheBatchInOneTransaction)
{
    const qint64 id = load(QStringLiteral("SELECT * FROM %1.items ORDER BY id"));
    stageBatch(id);
    const QString preview = *store->previewResultSQL(id);
    EXPECT_TRUE(preview.startsWith(QStringLiteral("BEGIN;\nUPDATE "))) << preview.toStdString();
    EXPECT_TRUE(preview.endsWith(QStringLiteral(";\nCOMMIT;"))) << preview.toStdString();
    const qint64 pid = backendPID(session());

    QSignalSpy persisting(store.get(), &SQLEditorStore::persistingResultChanged);
    EXPECT_TRUE(await(store->persistResultEdits(id)));
    EXPECT_EQ(persisting.count(), 2);
    EXPECT_FALSE(store->isPersistingResult());

    // The rows in the order they were staged, in one transaction that was committed.
    EXPECT_EQ(audit(), (QStringList{"UPDATE 1", "UPDATE 3", "UPDATE 4", "DELETE 2"}));
    EXPECT_EQ(auditTransactions(), 1);
    EXPECT_EQ(activity(pid), std::pair(QStringLiteral("idle"), QStringLiteral("COMMIT")));
    // character(4) and bit(3) keep their lengths.
    EXPECT_EQ(items(),
              (QStringList{"1|first|ab  |000|10", "3|n3|c3  |101|30", "4|NULL|c4  |000|40", "5|n5|c5  |000|50"}));

    ASSERT_FALSE(store->messages().isEmpty());
    EXPECT_EQ(store->messages().back().text(), QStringLiteral("persisted 4 change(s)"));
    EXPECT_EQ(store->messages().back().kind, SQLStatementOutcome::Kind::info(QStringLiteral("persisted 4 change(s)")));
    EXPECT_EQ(store->resultEditCount(id), 0);
    EXPECT_FALSE(store->hasResultEdits());
    // The grid shows what was written: the deleted row is gone.
    const QList<SQLResultSet::Row> &rows = result(id).rows;
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0][1].value, DBValue::string(QStringLiteral("first")));
    EXPECT_EQ(rows[2][1].value, DBValue::null());
    EXPECT_EQ(rows[1][0].value, DBValue::integer(3));
    EXPECT_EQ(store->resultDisplay(id).rows, rows);
    EXPECT_EQ(store->previewResultSQL(id), std::nullopt);
    EXPECT_FALSE(await(store->persistResultEdits(id))); // nothing staged: no message
    EXPECT_EQ(store->messages().size(), 1);
}

TEST_F(SQLEditorResultPersistTest, PersistInsideTheOpenTransactionUsesASavepoint)
{
    const qint64 id = load(QStringLiteral("SELECT * FROM %1.items ORDER BY id"));
    const std::shared_ptr<DatabaseConnection> tab = session();
    const qint64 pid = backendPID(tab);
    run(tab, QStringLiteral("BEGIN"));
    Access::applyTransactionEffect(*store, TransactionEffect::Begin);
    run(tab, QStringLiteral("UPDATE %1 SET qty = 0 WHERE id = 5").arg(table("items")));
    stageBatch(id);
    // The preview reads as a transaction of its own all the same.
    EXPECT_TRUE(store->previewResultSQL(id)->startsWith(QStringLiteral("BEGIN;")));

    EXPECT_TRUE(await(store->persistResultEdits(id)));
    EXPECT_EQ(activity(pid),
              std::pair(QStringLiteral("idle in transaction"), QStringLiteral("RELEASE SAVEPOINT ") + Savepoint));
    EXPECT_EQ(store->transactionState(), TransactionState::Active);
    EXPECT_EQ(store->messages().back().text(), QStringLiteral("persisted 4 change(s)"));
    // Nothing is visible outside until the tab commits, and then all of it with the tab's own row.
    EXPECT_EQ(items().size(), 5);
    store->commit();
    // Ended, not only begun: the COMMIT shows in the session's activity while it runs.
    ASSERT_TRUE(eventually([&] { return activity(pid) == std::pair(QStringLiteral("idle"), QStringLiteral("COMMIT")); },
                           30'000));
    EXPECT_EQ(items(),
              (QStringList{"1|first|ab  |000|10", "3|n3|c3  |101|30", "4|NULL|c4  |000|40", "5|n5|c5  |000|0"}));
    EXPECT_EQ(auditTransactions(), 1);
}

TEST_F(SQLEditorResultPersistTest, CommitOrRollbackDuringAPersistWaitForItsEnd)
{
    const struct {
        void (SQLEditorStore::*action)();
        QStringList after;
    } cases[] = {
        {&SQLEditorStore::rollback,
         {"1|n1|c1  |000|10", "2|n2|c2  |000|20", "3|n3|c3  |000|30", "4|n4|c4  |000|40", "5|n5|c5  |000|50"}},
        {&SQLEditorStore::commit, {"1|first|ab  |000|10", "3|n3|c3  |101|30", "4|NULL|c4  |000|40", "5|n5|c5  |000|50"}},
    };
    const std::shared_ptr<DatabaseConnection> blocker = connectUser(pg);
    for (const auto &c : cases) {
        const qint64 id = reload();
        const std::shared_ptr<DatabaseConnection> tab = session();
        const qint64 pid = backendPID(tab);
        run(tab, QStringLiteral("BEGIN"));
        Access::applyTransactionEffect(*store, TransactionEffect::Begin);
        stageBatch(id);

        // The persist stops at the update of row 3, locked by another session, with statements
        // still to come; the tab's transaction ends meanwhile.
        run(blocker, QStringLiteral("BEGIN"));
        run(blocker, QStringLiteral("SELECT 1 FROM %1 WHERE id = 3 FOR UPDATE").arg(table("items")));
        QCoro::Task<bool> persist = store->persistResultEdits(id);
        ASSERT_TRUE(eventually([&] {
            return scalar(observer, QStringLiteral("SELECT wait_event_type FROM pg_stat_activity WHERE pid = $1"),
                          {DBValue::integer(pid)})
                   == DBValue::string(QStringLiteral("Lock"));
        }));
        ((*store).*c.action)();
        EXPECT_EQ(store->transactionState(), TransactionState::Idle);
        run(blocker, QStringLiteral("ROLLBACK"));

        EXPECT_TRUE(await(std::move(persist)));
        ASSERT_TRUE(eventually([&] { return store->messages().back().text().startsWith(QStringLiteral("OK")); }))
            << messageTexts(*store).join('|').toStdString();
        EXPECT_EQ(messageTexts(*store).value(0), QStringLiteral("persisted 4 change(s)"));
        // All of the persist or none of it, in the tab's one transaction.
        EXPECT_EQ(items(), c.after);
        EXPECT_EQ(auditTransactions(), c.after.size() == 5 ? 0 : 1);
        EXPECT_EQ(store->transactionState(), TransactionState::Idle);
    }
    await(blocker->close());
}

TEST_F(SQLEditorResultPersistTest, AFailedOrLostTransactionRefusesAndSendsNothing)
{
    const qint64 id = load(QStringLiteral("SELECT * FROM %1.items ORDER BY id"));
    stageBatch(id);
    const qint64 pid = backendPID(session());
    Access::setTransactionState(*store, TransactionState::Failed);

    EXPECT_FALSE(await(store->persistResultEdits(id)));
    EXPECT_EQ(messageTexts(*store), QStringList{"transaction is failed \u2014 roll back before persisting"});
    EXPECT_EQ(activity(pid).second, QStringLiteral("SELECT pg_backend_pid()"));
    EXPECT_EQ(store->resultEditCount(id), 4);
    EXPECT_FALSE(store->isPersistingResult());

    // The transaction goes with its session: the edits of rows read inside it are not committed
    // on their own unasked. Refused once, they are written when persisted again.
    Access::setTransactionState(*store, TransactionState::Active);
    ASSERT_TRUE(Access::dropSessionIfLost(*store, std::make_exception_ptr(DBError(DBError::Stage::Network, "x"))));
    ASSERT_TRUE(store->transactionLost());
    EXPECT_FALSE(await(store->persistResultEdits(id)));
    EXPECT_EQ(messageTexts(*store).back(),
              "not persisted: this tab's transaction was lost when the connection was closed (the server rolls it "
              "back once it sees the connection gone); persist again to write the changes on their own");
    EXPECT_EQ(store->resultEditCount(id), 4);
    EXPECT_EQ(Access::session(*store), nullptr);
    EXPECT_TRUE(await(store->persistResultEdits(id)));
    EXPECT_EQ(messageTexts(*store).back(), QStringLiteral("persisted 4 change(s)"));
    EXPECT_EQ(auditTransactions(), 1);
}

TEST_F(SQLEditorResultPersistTest, APersistChosenInATransactionIsWrittenInItOrNotAtAll)
{
    // The production question stands between Persist and the writing. While it is open the
    // transaction the persist was chosen in may end (another window over the tab rolls back,
    // the server ends the backend, a disconnect gives the session back and a transaction begins
    // again). The answer writes the edits in that transaction, or refuses with how it ended and
    // writes nothing, never on their own; the edits stay staged. Edits chosen outside a
    // transaction are not written in one begun meanwhile.
    const QString refusedBecause = QStringLiteral("not persisted: this tab's transaction %1; persist again to write "
                                                  "the changes %2");
    const QString onTheirOwn = QStringLiteral("on their own");
    const QStringList written{"1|first|ab  |000|10", "3|n3|c3  |101|30", "4|NULL|c4  |000|40", "5|n5|c5  |000|50"};
    const struct {
        const char *name;
        bool inTransaction; // a BEGIN before Persist
        std::function<void(const std::shared_ptr<DatabaseConnection> &tab)> meanwhile;
        bool agreed;
        QString line; // the refusal; empty when written (or declined)
        TransactionState after;
    } cases[] = {
        {"still open", true, [](const auto &) {}, true, {}, TransactionState::Active},
        {"none open when chosen", false, [](const auto &) {}, true, {}, TransactionState::Idle},
        {"none open when chosen, one begun meanwhile", false,
         [&](const auto &tab) {
             run(tab, QStringLiteral("BEGIN"));
             Access::applyTransactionEffect(*store, TransactionEffect::Begin);
         },
         true,
         QStringLiteral("not persisted: a transaction was begun in this tab meanwhile; persist again to write the "
                        "changes in the transaction open now"),
         TransactionState::Active},
        {"none open when chosen, one begun and lost meanwhile",
         false,
         [&](const auto &tab) {
             run(tab, QStringLiteral("BEGIN"));
             Access::applyTransactionEffect(*store, TransactionEffect::Begin);
             run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backendPID(tab)));
             ASSERT_TRUE(eventually([&] { return store->transactionLost(); }));
         },
         true,
         {},
         TransactionState::Idle},
        {"declined", true, [](const auto &) {}, false, {}, TransactionState::Active},
        {"rolled back from the toolbar", true, [&](const auto &) { store->rollback(); }, true,
         refusedBecause.arg(QStringLiteral("was rolled back"), onTheirOwn), TransactionState::Idle},
        {"the server ends the backend", true,
         [&](const auto &tab) {
             run(observer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backendPID(tab)));
             ASSERT_TRUE(eventually([&] { return store->transactionLost(); }));
         },
         true,
         refusedBecause.arg(QStringLiteral("was rolled back by the server when the connection was lost"), onTheirOwn),
         TransactionState::Idle},
        {"given back on a disconnect, and begun again", true,
         [&](const auto &) {
             store->endSession();
             run(session(), QStringLiteral("BEGIN"));
             Access::applyTransactionEffect(*store, TransactionEffect::Begin);
         },
         true,
         refusedBecause.arg(QStringLiteral("was lost when the connection was disconnected (the server rolls it back "
                                           "once it sees the connection gone)"),
                            QStringLiteral("in the transaction open now")),
         TransactionState::Active},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = reload();
        const QStringList before = items();
        const std::shared_ptr<DatabaseConnection> tab = session();
        if (c.inTransaction) {
            run(tab, QStringLiteral("BEGIN"));
            Access::applyTransactionEffect(*store, TransactionEffect::Begin);
        }
        stageBatch(id);
        SharedOutcome<bool> answer;
        QCoro::Task<bool> persist = store->persistResultEdits(id, [answer] { return answer.wait(); });
        c.meanwhile(tab);
        answer.resolve(c.agreed);
        const bool wrote = c.agreed && c.line.isEmpty();
        EXPECT_EQ(await(std::move(persist)), wrote);
        const QStringList lines = messageTexts(*store);
        EXPECT_EQ(lines.isEmpty() ? QString() : lines.last(), wrote ? QStringLiteral("persisted 4 change(s)") : c.line);
        EXPECT_FALSE(store->transactionLost());
        EXPECT_EQ(store->resultEditCount(id), wrote ? 0 : 4);
        EXPECT_EQ(store->transactionState(), c.after);
        if (c.after == TransactionState::Active) {
            // Committed now, the edits were in the transaction, or nowhere.
            EXPECT_EQ(items(), before);
            const qint64 pid = backendPID(session());
            store->commit();
            ASSERT_TRUE(eventually([&] { return activity(pid).second == QStringLiteral("COMMIT"); }, 30'000));
        }
        EXPECT_EQ(items(), wrote ? written : before);
        EXPECT_EQ(auditTransactions(), wrote ? 1 : 0);
    }
}

TEST_F(SQLEditorResultPersistTest, APersistAgreedToWhileARunIsUnderWayIsRefusedWithHow)
{
    // The production question is open while another window's run waits on a key the observer
    // holds: the answer writes nothing, and says so.
    const qint64 id = reload();
    const QStringList before = items();
    stageBatch(id);
    SharedOutcome<bool> answer;
    QCoro::Task<bool> persist = store->persistResultEdits(id, [answer] { return answer.wait(); });
    const qint64 key = backendPID(observer);
    run(observer, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key));
    store->setText(QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)").arg(key));
    store->runAll();
    ASSERT_TRUE(store->isRunning());
    answer.resolve(true);
    EXPECT_FALSE(await(std::move(persist)));
    EXPECT_EQ(messageTexts(*store).value(0),
              QStringLiteral("not persisted: this tab was busy with other work; persist again once it is over"));
    run(observer, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(key));
    ASSERT_TRUE(eventually([&] { return !store->isRunning(); }));
    EXPECT_EQ(items(), before);
}

TEST_F(SQLEditorResultPersistTest, ARowChangedOnTheServerOrARefusedCommitWritesNothing)
{
    const struct {
        const char *what;
        const char *change; // by the second session, between the load and the persist; %2 the schema
        bool inTransaction;
        QString told;
    } cases[] = {
        {"deleted", "DELETE FROM %1 WHERE id = 4", false, RowChangedAtThird},
        {"re-keyed", "UPDATE %1 SET id = 40 WHERE id = 4", false, RowChangedAtThird},
        {"deleted, inside the tab's transaction", "DELETE FROM %1 WHERE id = 4", true, RowChangedAtThird},
        // The last: the check stays.
        {"a check deferred to the commit refuses it",
         "CREATE CONSTRAINT TRIGGER refuse AFTER UPDATE ON %1 DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
         "EXECUTE FUNCTION %2.refuse()",
         false,
         QStringLiteral("Nothing was saved: the changes ran, but committing them failed.\nSQL error: refused at the "
                        "commit")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 id = reload();
        const std::shared_ptr<DatabaseConnection> tab = session();
        if (c.inTransaction) {
            run(tab, QStringLiteral("BEGIN"));
            Access::applyTransactionEffect(*store, TransactionEffect::Begin);
        }
        stageBatch(id);
        run(observer, QString::fromUtf8(c.change).arg(table("items"), quotedSchema()));
        const QStringList before = items();
        run(observer, QStringLiteral("TRUNCATE %1").arg(table("audit")));
        const qint64 pid = backendPID(tab);

        EXPECT_FALSE(await(store->persistResultEdits(id)));
        EXPECT_EQ(store->messages().back().text(), c.told);
        EXPECT_EQ(store->messages().back().kind, SQLStatementOutcome::Kind::error(c.told));
        EXPECT_EQ(store->resultEditCount(id), 4);
        EXPECT_EQ(store->resultDisplay(id).states[0], RowEditState::Updated);
        EXPECT_FALSE(store->isPersistingResult());
        EXPECT_EQ(items(), before);
        if (c.inTransaction) {
            EXPECT_EQ(activity(pid), std::pair(QStringLiteral("idle in transaction"),
                                               QStringLiteral("RELEASE SAVEPOINT ") + Savepoint));
            EXPECT_EQ(store->transactionState(), TransactionState::Active);
            // The savepoint was rolled back and released: the transaction goes on.
            EXPECT_EQ(scalar(tab, QStringLiteral("SELECT count(*) FROM %1").arg(table("audit"))).intValue(), 0);
            store->rollback();
            ASSERT_TRUE(eventually([&] { return activity(pid).second == QStringLiteral("ROLLBACK"); }, 30'000));
        } else {
            EXPECT_EQ(activity(pid), std::pair(QStringLiteral("idle"), QStringLiteral("ROLLBACK")));
        }
        EXPECT_EQ(audit(), QStringList());
    }
}

// A parent and its child deleted together over ON DELETE CASCADE, alone and inside the tab's
// transaction: the child's deletion finds its row gone through the save's own cascade and is done;
// an edit of the child is refused, naming the deletion. A role that may delete but not lock the
// rows still saves what it saved before, and so does one that may read only some of the columns,
// unless a change reached other rows of the table (there a change may have met a row moved onto
// its key, which that role cannot tell).
TEST_F(SQLEditorResultPersistTest, ASaveThatRemovesItsOwnRowsIsToldApartFromAnotherSession)
{
    run(observer, QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, parent_id int REFERENCES %1 ON DELETE "
                                 "CASCADE, v text)")
                      .arg(table("casc")));
    const auto admin = connectSuperuser(pg);
    const quint32 suffix = QRandomGenerator::global()->generate();
    const QString deleter = QStringLiteral("pelidor_deleter_%1").arg(suffix);
    const QString columns = QStringLiteral("pelidor_columns_%1").arg(suffix);
    for (const QString &role : {deleter, columns}) {
        run(admin, QStringLiteral("CREATE ROLE %1").arg(role));
        run(admin, QStringLiteral("GRANT %1 TO %2").arg(role, pg.user));
        run(observer, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(quotedSchema(), role));
    }
    run(observer, QStringLiteral("GRANT SELECT, DELETE ON %1 TO %2").arg(table("casc"), deleter));
    run(observer, QStringLiteral("GRANT SELECT (id, v), UPDATE (v), DELETE ON %1 TO %2").arg(table("casc"), columns));
    const QString refused = QStringLiteral(
        "Nothing was saved: changing v of the row with id \"2\" failed (change 2 of 2).\nSQL error: change 1 (deleting "
        "the row with id \"1\") had already removed that row, through a foreign key's ON DELETE CASCADE or a trigger "
        "\u2014 nothing was persisted");
    const struct {
        const char *what;
        bool inTransaction;
        const QString *role; // the tab's transaction runs as this role, none: the tab's own
        int deleted;         // the row deleted first (shown in order: row 1 at 0)
        int second;          // the row deleted, or edited when `edit`
        bool edit;
        QStringList after; // once the tab's transaction, if any, committed
        QString told;      // none when it persisted
    } cases[] = {
        {"parent and child", false, nullptr, 1, 2, false, {"3"}, {}},
        {"parent, then an edit of the child", false, nullptr, 1, 2, true, {"1", "2", "3"}, refused},
        {"parent and child, in the tab's transaction", true, nullptr, 1, 2, false, {"3"}, {}},
        {"parent, then an edit of the child, in the tab's transaction",
         true,
         nullptr,
         1,
         2,
         true,
         {"1", "2", "3"},
         refused},
        {"two rows as a role that may not lock them", true, &deleter, 3, 1, false, {}, {}},
        {"a row deleted, then another edited, as a role that may read some columns only",
         true,
         &columns,
         3,
         1,
         true,
         {"1", "2"},
         {}},
        {"a parent deleted, then another row edited, as a role that may read some columns only",
         true,
         &columns,
         1,
         3,
         true,
         {"1", "2", "3"},
         QStringLiteral("SQL error: the changes also changed other rows of the table, through a trigger, a rule or a "
                        "foreign key's action, and this role, which may read only some of its columns, cannot tell "
                        "whether each change reached the row chosen \u2014 nothing was persisted")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run(observer, QStringLiteral("TRUNCATE %1").arg(table("casc")));
        run(observer, QStringLiteral("INSERT INTO %1 VALUES (1, NULL, 'one'), (2, 1, 'two'), (3, NULL, 'three')")
                          .arg(table("casc")));
        Access::resetForRun(*store);
        const qint64 id = load(QStringLiteral("SELECT * FROM %1.casc ORDER BY id"));
        const std::shared_ptr<DatabaseConnection> tab = session();
        if (c.inTransaction) {
            run(tab, QStringLiteral("BEGIN"));
            Access::applyTransactionEffect(*store, TransactionEffect::Begin);
            if (c.role)
                run(tab, QStringLiteral("SET LOCAL ROLE %1").arg(*c.role));
        }
        store->toggleResultDelete(id, {c.deleted - 1});
        if (c.edit)
            EXPECT_EQ(store->stageResultEdit(id, c.second - 1, QStringLiteral("v"), QStringLiteral("x")), std::nullopt);
        else
            store->toggleResultDelete(id, {c.second - 1});

        EXPECT_EQ(await(store->persistResultEdits(id)), c.told.isEmpty());
        EXPECT_EQ(store->messages().back().text(), c.told.isEmpty() ? QStringLiteral("persisted 2 change(s)") : c.told);
        EXPECT_EQ(store->resultEditCount(id), c.told.isEmpty() ? 0 : 2);
        if (c.inTransaction) {
            // The transaction goes on, with the save in it or none of it.
            EXPECT_EQ(store->transactionState(), TransactionState::Active);
            const qint64 pid = backendPID(tab);
            store->commit();
            ASSERT_TRUE(
                eventually([&] { return activity(pid) == std::pair(QStringLiteral("idle"), QStringLiteral("COMMIT")); },
                           30'000));
        }
        QStringList ids;
        for (const auto &row : rowsOf(observer, QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table("casc"))))
            ids.append(row[0].displayString());
        EXPECT_EQ(ids, c.after);
    }
    for (const QString &role : {deleter, columns}) {
        run(observer, QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(table("casc"), role));
        run(observer, QStringLiteral("REVOKE ALL ON SCHEMA %1 FROM %2").arg(quotedSchema(), role));
        run(admin, QStringLiteral("DROP ROLE %1").arg(role));
    }
}

TEST_F(SQLEditorResultPersistTest, EditsStagedWhileThePersistRunsStayStaged)
{
    const qint64 id = load(QStringLiteral("SELECT * FROM %1.items ORDER BY id"));
    EXPECT_EQ(store->stageResultEdit(id, 0, QStringLiteral("name"), QStringLiteral("first")), std::nullopt);
    EXPECT_EQ(store->stageResultEdit(id, 1, QStringLiteral("name"), QStringLiteral("second")), std::nullopt);

    // The second connection holds the rows, so the persist waits for the server until it lets
    // go, however fast the server would answer otherwise.
    const auto holdRows = [&] {
        run(observer, QStringLiteral("BEGIN"));
        run(observer, QStringLiteral("SELECT id FROM %1 FOR UPDATE").arg(table("items")));
    };
    holdRows();
    QCoro::Task<bool> persist = store->persistResultEdits(id);
    // The persist waits for the server now: the grid is still usable.
    ASSERT_TRUE(store->isPersistingResult());
    EXPECT_FALSE(await(store->persistResultEdits(id))); // a second persist is refused
    EXPECT_EQ(store->stageResultEdit(id, 0, QStringLiteral("name"), QStringLiteral("again")), std::nullopt);
    EXPECT_EQ(store->stageResultEdit(id, 4, QStringLiteral("qty"), QStringLiteral("7")), std::nullopt);
    run(observer, QStringLiteral("ROLLBACK"));
    EXPECT_TRUE(await(std::move(persist)));

    EXPECT_EQ(items().mid(0, 2), (QStringList{"1|first|c1  |000|10", "2|second|c2  |000|20"}));
    EXPECT_EQ(store->resultEditCount(id), 2);
    const SQLEditorStore::ResultDisplay shown = store->resultDisplay(id);
    EXPECT_EQ(result(id).rows[0][1].value, DBValue::string(QStringLiteral("first")));
    EXPECT_EQ(shown.rows[0][1].value, DBValue::string(QStringLiteral("again")));
    EXPECT_EQ(shown.states, (QList<std::optional<RowEditState>>{RowEditState::Updated, std::nullopt, std::nullopt,
                                                                std::nullopt, RowEditState::Updated}));

    // Discarded while the persist runs: the rows still show what the server now holds.
    store->toggleResultDelete(id, {2});
    holdRows();
    persist = store->persistResultEdits(id);
    ASSERT_TRUE(store->isPersistingResult());
    store->discardResultEdits(id);
    run(observer, QStringLiteral("ROLLBACK"));
    EXPECT_TRUE(await(std::move(persist)));
    EXPECT_EQ(store->resultEditCount(id), 0);
    EXPECT_EQ(result(id).rows.size(), 4);
    EXPECT_EQ(result(id).rows[0][1].value, DBValue::string(QStringLiteral("again")));
    EXPECT_EQ(items().size(), 4);
}

TEST_F(SQLEditorResultPersistTest, ATextHoldingNulIsRefusedBeforeAnythingIsSent)
{
    const qint64 id = load(QStringLiteral("SELECT * FROM %1.items ORDER BY id"));
    EXPECT_EQ(store->stageResultEdit(id, 0, QStringLiteral("qty"), QStringLiteral("11")), std::nullopt);
    EXPECT_EQ(store->stageResultEdit(id, 1, QStringLiteral("name"),
                                     QStringLiteral("a") + QChar(0) + QStringLiteral("b")),
              std::nullopt);
    const qint64 pid = backendPID(session());

    EXPECT_FALSE(await(store->persistResultEdits(id)));
    EXPECT_EQ(store->messages().back().text(),
              QStringLiteral("SQL error: parameter $1 contains the character U+0000, which a PostgreSQL text value "
                             "cannot hold"));
    EXPECT_EQ(activity(pid).second, QStringLiteral("SELECT pg_backend_pid()"));
    EXPECT_EQ(items().mid(0, 2), (QStringList{"1|n1|c1  |000|10", "2|n2|c2  |000|20"}));
    EXPECT_EQ(store->resultEditCount(id), 2);
}

} // namespace

// The server writes a generated column and an identity column GENERATED ALWAYS itself: their
// cells refuse edits with the reason, and an edit beside them persists.
TEST_F(SQLEditorResultPersistTest, GeneratedColumnsRefuseEditsAndTheRestPersists)
{
    const char *const statements[] = {
        "CREATE TABLE %1.gen (id integer PRIMARY KEY, a integer, twice integer GENERATED ALWAYS AS (a * 2) STORED, "
        "ticket integer GENERATED ALWAYS AS IDENTITY)",
        "INSERT INTO %1.gen (id, a) VALUES (1, 10), (2, 20)",
    };
    runInSchema(observer, statements);
    const qint64 id = load(QStringLiteral("SELECT id, a, twice, ticket AS t FROM %1.gen ORDER BY id"));
    ASSERT_TRUE(result(id).editability->isEditable());

    const QString twice = QStringLiteral("\u201ctwice\u201d is a generated column: the server computes its values");
    const QString ticket = QStringLiteral(
        "\u201cticket\u201d is an identity column GENERATED ALWAYS: the server assigns its values");
    EXPECT_EQ(store->stageResultEdit(id, 0, QStringLiteral("twice"), QStringLiteral("5")), twice);
    EXPECT_EQ(store->stageResultNull(id, {0, 1}, QStringLiteral("twice")), twice);
    EXPECT_EQ(store->stageResultEdit(id, 0, QStringLiteral("t"), QStringLiteral("5")), ticket);
    EXPECT_EQ(store->resultEditCount(id), 0);

    ASSERT_EQ(store->stageResultEdit(id, 0, QStringLiteral("a"), QStringLiteral("11")), std::nullopt);
    EXPECT_TRUE(await(store->persistResultEdits(id))) << messageTexts(*store).join('|').toStdString();
    EXPECT_EQ(rowsOf(observer, QStringLiteral("SELECT id, a, twice FROM %1 ORDER BY id").arg(table("gen"))),
              (Rows{{DBValue::integer(1), DBValue::integer(11), DBValue::integer(22)},
                    {DBValue::integer(2), DBValue::integer(20), DBValue::integer(40)}}));
}

// Rows of a table's result copied as SQL INSERT load back into the emptied table: the generated
// column is left out, the identity ALWAYS values are kept (the identity has moved on past them),
// and each column is named once, under its table name whatever the query called it.
TEST_F(SQLEditorResultPersistTest, RowsCopiedAsSqlInsertLoadBackIntoTheirTable)
{
    const char *const statements[] = {
        "CREATE TABLE %1.gen (id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, a int, "
        "twice int GENERATED ALWAYS AS (a * 2) STORED)",
        "INSERT INTO %1.gen (a) VALUES (1), (NULL), (3)",
    };
    runInSchema(observer, statements);
    const QString rows = QStringLiteral("SELECT id, a, twice FROM %1 ORDER BY id").arg(table("gen"));
    const Rows saved = rowsOf(observer, rows);
    const QString into = QStringLiteral("INSERT INTO ") + quotedSchema() + QStringLiteral(".\"gen\" ");
    const struct {
        const char *sql;
        QString copy;
    } cases[] = {
        {"SELECT * FROM %1.gen ORDER BY id",
         into + QStringLiteral("(\"id\", \"a\") OVERRIDING SYSTEM VALUE VALUES\n  (1, 1),\n  (2, NULL),\n  (3, 3);")},
        {"SELECT twice AS t, a AS x, id, a FROM %1.gen ORDER BY id",
         into + QStringLiteral("(\"a\", \"id\") OVERRIDING SYSTEM VALUE VALUES\n  (1, 1),\n  (NULL, 2),\n  (3, 3);")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const qint64 id = load(QString::fromUtf8(c.sql));
        ASSERT_TRUE(result(id).editability->isEditable());
        const QString copy = store->copyText(id, {0, 1, 2}, CopyFormat::SqlInsert);
        EXPECT_EQ(copy, c.copy);
        run(observer, QStringLiteral("TRUNCATE %1").arg(table("gen")));
        run(observer, copy);
        EXPECT_EQ(rowsOf(observer, rows), saved);
    }
}
