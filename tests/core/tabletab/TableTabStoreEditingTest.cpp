// Staged editing, pasting, duplicating, copying and foreign-key targets of the table store over
// a page that a scripted connection serves: pure logic over the loaded rows. What persisting
// and fetching whole values send to a real server is TableTabStorePersistServerTest's.

#include "ScriptedConnection.h"
#include "TableTabTestSupport.h"

#include "core/driver/MutationSQLBuilder.h"
#include "core/importexport/CopyFormatters.h"
#include "core/models/DBValueInput.h"
#include "core/postgres/PostgresSQLDialect.h"

using namespace pelidor;
using namespace pelidor::test;

namespace {

using Rows = ScriptedConnection::Rows;

const TableIdentifier Table{QStringLiteral("public"), QStringLiteral("t")};
const QString LongNote(2000, QLatin1Char('n'));

ColumnInfo column(const char *name, const char *type, bool nullable, std::optional<QString> defaultExpression = {})
{
    return ColumnInfo{.name = QString::fromUtf8(name),
                      .typeName = QString::fromUtf8(type),
                      .isNullable = nullable,
                      .defaultExpression = std::move(defaultExpression)};
}

DBValue text(const char *value)
{
    return DBValue::string(QString::fromUtf8(value));
}

// Every finer signal of the store as a line, for asserting exactly what a grid is told.
class SignalLog
{
public:
    explicit SignalLog(TableTabStore &store)
    {
        QObject::connect(&store, &TableTabStore::editsChanged, [this] { m_lines << "edits"; });
        QObject::connect(&store, &TableTabStore::pageReplaced, [this] { m_lines << "page"; });
        QObject::connect(&store, &TableTabStore::displayRowChanged,
                         [this](int row) { m_lines << QStringLiteral("row %1").arg(row); });
        QObject::connect(&store, &TableTabStore::displayRowsInserted, [this](int first, int last) {
            m_lines << QStringLiteral("inserted %1-%2").arg(first).arg(last);
        });
        QObject::connect(&store, &TableTabStore::displayRowsRemoved, [this](int first, int last) {
            m_lines << QStringLiteral("removed %1-%2").arg(first).arg(last);
        });
        QObject::connect(&store, &TableTabStore::persistErrorChanged, [this] { m_lines << "error"; });
    }
    QStringList take() { return std::exchange(m_lines, {}); }

private:
    QStringList m_lines;
};

class TableTabEditingTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        connection->info = TableInfo{
            .table = Table,
            .columns = {column("id", "integer", false, QStringLiteral("nextval('t_id_seq'::regclass)")),
                        column("name", "text", false), column("note", "text", true),
                        column("qty", "integer", true, QStringLiteral("0")), column("ref", "integer", true),
                        column("secret", "text", true)},
            .primaryKeyColumns = {QStringLiteral("id")},
            .foreignKeys = {{.name = QStringLiteral("t_ref_fkey"),
                             .columns = {QStringLiteral("ref")},
                             .referencedTable = {QStringLiteral("public"), QStringLiteral("refs")},
                             .referencedColumns = {QStringLiteral("id")}},
                            {.name = QStringLiteral("t_pair_fkey"),
                             .columns = {QStringLiteral("name"), QStringLiteral("qty")},
                             .referencedTable = {QStringLiteral("public"), QStringLiteral("pairs")},
                             .referencedColumns = {QStringLiteral("label"), QStringLiteral("n")}}},
        };
        // The page shows every column but "secret". Row 1's note is longer than a grid cell
        // holds; row 3 has no key.
        connection->answer = [](const QString &) {
            return Rows{
                {DBValue::integer(1), text("a"), DBValue::null(), DBValue::integer(5), DBValue::integer(7)},
                {DBValue::integer(2), text("b"), DBValue::string(LongNote), DBValue::null(), DBValue::null()},
                {DBValue::integer(3), text("c"), text("x"), DBValue::integer(1), DBValue::integer(8)},
                {DBValue::null(), text("d"), text("y"), DBValue::integer(2), DBValue::null()},
            };
        };
        store = std::make_unique<TableTabStore>(Table, QStringLiteral("db"), std::make_shared<PostgresSQLDialect>(),
                                                providerOf(connection), 10, 0, HistoryRecorder());
        store->restoreBrowseState({.hiddenColumns = {QStringLiteral("secret")}});
    }

    void load()
    {
        store->activate();
        ASSERT_TRUE(settle(*store));
        ASSERT_EQ(store->phase(), TableTabStore::Phase::loaded());
    }

    static PrimaryKeyValue key(qint64 id) { return PrimaryKeyValue{{DBValue::integer(id)}}; }

    // Fills the staged set to `count` changed rows with updates of rows that are not on the page.
    void fillOffPage(int count)
    {
        StagedEditSet edits = store->edits();
        for (int id = 1000; edits.changeCount() < count; ++id)
            edits.stageUpdate(key(id), QStringLiteral("note"), text("elsewhere"));
        TableTabStoreTestAccess::replaceEdits(*store, edits);
    }

    std::shared_ptr<ScriptedConnection> connection = std::make_shared<ScriptedConnection>();
    std::unique_ptr<TableTabStore> store;
};

} // namespace

