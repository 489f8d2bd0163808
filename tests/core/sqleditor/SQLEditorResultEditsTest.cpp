// Staging edits over a result set: the refusals, all-or-none across a selection, taking a change
// back by typing the returned value, the limit, deletion marks, the rows as shown, the signals a
// grid hears, and copies. The result comes from a table described in the store's cache and a
// session that only says how many reads of it a row draws on, so nothing reaches a server.

#include "PlannedReadsSession.h"
#include "SQLEditorTestSupport.h"

#include "support/AwaitTask.h"

#include "core/importexport/CopyFormatters.h"
#include "core/models/DBValueInput.h"

#include <QSignalSpy>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Access = SQLEditorStoreTestAccess;
using Display = SQLEditorStore::ResultDisplay;

constexpr quint32 ItemsOID = 4242;

const QString ReadOnly = QStringLiteral("result is read-only");
const QString ColumnNotEditable = QStringLiteral("column is not editable");
const QString KeyMissing = QStringLiteral("row cannot be edited (primary-key value missing or truncated)");
const QString Truncated = QStringLiteral(
    "value is truncated \u2014 editing would overwrite it with the preview; use the inspector");
const QString StagedForDelete = QStringLiteral("row is staged for delete \u2014 unstage it first");
const QString Limit = QStringLiteral("staged-change limit reached (1000)");

// public.items (id integer primary key, name text, qty integer NOT NULL).
TableInfo itemsInfo()
{
    TableInfo info;
    info.table = {QStringLiteral("public"), QStringLiteral("items")};
    info.columns = {
        {QStringLiteral("id"), QStringLiteral("integer"), false, std::nullopt, 1},
        {QStringLiteral("name"), QStringLiteral("text"), true, std::nullopt, 2},
        {QStringLiteral("qty"), QStringLiteral("integer"), false, std::nullopt, 3},
    };
    info.primaryKeyColumns = {QStringLiteral("id")};
    return info;
}

QueryColumn itemsColumn(const char *name, const char *type, qint16 ordinal)
{
    return {QString::fromUtf8(name), QString::fromUtf8(type), ItemsOID, ordinal};
}

SQLResultSet::Row row(DBValue id, const QString &name, qint64 qty)
{
    return {GridCell{std::move(id)}, GridCell{DBValue::string(name)}, GridCell{DBValue::integer(qty)}};
}

// Rows with ids 0 … count-1, except: row 1 has a NULL key and row 2 a name cut for display.
QList<SQLResultSet::Row> itemRows(int count)
{
    QList<SQLResultSet::Row> rows;
    for (int i = 0; i < count; ++i)
        rows.append(row(i == 1 ? DBValue::null() : DBValue::integer(i), QStringLiteral("n%1").arg(i), i * 10));
    rows[2][1].isTruncated = true;
    return rows;
}

SQLResultSet itemsResult(QList<SQLResultSet::Row> rows,
                         QList<QueryColumn> columns = {itemsColumn("id", "int4", 1), itemsColumn("label", "text", 2),
                                                       itemsColumn("qty", "int4", 3)})
{
    SQLResultSet set;
    set.columns = std::move(columns);
    set.rows = std::move(rows);
    set.sourceSQL = QStringLiteral("SELECT * FROM items");
    return set;
}

// A store holding one resolved result set; returns its id. Without a session of its own the
// store gets one whose rows each draw on one read of the table.
qint64 addResolved(SQLEditorStore &store, SQLResultSet set)
{
    if (!Access::session(store))
        Access::adoptSession(store, std::make_shared<PlannedReadsSession>(1));
    Access::cacheTableInfo(store, ItemsOID, itemsInfo());
    const qint64 id = Access::addResultSet(store, std::move(set));
    await(Access::resolveEditability(store, id));
    return id;
}

struct Fixture {
    std::unique_ptr<SQLEditorStore> store = makeStore();
    qint64 id = 0;

    explicit Fixture(int rows = 5) { id = addResolved(*store, itemsResult(itemRows(rows))); }

    Display display() const { return store->resultDisplay(id); }
};

TEST(SQLEditorResultEditsTest, ResolvedFromTheCachedDescription)
{
    Fixture f;
    const auto &editability = f.store->results().front().editability;
    ASSERT_TRUE(editability && editability->isEditable());
    EXPECT_EQ(editability->editableResult().pkColumnIndices, QList<int>{0});
    EXPECT_EQ(editability->editableResult().columnNames.value(1), QStringLiteral("name"));

    // A set without rows stays unresolved; a computed column makes a set read-only.
    const qint64 empty = addResolved(*f.store, itemsResult({}));
    EXPECT_EQ(f.store->results().back().editability, std::nullopt);
    const qint64 computed = addResolved(*f.store,
                                        itemsResult({{GridCell{DBValue::integer(1)}, GridCell{DBValue::integer(2)}}},
                                                    {itemsColumn("id", "int4", 1),
                                                     QueryColumn{QStringLiteral("x"), QStringLiteral("int4")}}));
    EXPECT_EQ(f.store->results().back().editability,
              ResultEditability::readOnly(ResultEditability::ReadOnlyReason::ComputedColumns));
    for (const qint64 id : {empty, computed}) {
        EXPECT_EQ(f.store->stageResultEdit(id, 0, QStringLiteral("id"), QStringLiteral("5")), ReadOnly);
        EXPECT_EQ(f.store->stageResultNull(id, {0}, QStringLiteral("id")), ReadOnly);
    }
}