TEST_F(TableTabEditingTest, RefusalsStageNothingOnAnySelectedRow)
{
    EXPECT_EQ(store->stageEdit({0}, QStringLiteral("name"), QStringLiteral("z")), QStringLiteral("table is loading"));
    EXPECT_EQ(store->pasteRows(QStringLiteral("1,z")), QStringLiteral("table is loading"));
    EXPECT_EQ(store->duplicateRows({0}), QStringLiteral("table is loading"));
    EXPECT_FALSE(store->addInsertRow());
    load();
    ASSERT_TRUE(store->addInsertRow()); // display row 4
    StagedEditSet staged = store->edits();
    staged.stageDelete(key(2));
    TableTabStoreTestAccess::replaceEdits(*store, staged);
    staged = store->edits();
    SignalLog log(*store);

    const QString badQty = DBValueInput::parse(QStringLiteral("many"), QStringLiteral("integer")).error().message;
    const struct {
        const char *name;
        std::function<std::optional<QString>()> operation;
        QString refusal;
    } cases[] = {
        {"unknown column", [&] { return store->stageEdit({0}, QStringLiteral("Name"), QStringLiteral("z")); },
         QStringLiteral("unknown column “Name”")},
        {"NOT NULL, even without rows", [&] { return store->stageNull({}, QStringLiteral("name")); },
         QStringLiteral("“name” is NOT NULL")},
        {"not a value of the type",
         [&] { return store->stageEdit({0}, QStringLiteral("qty"), QStringLiteral("many")); }, badQty},
        {"no selection", [&] { return store->stageNull({}, QStringLiteral("note")); },
         QStringLiteral("no row selected")},
        {"past the inserts",
         [&] {
             return store->stageNull({0, 5}, QStringLiteral("note"));
         },
         QStringLiteral("row no longer exists")},
        {"negative",
         [&] {
             return store->stageNull({-1, 0}, QStringLiteral("note"));
         },
         QStringLiteral("row no longer exists")},
        {"no key",
         [&] {
             return store->stageNull({0, 3}, QStringLiteral("note"));
         },
         QStringLiteral("row cannot be edited (primary-key value missing or truncated)")},
        {"staged for delete",
         [&] {
             return store->stageEdit({0, 1, 2}, QStringLiteral("name"), QStringLiteral("z"));
         },
         QStringLiteral("row is staged for delete — unstage it first")},
        {"duplicate outside the display",
         [&] {
             return store->duplicateRows({-1, 5, 99});
         },
         QStringLiteral("no row selected")},
        {"empty paste", [&] { return store->pasteRows(QString()); }, QStringLiteral("clipboard has no rows")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.operation(), c.refusal);
        EXPECT_EQ(store->edits(), staged);
        EXPECT_EQ(log.take(), QStringList());
    }

    // A cut cell of a row that is not staged for delete.
    staged.unstageDelete(key(2));
    TableTabStoreTestAccess::replaceEdits(*store, staged);
    log.take();
    EXPECT_EQ(store->stageEdit({0, 1, 4}, QStringLiteral("note"), QStringLiteral("z")),
              QStringLiteral(
                  "value is truncated in the grid — editing would overwrite it with the preview; use the inspector"));
    EXPECT_EQ(store->edits(), staged);
    EXPECT_EQ(log.take(), QStringList());

    // Read-only pages refuse with their reason.
    auto hiddenKey = std::make_unique<TableTabStore>(Table, QStringLiteral("db"),
                                                     std::make_shared<PostgresSQLDialect>(), providerOf(connection), 10,
                                                     0, HistoryRecorder());
    hiddenKey->restoreBrowseState({.hiddenColumns = {QStringLiteral("id")}});
    hiddenKey->activate();
    ASSERT_TRUE(settle(*hiddenKey));
    EXPECT_EQ(hiddenKey->stageNull({0}, QStringLiteral("note")), QStringLiteral("a primary-key column is hidden"));
    EXPECT_EQ(hiddenKey->pasteRows(QStringLiteral("x")), QStringLiteral("a primary-key column is hidden"));
    EXPECT_TRUE(hiddenKey->edits().isEmpty());
}

TEST_F(TableTabEditingTest, StagingOneCellTellsTheGridAboutOneRow)
{
    load();
    SignalLog log(*store);
    const qint64 version = store->displayVersion();

    EXPECT_EQ(store->stageEdit({2}, QStringLiteral("qty"), QStringLiteral(" 42 ")), std::nullopt);
    EXPECT_EQ(log.take(), (QStringList{"edits", "row 2"}));
    EXPECT_EQ(store->displayVersion(), version + 1);
    EXPECT_EQ(store->displayCell(2, QStringLiteral("qty"))->value, DBValue::integer(42));
    EXPECT_EQ(store->cell(2, QStringLiteral("qty"))->value, DBValue::integer(1));
    EXPECT_EQ(store->rowStates()[2], RowEditState::Updated);

    // A second column of the same row, then the loaded value typed back into each: the row is
    // unchanged again and nothing is left to persist.
    EXPECT_EQ(store->stageNull({2}, QStringLiteral("note")), std::nullopt);
    EXPECT_EQ(store->edits().changeCount(), 1);
    EXPECT_EQ(store->stageEdit({2}, QStringLiteral("qty"), QStringLiteral("1")), std::nullopt);
    EXPECT_EQ(store->rowStates()[2], RowEditState::Updated);
    EXPECT_EQ(store->stageEdit({2}, QStringLiteral("note"), QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(store->rowStates()[2], std::nullopt);
    EXPECT_TRUE(store->edits().isEmpty());
    EXPECT_EQ(store->previewSQL(), std::nullopt);
    log.take();

    // Server rows and staged inserts in one call: one change of the staged edits.
    ASSERT_TRUE(store->addInsertRow());
    EXPECT_EQ(log.take(), (QStringList{"edits", "inserted 4-4"}));
    EXPECT_EQ(store->stageEdit({4, 0, 2}, QStringLiteral("name"), QStringLiteral("same")), std::nullopt);
    EXPECT_EQ(log.take(), (QStringList{"edits", "row 0", "row 2", "row 4"}));
    for (int row : {0, 2, 4})
        EXPECT_EQ(store->displayCell(row, QStringLiteral("name"))->value, text("same")) << row;
    EXPECT_EQ(store->edits().inserts()[0].values, (QHash<QString, DBValue>{{QStringLiteral("name"), text("same")}}));

    // A column that the page does not show: staged without comparison, shown nowhere.
    EXPECT_EQ(store->stageEdit({0}, QStringLiteral("secret"), QStringLiteral("s")), std::nullopt);
    EXPECT_EQ(store->edits().stagedValue(key(1), QStringLiteral("secret")), text("s"));
    EXPECT_EQ(log.take(), QStringList{"edits"});

    // Staging what is already staged changes nothing.
    EXPECT_EQ(store->stageEdit({0}, QStringLiteral("name"), QStringLiteral("same")), std::nullopt);
    EXPECT_EQ(log.take(), QStringList());

    // The preview is the builder's script of the staged set.
    QHash<QString, QString> types;
    for (const ColumnInfo &c : connection->info.columns)
        types.insert(c.name, c.typeName);
    const auto statements = MutationSQLBuilder::statements(store->edits(), Table, {QStringLiteral("id")}, types,
                                                           PostgresSQLDialect());
    EXPECT_EQ(statements.size(), 3);
    EXPECT_EQ(store->previewSQL(), MutationSQLBuilder::previewScript(statements));
}

TEST_F(TableTabEditingTest, TheLimitOfChangedRows)
{
    load();
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("name"), QStringLiteral("z")), std::nullopt);
    fillOffPage(1000);
    const StagedEditSet full = store->edits();
    SignalLog log(*store);

    EXPECT_EQ(store->stageEdit({0, 2}, QStringLiteral("qty"), QStringLiteral("9")),
              QStringLiteral("staged-change limit reached (1000)"));
    EXPECT_EQ(store->stageNull({1}, QStringLiteral("ref")), std::nullopt) << "the loaded value: nothing to stage";
    EXPECT_FALSE(store->addInsertRow());
    store->toggleDelete({2});
    EXPECT_EQ(store->pasteRows(QStringLiteral("9,z")), QStringLiteral("staged-change limit reached (1000)"));
    EXPECT_EQ(store->duplicateRows({0}), QStringLiteral("staged-change limit reached (1000)"));
    EXPECT_EQ(store->edits(), full);
    EXPECT_EQ(log.take(), QStringList());

    // A row that already counts takes further columns; deleting it moves it, not adds one.
    EXPECT_EQ(store->stageEdit({0}, QStringLiteral("qty"), QStringLiteral("9")), std::nullopt);
    store->toggleDelete({0});
    EXPECT_EQ(store->rowStates()[0], RowEditState::Deleted);
    EXPECT_EQ(store->edits().changeCount(), 1000);

    // Below the limit, paste and duplicate take only what fits.
    StagedEditSet room = store->edits();
    room.revertUpdate(key(1000), QStringLiteral("note"));
    room.revertUpdate(key(1001), QStringLiteral("note"));
    TableTabStoreTestAccess::replaceEdits(*store, room);
    EXPECT_EQ(store->pasteRows(QStringLiteral("1\n2\n3\n")),
              QStringLiteral("pasting 3+ rows would exceed the staged-change limit (1000)"));
    EXPECT_EQ(store->edits(), room);
    log.take();
    EXPECT_EQ(store->duplicateRows({3, 2, 1}), QStringLiteral("staged-change limit reached (1000)"));
    EXPECT_EQ(log.take(), (QStringList{"edits", "inserted 4-5"}));
    ASSERT_EQ(store->edits().inserts().size(), 2);
    EXPECT_EQ(store->edits().inserts()[0].values.value(QStringLiteral("name")), text("b"));
    EXPECT_EQ(store->edits().inserts()[1].values.value(QStringLiteral("name")), text("c"));
}