TEST(SQLEditorResultEditsTest, EditableOnlyWhenARowDrawsOnOneReadOfTheTable)
{
    using Reason = ResultEditability::ReadOnlyReason;
    const struct {
        std::optional<int> reads;     // the session's answer
        std::optional<Reason> reason; // none: editable
        const char *sql = "SELECT * FROM items";
        bool asked = true;
    } cases[] = {
        {1, std::nullopt},
        {2, Reason::TableReadMoreThanOnce},
        {0, Reason::RowsNotTraced},
        {std::nullopt, Reason::RowsNotTraced},
        // Not asked: the server plans no FETCH.
        {1, Reason::RowsNotTraced, "FETCH ALL FROM c", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        SCOPED_TRACE(c.reads.value_or(-1));
        const std::unique_ptr<SQLEditorStore> store = makeStore();
        const auto session = std::make_shared<PlannedReadsSession>(c.reads);
        Access::adoptSession(*store, session);
        SQLResultSet set = itemsResult(itemRows(3));
        set.sourceSQL = QString::fromUtf8(c.sql);
        const qint64 id = addResolved(*store, std::move(set));
        const ResultEditability &editability = *store->results().front().editability;
        if (c.reason) {
            EXPECT_EQ(editability, ResultEditability::readOnly(*c.reason));
            EXPECT_EQ(store->stageResultEdit(id, 0, QStringLiteral("label"), QStringLiteral("x")), ReadOnly);
        } else {
            EXPECT_TRUE(editability.isEditable());
        }
        EXPECT_EQ(session->asked, c.asked ? QStringList{QString::fromUtf8(c.sql)} : QStringList());
    }

    // Without a session nothing can be asked.
    const std::unique_ptr<SQLEditorStore> store = makeStore();
    Access::cacheTableInfo(*store, ItemsOID, itemsInfo());
    const qint64 id = Access::addResultSet(*store, itemsResult(itemRows(3)));
    await(Access::resolveEditability(*store, id));
    EXPECT_EQ(store->results().front().editability, ResultEditability::readOnly(Reason::RowsNotTraced));
}

TEST(SQLEditorResultEditsTest, RefusalsStageNothing)
{
    const QString parseError = DBValueInput::parse(QStringLiteral("many"), QStringLiteral("integer")).error().message;
    ASSERT_FALSE(parseError.isEmpty());
    using Stage = std::function<std::optional<QString>(SQLEditorStore &, qint64)>;
    const QString label = QStringLiteral("label");
    const QString qty = QStringLiteral("qty");
    const struct {
        const char *what;
        Stage stage;
        QString refusal;
        QList<int> markedForDelete = {}; // before the staging
    } cases[] = {
        {"no such result", [&](SQLEditorStore &s, qint64 id) { return s.stageResultEdit(id + 7, 0, label, "x"); },
         ReadOnly},
        {"no such column", [&](SQLEditorStore &s, qint64 id) { return s.stageResultEdit(id, 0, "name", "x"); },
         ColumnNotEditable},
        {"NULL: no such column", [&](SQLEditorStore &s, qint64 id) { return s.stageResultNull(id, {0}, "nope"); },
         ColumnNotEditable},
        {"NOT NULL column", [&](SQLEditorStore &s, qint64 id) { return s.stageResultNull(id, {0}, qty); },
         QStringLiteral("\u201cqty\u201d is NOT NULL")},
        {"does not parse", [&](SQLEditorStore &s, qint64 id) { return s.stageResultEdit(id, 0, qty, "many"); },
         parseError},
        {"row outside", [&](SQLEditorStore &s, qint64 id) { return s.stageResultEdit(id, 5, label, "x"); }, KeyMissing},
        {"negative row", [&](SQLEditorStore &s, qint64 id) { return s.stageResultNull(id, {-1}, label); }, KeyMissing},
        {"NULL key", [&](SQLEditorStore &s, qint64 id) { return s.stageResultEdit(id, 1, label, "x"); }, KeyMissing},
        {"NULL over three rows, the second without a key",
         [&](SQLEditorStore &s, qint64 id) {
             return s.stageResultNull(id, {3, 1, 0}, label);
         },
         KeyMissing},
        {"truncated cell", [&](SQLEditorStore &s, qint64 id) { return s.stageResultEdit(id, 2, label, "x"); },
         Truncated},
        {"truncated cell in a selection",
         [&](SQLEditorStore &s, qint64 id) {
             return s.stageResultNull(id, {0, 2, 3}, label);
         },
         Truncated},
        {"row staged for delete",
         [&](SQLEditorStore &s, qint64 id) { return s.stageResultEdit(id, 4, label, "x"); },
         StagedForDelete,
         {4}},
        {"NULL on a row staged for delete among others",
         [&](SQLEditorStore &s, qint64 id) {
             return s.stageResultNull(id, {0, 4}, label);
         },
         StagedForDelete,
         {4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.store->toggleResultDelete(f.id, c.markedForDelete);
        const SQLEditorStore::ResultDisplay before = f.display();
        const qint64 count = f.store->resultEditCount(f.id);
        QSignalSpy edits(f.store.get(), &SQLEditorStore::resultEditsChanged);
        QSignalSpy rows(f.store.get(), &SQLEditorStore::resultRowChanged);
        EXPECT_EQ(c.stage(*f.store, f.id), std::optional(c.refusal));
        EXPECT_EQ(f.store->resultEditCount(f.id), count);
        EXPECT_EQ(f.display().rows, before.rows);
        EXPECT_EQ(f.display().states, before.states);
        EXPECT_EQ(edits.count(), 0);
        EXPECT_EQ(rows.count(), 0);
    }
}

TEST(SQLEditorResultEditsTest, StagedValuesShowAndTypingTheReturnedValueTakesThemBack)
{
    Fixture f;
    QSignalSpy edits(f.store.get(), &SQLEditorStore::resultEditsChanged);
    QSignalSpy rows(f.store.get(), &SQLEditorStore::resultRowChanged);
    const qint64 generation = f.store->resultsGeneration();

    EXPECT_EQ(f.store->stageResultEdit(f.id, 3, QStringLiteral("qty"), QStringLiteral("31")), std::nullopt);
    EXPECT_EQ(edits.count(), 1);
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows.front(), (QVariantList{f.id, 3}));
    EXPECT_GT(f.store->resultsGeneration(), generation);
    // A cut cell's neighbours in the same row can be edited; NULL goes to several rows at once.
    EXPECT_EQ(f.store->stageResultEdit(f.id, 2, QStringLiteral("qty"), QStringLiteral("21")), std::nullopt);
    EXPECT_EQ(f.store->stageResultNull(f.id, {4, 3}, QStringLiteral("label")), std::nullopt);
    f.store->toggleResultDelete(f.id, {0});

    Display shown = f.display();
    EXPECT_EQ(shown.states,
              (QList<std::optional<RowEditState>>{RowEditState::Deleted, std::nullopt, RowEditState::Updated,
                                                  RowEditState::Updated, RowEditState::Updated}));
    EXPECT_EQ(shown.rows[3], (SQLResultSet::Row{GridCell{DBValue::integer(3)}, GridCell{DBValue::null()},
                                                GridCell{DBValue::integer(31)}}));
    EXPECT_EQ(shown.rows[0], f.store->results().front().rows[0]); // a deleted row keeps its values
    EXPECT_EQ(f.store->resultEditCount(f.id), 4);
    EXPECT_EQ(f.store->totalResultEditCount(), 4);
    EXPECT_TRUE(f.store->hasResultEdits());

    // Typing the returned values back: row 3 still has its NULL, row 2 has nothing left.
    rows.clear();
    EXPECT_EQ(f.store->stageResultEdit(f.id, 3, QStringLiteral("qty"), QStringLiteral("30")), std::nullopt);
    EXPECT_EQ(f.store->stageResultEdit(f.id, 2, QStringLiteral("qty"), QStringLiteral("20")), std::nullopt);
    shown = f.display();
    EXPECT_EQ(shown.states[2], std::nullopt);
    EXPECT_EQ(shown.rows[2], f.store->results().front().rows[2]);
    EXPECT_EQ(shown.states[3], RowEditState::Updated);
    EXPECT_EQ(shown.rows[3][2], GridCell{DBValue::integer(30)});
    EXPECT_EQ(f.store->resultEditCount(f.id), 3);
    EXPECT_EQ(rows.count(), 2);

    // The returned value typed into a row staged for delete: nothing to take back, no refusal.
    EXPECT_EQ(f.store->stageResultEdit(f.id, 0, QStringLiteral("label"), QStringLiteral("n0")), std::nullopt);
    EXPECT_EQ(f.store->resultEditCount(f.id), 3);

    f.store->discardResultEdits(f.id);
    EXPECT_EQ(f.store->resultEditCount(f.id), 0);
    EXPECT_FALSE(f.store->hasResultEdits());
    EXPECT_EQ(f.display().rows, f.store->results().front().rows);
    EXPECT_TRUE(f.display().states.isEmpty());
    // Discarding nothing still raises the generation, and tells the grid of no row.
    rows.clear();
    edits.clear();
    const qint64 before = f.store->resultsGeneration();
    f.store->discardResultEdits(f.id);
    EXPECT_GT(f.store->resultsGeneration(), before);
    EXPECT_EQ(rows.count() + edits.count(), 0);
}

TEST(SQLEditorResultEditsTest, DeletionMarks)
{
    Fixture f(8);
    EXPECT_EQ(f.store->stageResultEdit(f.id, 3, QStringLiteral("label"), QStringLiteral("x")), std::nullopt);
    // Marking an updated row drops its updates; taking the mark away does not bring them back.
    f.store->toggleResultDelete(f.id, {3});
    EXPECT_EQ(f.display().states[3], RowEditState::Deleted);
    f.store->toggleResultDelete(f.id, {3});
    EXPECT_EQ(f.store->resultEditCount(f.id), 0);
    EXPECT_EQ(f.display().rows[3], f.store->results().front().rows[3]);
    // The same row twice: marked, then unmarked. Rows without a key or outside are skipped.
    f.store->toggleResultDelete(f.id, {5, 5, 1, 99, -1, 6});
    EXPECT_EQ(f.store->resultEditCount(f.id), 1);
    EXPECT_EQ(f.display().states[6], RowEditState::Deleted);
    EXPECT_EQ(f.display().states[5], std::nullopt);
    // Nothing editable: nothing happens at all.
    const qint64 generation = f.store->resultsGeneration();
    f.store->toggleResultDelete(f.id + 1, {0});
    EXPECT_EQ(f.store->resultsGeneration(), generation);
}

TEST(SQLEditorResultEditsTest, TheLimitCountsChangedRows)
{
    Fixture f(1003);
    QList<int> first;
    for (int i = 3; i < 1003; ++i)
        first.append(i);
    EXPECT_EQ(f.store->stageResultNull(f.id, first, QStringLiteral("label")), std::nullopt);
    EXPECT_EQ(f.store->resultEditCount(f.id), 1000);
    // A row already changed takes more; an untouched one is refused, alone or in a selection.
    EXPECT_EQ(f.store->stageResultEdit(f.id, 500, QStringLiteral("qty"), QStringLiteral("1")), std::nullopt);
    EXPECT_EQ(f.store->stageResultEdit(f.id, 0, QStringLiteral("qty"), QStringLiteral("1")), Limit);
    EXPECT_EQ(f.store->stageResultNull(f.id, {500, 0}, QStringLiteral("label")), Limit);
    // Marking an untouched row is skipped silently; marking a changed one needs no room.
    f.store->toggleResultDelete(f.id, {0, 500});
    EXPECT_EQ(f.store->resultEditCount(f.id), 1000);
    EXPECT_EQ(f.display().states[0], std::nullopt);
    EXPECT_EQ(f.display().states[500], RowEditState::Deleted);
}

TEST(SQLEditorResultEditsTest, CopiesShowStagedValuesInRowOrder)
{
    Fixture f(10);
    EXPECT_EQ(f.store->stageResultEdit(f.id, 7, QStringLiteral("label"), QStringLiteral("seven")), std::nullopt);
    f.store->toggleResultDelete(f.id, {2});
    EXPECT_EQ(f.store->copyText(f.id, {7, 2, 99, 7}, CopyFormat::Tsv),
              QStringLiteral("id\tlabel\tqty\n2\tn2\t20\n7\tseven\t70"));
    EXPECT_EQ(f.store->copyText(f.id + 5, {0}, CopyFormat::Tsv), QString());

    const QString insert = f.store->copyText(f.id, {7}, CopyFormat::SqlInsert);
    EXPECT_TRUE(insert.startsWith(QStringLiteral("INSERT INTO \"public\".\"items\" ("))) << insert.toStdString();
    EXPECT_TRUE(insert.contains(QStringLiteral("'seven'"))) << insert.toStdString();

    // A result that is not one table's goes to the stand-in table.
    const qint64 other = addResolved(*f.store,
                                     itemsResult({{GridCell{DBValue::integer(1)}, GridCell{DBValue::integer(2)}}},
                                                 {itemsColumn("id", "int4", 1),
                                                  QueryColumn{QStringLiteral("x"), QStringLiteral("int4")}}));
    const QString fallback = f.store->copyText(other, {0}, CopyFormat::SqlInsert);
    EXPECT_TRUE(fallback.startsWith(QStringLiteral("INSERT INTO \"public\".\"query_result\" (\"id\", \"x\")")))
        << fallback.toStdString();
}

} // namespace