TEST_F(TableTabEditingTest, DeletingInsertingAndDiscarding)
{
    load();
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("name"), QStringLiteral("z")), std::nullopt);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store->addInsertRow()); // display rows 4, 5, 6
    const QUuid middle = store->edits().inserts()[1].id;
    EXPECT_EQ(store->displayRows()[5], TableTabStore::Row(5, GridCell{DBValue::string(QString()), false}));
    ASSERT_EQ(store->stageEdit({5}, QStringLiteral("name"), QStringLiteral("middle")), std::nullopt);
    SignalLog log(*store);

    // An updated row loses its staged values when deleted and comes back unchanged; rows
    // without a key and indices off the display are skipped.
    store->toggleDelete({0, 0, 3, 42});
    EXPECT_EQ(log.take(), (QStringList{"edits", "row 0"}));
    EXPECT_EQ(store->rowStates()[0], RowEditState::Deleted);
    EXPECT_EQ(store->displayRows()[0], store->rows()[0]);
    EXPECT_EQ(store->stageNull({0}, QStringLiteral("note")),
              QStringLiteral("row is staged for delete — unstage it first"));
    store->toggleDelete({0});
    EXPECT_EQ(store->rowStates()[0], std::nullopt);
    EXPECT_FALSE(store->edits().updates().contains(key(1)));
    log.take();

    // Removing the first and last of three inserts leaves exactly the middle one, which moves up
    // as itself: each is removed where it stood, from the last, and nothing is told changed.
    store->toggleDelete({6, 4});
    EXPECT_EQ(log.take(), (QStringList{"edits", "removed 6-6", "removed 4-4"}));
    ASSERT_EQ(store->edits().inserts().size(), 1);
    EXPECT_EQ(store->edits().inserts()[0].id, middle);
    // Neighbours go as one range.
    ASSERT_TRUE(store->addInsertRow());
    ASSERT_TRUE(store->addInsertRow());
    log.take();
    store->toggleDelete({4, 5});
    EXPECT_EQ(log.take(), (QStringList{"edits", "removed 4-5"}));

    // Discarding: everything and the error go; with nothing at all it does nothing, and with only
    // an error it clears it and rebuilds.
    store->setPersistError(QStringLiteral("SQL error: boom"));
    log.take();
    store->discardEdits();
    EXPECT_TRUE(store->edits().isEmpty());
    EXPECT_EQ(store->edits().maxChanges(), 1000);
    EXPECT_EQ(store->persistError(), std::nullopt);
    EXPECT_EQ(log.take(), (QStringList{"error", "edits", "removed 4-4"}));
    const qint64 version = store->displayVersion();
    store->discardEdits();
    EXPECT_EQ(store->displayVersion(), version);
    store->setPersistError(QStringLiteral("refused"));
    store->discardEdits();
    EXPECT_EQ(store->persistError(), std::nullopt);
    EXPECT_EQ(store->displayVersion(), version + 1);
}

TEST_F(TableTabEditingTest, PastingRows)
{
    load();
    const auto pasted = [&](qsizetype i) { return store->edits().inserts()[i].values; };
    // Fields onto the shown columns in order (id, name, note, qty, ref); an empty field leaves a
    // column with a default to the server and is NULL otherwise, NOT NULL columns included.
    EXPECT_EQ(store->pasteRows(QStringLiteral("5\t\t\t\t\n\tn\tx\t3\t7\textra\n9\n")), std::nullopt);
    ASSERT_EQ(store->edits().inserts().size(), 3);
    EXPECT_EQ(pasted(0), (QHash<QString, DBValue>{{QStringLiteral("id"), DBValue::integer(5)},
                                                  {QStringLiteral("name"), DBValue::null()},
                                                  {QStringLiteral("note"), DBValue::null()},
                                                  {QStringLiteral("ref"), DBValue::null()}}));
    EXPECT_EQ(pasted(1), (QHash<QString, DBValue>{{QStringLiteral("name"), text("n")},
                                                  {QStringLiteral("note"), text("x")},
                                                  {QStringLiteral("qty"), DBValue::integer(3)},
                                                  {QStringLiteral("ref"), DBValue::integer(7)}}));
    EXPECT_EQ(pasted(2), (QHash<QString, DBValue>{{QStringLiteral("id"), DBValue::integer(9)}}));
    EXPECT_EQ(store->rowStates().mid(4), (QList<std::optional<RowEditState>>(3, RowEditState::Inserted)));
    const StagedEditSet staged = store->edits();

    // One bad value refuses the whole paste, naming its row and column.
    const QString parseMessage = DBValueInput::parse(QStringLiteral("lots"), QStringLiteral("integer")).error().message;
    EXPECT_EQ(store->pasteRows(QStringLiteral("1,a,b,2\n2,c,d,lots\n")),
              QStringLiteral("row 2, column “qty”: ") + parseMessage);
    EXPECT_EQ(store->edits(), staged);
    // A long line (a log copied by mistake) is quoted cut, so the refusal stays short.
    const QString line = QStringLiteral("2024-05-01 12:00:00 started. ").repeated(200);
    EXPECT_EQ(store->pasteRows(line), QStringLiteral("row 1, column “id”: \"") + line.left(200)
                                          + QStringLiteral("…\" (5,800 characters) is not a valid integer"));

    // The limit is found after room + 1 rows: a bad value further down is never read.
    store->discardEdits();
    QString tooMany;
    for (int i = 0; i < 1500; ++i)
        tooMany += i == 1200 ? QStringLiteral("x,y,z,not a number\n") : QStringLiteral("%1,n\n").arg(i);
    EXPECT_EQ(store->pasteRows(tooMany),
              QStringLiteral("pasting 1001+ rows would exceed the staged-change limit (1000)"));
    EXPECT_TRUE(store->edits().isEmpty());
    QString exactly;
    for (int i = 0; i < 1000; ++i)
        exactly += QStringLiteral("%1,n\n").arg(i);
    SignalLog log(*store);
    EXPECT_EQ(store->pasteRows(exactly), std::nullopt);
    EXPECT_EQ(store->edits().changeCount(), 1000);
    EXPECT_EQ(log.take(), (QStringList{"edits", "inserted 4-1003"}));
}

TEST_F(TableTabEditingTest, DuplicatingRows)
{
    load();
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("note"), QStringLiteral("staged")), std::nullopt);
    ASSERT_TRUE(store->addInsertRow());
    ASSERT_EQ(store->stageEdit({4}, QStringLiteral("name"), QStringLiteral("new")), std::nullopt);

    // Defaulted columns (the serial key, qty) are left to the server, a cut cell is left out,
    // staged values are copied, and an insert row copies what it shows.
    EXPECT_EQ(store->duplicateRows({4, 1, 0, 0}), std::nullopt);
    ASSERT_EQ(store->edits().inserts().size(), 4);
    EXPECT_EQ(store->edits().inserts()[1].values,
              (QHash<QString, DBValue>{{QStringLiteral("name"), text("a")},
                                       {QStringLiteral("note"), text("staged")},
                                       {QStringLiteral("ref"), DBValue::integer(7)}}));
    EXPECT_EQ(store->edits().inserts()[2].values,
              (QHash<QString, DBValue>{{QStringLiteral("name"), text("b")}, {QStringLiteral("ref"), DBValue::null()}}));
    EXPECT_EQ(store->edits().inserts()[3].values,
              (QHash<QString, DBValue>{{QStringLiteral("name"), text("new")},
                                       {QStringLiteral("note"), DBValue::string(QString())},
                                       {QStringLiteral("ref"), DBValue::string(QString())}}));
    EXPECT_NE(store->edits().inserts()[1].id, store->edits().inserts()[2].id);
}

TEST_F(TableTabEditingTest, CopiesAndForeignKeyTargets)
{
    load();
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("ref"), QStringLiteral("99")), std::nullopt);
    ASSERT_TRUE(store->addInsertRow());
    const QStringList columns{"id", "name", "note", "qty", "ref"};
    const QList<QList<DBValue>> shown{
        {DBValue::integer(1), text("a"), DBValue::null(), DBValue::integer(5), DBValue::integer(99)},
        {DBValue::integer(2), text("b"), DBValue::string(LongNote.left(1024)), DBValue::null(), DBValue::null()},
        QList<DBValue>(5, DBValue::string(QString())),
    };
    // In row order, staged values and the insert row included, a cut cell as its shown text.
    EXPECT_EQ(store->copyText({4, 1, 0, 9, -2}, CopyFormat::Tsv), CopyFormatters::tsv(columns, shown));
    EXPECT_EQ(store->copyText({0, 1, 4}, CopyFormat::Json), CopyFormatters::json(columns, shown));
    EXPECT_EQ(store->copyText({0, 1, 4}, CopyFormat::SqlInsert),
              CopyFormatters::sqlInsert(Table, columns, shown, PostgresSQLDialect()));
    EXPECT_EQ(store->copyText({0, 1, 4}, CopyFormat::Markdown), CopyFormatters::markdown(columns, shown));
    EXPECT_EQ(store->copyText({7}, CopyFormat::SqlInsert), QString());

    const TableIdentifier refs{QStringLiteral("public"), QStringLiteral("refs")};
    const auto equals = [](const char *column, const char *value) {
        return FilterPredicate{QString::fromUtf8(column), FilterOperator::Equals, QString::fromUtf8(value), true};
    };
    EXPECT_EQ(store->foreignKey(QStringLiteral("ref"))->name, QStringLiteral("t_ref_fkey"));
    EXPECT_EQ(store->foreignKey(QStringLiteral("note")), std::nullopt);
    // The loaded value, not the staged 99.
    EXPECT_EQ(store->fkJumpTarget(0, QStringLiteral("ref")),
              (TableTabStore::ForeignKeyTarget{refs, {equals("id", "7")}}));
    // A composite key: one predicate per referenced column.
    EXPECT_EQ(store->fkJumpTarget(2, QStringLiteral("qty")),
              (TableTabStore::ForeignKeyTarget{{QStringLiteral("public"), QStringLiteral("pairs")},
                                               {equals("label", "c"), equals("n", "1")}}));
    EXPECT_EQ(store->fkJumpTarget(1, QStringLiteral("ref")), std::nullopt) << "NULL";
    EXPECT_EQ(store->fkJumpTarget(1, QStringLiteral("qty")), std::nullopt) << "a NULL part of the key";
    EXPECT_EQ(store->fkJumpTarget(0, QStringLiteral("note")), std::nullopt) << "no foreign key";
    EXPECT_EQ(store->fkJumpTarget(4, QStringLiteral("ref")), std::nullopt) << "a staged insert";
}
