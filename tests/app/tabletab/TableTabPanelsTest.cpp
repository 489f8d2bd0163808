// The table tab's panels over a real store: the filter bar's draft, the row-detail panel, the
// structure mode with its questions, views, and the foreign-key jump.

#include "TableTabTestSupport.h"

#include "app/kit/ContentUnavailableView.h"
#include "app/kit/RefusalNote.h"
#include "app/grid/DataGridView.h"
#include "app/grid/GridModel.h"
#include "app/tabletab/FieldEditor.h"
#include "app/tabletab/FilterBarView.h"
#include "app/tabletab/RowDetailView.h"
#include "app/tabletab/TableDataToolbar.h"
#include "app/tabletab/TableFooterView.h"
#include "app/tabletab/TableStructureToolbar.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/ProductionConfirmation.h"
#include "support/QtPrinters.h"
#include "support/app/SearchPaste.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace pelidor;
using namespace pelidor::test;

namespace {

class TableTabPanelsTest : public TableTabTest
{
protected:
    void SetUp() override
    {
        TableTabTest::SetUp();
        if (!serverReady())
            return;
        run({"CREATE TABLE %1.teams (id int PRIMARY KEY, title text)",
             "INSERT INTO %1.teams VALUES (1, 'red'), (2, 'blue')",
             "CREATE TABLE %1.people (id int PRIMARY KEY, name text NOT NULL, nickname text, doc jsonb, "
             "team_id int REFERENCES %1.teams (id))",
             "INSERT INTO %1.people VALUES (1, 'ann', NULL, '{\"a\": 1}', 1), (2, 'bob', 'bobby', NULL, 2), "
             "(3, 'cy', NULL, NULL, NULL), (4, 'dee', 'd', NULL, 1)"});
    }

    void openPeople()
    {
        open(QStringLiteral("people"));
        store->cycleSort(QStringLiteral("id"));
        ASSERT_TRUE(waitForLoad());
    }

    static void pressReturn(QWidget *field) { QTest::keyClick(field, Qt::Key_Return); }
};

// Sees the keys that reach a widget, its children's keys that they pass on included.
class KeyWatcher final : public QObject
{
public:
    KeyWatcher(QObject *parent, std::function<void(const QKeyEvent &)> seen) : QObject(parent), m_seen(std::move(seen))
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_seen(*static_cast<QKeyEvent *>(event));
        return false;
    }

private:
    std::function<void(const QKeyEvent &)> m_seen;
};

TEST_F(TableTabPanelsTest, FilterBarEditsADraftThatOnlyApplyHandsToTheStore)
{
    if (!serverReady())
        return;
    openPeople();
    header->dataToolbar()->filterButton()->click();
    FilterBarView *bar = pane->filterBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->draft().isEmpty());
    EXPECT_FALSE(bar->clearButton()->isEnabled());

    store->setColumnHidden(QStringLiteral("id"), true); // "Add Filter" takes the first visible column
    ASSERT_TRUE(waitForLoad());
    bar->addButton()->click();
    ASSERT_EQ(bar->draft().size(), 1);
    EXPECT_EQ(bar->draft()[0], (FilterPredicate{QStringLiteral("name"), FilterOperator::Equals, QString(), true}));
    FilterBarView::RowControls row = bar->rowControls(0);
    EXPECT_EQ(row.column->count(), 5) << "every column of the table, hidden ones too";
    QTest::keyClicks(row.value, QStringLiteral("bo"));
    row.op->setCurrentIndex(9);
    Q_EMIT row.op->activated(9);
    EXPECT_TRUE(row.value->isHidden());
    EXPECT_EQ(bar->draft()[0].op, FilterOperator::IsNull);
    row.op->setCurrentIndex(6);
    Q_EMIT row.op->activated(6); // LIKE: the value comes back
    EXPECT_FALSE(row.value->isHidden());
    EXPECT_EQ(row.value->text(), QStringLiteral("bo"));
    QTest::keyClicks(row.value, QStringLiteral("%"));
    EXPECT_TRUE(store->predicates().isEmpty()) << "nothing is applied before Return or Apply";
    pressReturn(row.value);
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(store->predicates(),
              (QList<FilterPredicate>{{QStringLiteral("name"), FilterOperator::Like, QStringLiteral("bo%"), true}}));
    EXPECT_EQ(store->displayRows().size(), 1);
    EXPECT_TRUE(bar->clearButton()->isEnabled());
    EXPECT_EQ(header->dataToolbar()->filterButton()->property("symbol").toString(),
              QStringLiteral("line.3.horizontal.decrease.circle.fill"));
    screenshot(QStringLiteral("table-tab-filter-bar"));

    // A quick filter from the grid replaces unapplied edits of the draft.
    bar->addButton()->click();
    ASSERT_EQ(bar->draft().size(), 2);
    pane->grid()->actions().quickFilter(0, QStringLiteral("team_id"));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(bar->draft(), store->predicates());
    EXPECT_EQ(store->predicates().size(), 2);

    // Clear empties and applies; then there is nothing to clear.
    bar->clearButton()->click();
    ASSERT_TRUE(waitForLoad());
    EXPECT_TRUE(store->predicates().isEmpty());
    EXPECT_FALSE(bar->clearButton()->isEnabled());

    // A raw text of spaces goes to the store as typed and filters nothing there.
    bar->rawWhereField()->setText(QStringLiteral("   "));
    bar->applyButton()->click();
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(store->rawWhere(), QStringLiteral("   "));
    EXPECT_FALSE(store->hasFilters());

    // At most 32 rows; removing one does not reload. The keyboard stays in the bar as rows go: on
    // the remove button of the row now in that place (it went to the window's next widget).
    for (int i = 0; i < 32; ++i)
        bar->addButton()->click();
    EXPECT_EQ(bar->draft().size(), 32);
    EXPECT_FALSE(bar->addButton()->isEnabled());
    const qint64 loads = store->loadCount();
    bar->rowControls(31).remove->setFocus();
    QTest::keyClick(bar->rowControls(31).remove, Qt::Key_Space);
    EXPECT_EQ(bar->draft().size(), 31);
    EXPECT_TRUE(bar->addButton()->isEnabled());
    EXPECT_TRUE(bar->rowControls(30).remove->hasFocus());
    QCoreApplication::processEvents();
    EXPECT_EQ(store->loadCount(), loads);
    // Rows made again under the keyboard by Filter by This Value: it goes to the row now in that
    // place, on its operator where IS NULL hides the value field.
    bar->rowControls(5).value->setFocus();
    pane->grid()->actions().quickFilter(0, QStringLiteral("nickname"));
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(bar->draft().size(), 1);
    EXPECT_TRUE(bar->rowControls(0).op->hasFocus());
}

// What the bar shows after each step: the applied rows and raw text together once the filter
// changes, whoever changed it; an unapplied draft, the caret in the raw field included, as the
// user left it when anything else happens. (The raw field once showed the text the predicates
// were applied beside before, so Apply brought back a cleared text or dropped an applied one.)
TEST_F(TableTabPanelsTest, FilterBarShowsTheAppliedFilterAfterEveryStep)
{
    if (!serverReady())
        return;
    run({"CREATE TABLE %1.fl (id int PRIMARY KEY)", "INSERT INTO %1.fl SELECT generate_series(1, 250)"});
    open(QStringLiteral("fl"));
    store->cycleSort(QStringLiteral("id"));
    ASSERT_TRUE(waitForLoad());
    header->dataToolbar()->filterButton()->click();
    FilterBarView *bar = pane->filterBar();
    ASSERT_NE(bar, nullptr);
    QLineEdit *raw = bar->rawWhereField();

    using Predicates = QList<FilterPredicate>;
    const auto id = [](FilterOperator op, const char *value = "") {
        return FilterPredicate{QStringLiteral("id"), op, QString::fromUtf8(value), true};
    };
    const auto typeRaw = [&](const char *text) {
        raw->setFocus();
        raw->selectAll();
        QTest::keyClicks(raw, QString::fromUtf8(text));
    };
    const auto typeValue = [&](int row, const char *text) {
        QLineEdit *value = bar->rowControls(row).value;
        value->selectAll();
        QTest::keyClicks(value, QString::fromUtf8(text));
    };
    const auto chooseOperator = [&](int row, FilterOperator op) {
        const int index = int(std::find(allFilterOperators.begin(), allFilterOperators.end(), op)
                              - allFilterOperators.begin());
        bar->rowControls(row).op->setCurrentIndex(index);
        Q_EMIT bar->rowControls(row).op->activated(index);
    };
    const Predicates notNull32(32, id(FilterOperator::IsNotNull));

    struct Step {
        const char *name;
        std::function<void()> act;
        // What the bar shows: the raw field and the rows.
        QString field;
        Predicates draft;
        // What the store applies, and the first id of the page (none: the page failed).
        Predicates predicates;
        std::optional<QString> rawWhere;
        std::optional<int> firstID;
        // Where the caret stays in the raw field the user is typing in; -1: not looked at.
        int caret = -1;
    };
    const Step steps[] = {
        {"a column filter and a raw text applied together",
         [&] {
             bar->addButton()->click();
             typeValue(0, "3");
             typeRaw("id < 10");
             bar->applyButton()->click();
         },
         "id < 10",
         {id(FilterOperator::Equals, "3")},
         {id(FilterOperator::Equals, "3")},
         "id < 10",
         3},
        {"Clear", [&] { bar->clearButton()->click(); }, "", {}, {}, std::nullopt, 1},
        {"Apply with nothing typed", [&] { bar->applyButton()->click(); }, "", {}, {}, std::nullopt, 1},
        {"a raw text alone, by Return",
         [&] {
             typeRaw("id > 120");
             pressReturn(raw);
         },
         "id > 120",
         {},
         {},
         "id > 120",
         121},
        {"a column filter alone, by Return in its value",
         [&] {
             bar->addButton()->click();
             chooseOperator(0, FilterOperator::NotEquals);
             typeValue(0, "121");
             pressReturn(bar->rowControls(0).value);
         },
         "id > 120",
         {id(FilterOperator::NotEquals, "121")},
         {id(FilterOperator::NotEquals, "121")},
         "id > 120",
         122},
        {"an unapplied draft across Reload",
         [&] {
             typeValue(0, "122");
             typeRaw("id > 200");
             raw->setCursorPosition(3);
             header->dataToolbar()->reloadButton()->click();
         },
         "id > 200",
         {id(FilterOperator::NotEquals, "122")},
         {id(FilterOperator::NotEquals, "121")},
         "id > 120",
         122,
         3},
        {"an unapplied draft across a page",
         [&] { pane->footer()->nextButton()->click(); },
         "id > 200",
         {id(FilterOperator::NotEquals, "122")},
         {id(FilterOperator::NotEquals, "121")},
         "id > 120",
         222,
         3},
        {"Filter by This Value over the unapplied draft",
         [&] { pane->grid()->actions().quickFilter(0, QStringLiteral("id")); },
         "id > 120",
         {id(FilterOperator::NotEquals, "121"), id(FilterOperator::Equals, "222")},
         {id(FilterOperator::NotEquals, "121"), id(FilterOperator::Equals, "222")},
         "id > 120",
         222},
        {"an Apply declined over a staged row keeps the draft",
         [&] {
             ASSERT_TRUE(store->addInsertRow());
             typeRaw("id > 240");
             bar->applyButton()->click(); // the question is answered Cancel
         },
         "id > 240",
         {id(FilterOperator::NotEquals, "121"), id(FilterOperator::Equals, "222")},
         {id(FilterOperator::NotEquals, "121"), id(FilterOperator::Equals, "222")},
         "id > 120",
         222},
        {"a Clear declined over the staged row leaves the bar as it was",
         [&] { bar->clearButton()->click(); },
         "id > 240",
         {id(FilterOperator::NotEquals, "121"), id(FilterOperator::Equals, "222")},
         {id(FilterOperator::NotEquals, "121"), id(FilterOperator::Equals, "222")},
         "id > 120",
         222},
        {"a raw text the server refuses",
         [&] {
             store->discardEdits();
             typeRaw("no_such_column > 1");
             bar->applyButton()->click();
         },
         "no_such_column > 1",
         {id(FilterOperator::NotEquals, "121"), id(FilterOperator::Equals, "222")},
         {id(FilterOperator::NotEquals, "121"), id(FilterOperator::Equals, "222")},
         "no_such_column > 1",
         std::nullopt},
        {"Clear after the failure, from the keyboard",
         [&] {
             bar->clearButton()->setFocus();
             QTest::keyClick(bar->clearButton(), Qt::Key_Space);
         },
         "",
         {},
         {},
         std::nullopt,
         1,
         0},
        {"a raw text of spaces",
         [&] {
             typeRaw("   ");
             bar->applyButton()->click();
         },
         "   ",
         {},
         {},
         "   ",
         1},
        {"a raw text ending in a line comment",
         [&] {
             typeRaw("id > 240 -- the last ten");
             pressReturn(raw);
         },
         "id > 240 -- the last ten",
         {},
         {},
         "id > 240 -- the last ten",
         241},
        {"32 column filters",
         [&] {
             for (int row = 0; row < 32; ++row) {
                 bar->addButton()->click();
                 chooseOperator(row, FilterOperator::IsNotNull);
             }
             typeRaw("id > 5");
             bar->applyButton()->click();
         },
         "id > 5", notNull32, notNull32, "id > 5", 6},
        {"Filter by This Value past the limit", [&] { pane->grid()->actions().quickFilter(0, QStringLiteral("id")); },
         "id > 5", notNull32, notNull32, "id > 5", 6},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_TRUE(waitForLoad());
        EXPECT_EQ(raw->text(), step.field);
        EXPECT_EQ(bar->draft(), step.draft);
        for (int row = 0; row < step.draft.size(); ++row)
            EXPECT_EQ(bar->rowControls(row).value->text(), step.draft[row].value) << "row " << row;
        EXPECT_EQ(store->predicates(), step.predicates);
        EXPECT_EQ(store->rawWhere(), step.rawWhere);
        if (step.firstID) {
            ASSERT_EQ(store->phase(), LoadPhase::loaded());
            EXPECT_EQ(store->displayCell(0, QStringLiteral("id"))->value.displayString(),
                      QString::number(*step.firstID));
        } else {
            EXPECT_EQ(store->phase().kind, LoadPhase::Kind::Failed);
        }
        if (step.caret >= 0) {
            EXPECT_TRUE(raw->hasFocus());
            EXPECT_EQ(raw->cursorPosition(), step.caret);
        }
    }
    EXPECT_FALSE(bar->addButton()->isEnabled());
    EXPECT_EQ(seams.alertAsker->questions.size(), 2);
}

// The column choosers offer the table's columns as last described: a bar made before the table
// is described names the filtered column, and offers every column once the description comes;
// after the column is renamed and the table reloaded, they offer the new name while the row
// still names the column it is applied on, which the table cannot load under. (They kept the
// columns the bar was made with, and a reopened bar showed no column on that row.)
TEST_F(TableTabPanelsTest, FilterBarChoosersFollowTheTablesColumns)
{
    if (!serverReady())
        return;
    workspace->openTable(table(QStringLiteral("people")), pg.database);
    store = workspace->tableStores().value(*workspace->tabs().activeTabID());
    ASSERT_FALSE(store->info());
    FilterBarView bar(store);
    const QList<FilterPredicate> nicknamed{{QStringLiteral("nickname"), FilterOperator::IsNotNull, QString(), true}};
    store->restoreBrowseState({.predicates = nicknamed});

    const QString nickname = QStringLiteral("nickname");
    const QStringList described{QStringLiteral("id"), QStringLiteral("name"), nickname, QStringLiteral("doc"),
                                QStringLiteral("team_id")};
    QStringList renamed = described;
    renamed[2] = QStringLiteral("alias");
    struct Step {
        const char *name;
        std::function<void()> act;
        QStringList offered;
        LoadPhase::Kind phase;
    };
    const Step steps[] = {
        {"before the table is described", [] {}, {nickname}, LoadPhase::Kind::Idle},
        {"described", [&] { store->activate(); }, described, LoadPhase::Kind::Loaded},
        {"the column renamed, then Reload",
         [&] {
             run({"ALTER TABLE %1.people RENAME COLUMN nickname TO alias"});
             store->refresh();
         },
         QStringList(renamed) << nickname, LoadPhase::Kind::Failed},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        if (step.phase != LoadPhase::Kind::Idle)
            ASSERT_TRUE(waitForLoad());
        EXPECT_EQ(store->phase().kind, step.phase);
        QComboBox *column = bar.rowControls(0).column;
        ASSERT_NE(column, nullptr);
        QStringList offered;
        for (int item = 0; item < column->count(); ++item)
            offered.append(column->itemData(item).toString());
        EXPECT_EQ(offered, step.offered);
        EXPECT_EQ(column->currentText(), nickname);
        EXPECT_EQ(bar.draft(), nicknamed);
    }
}

// Past a line edit's default limit of 32,767 characters: the filter runs on the value as pasted,
// never on its first 32,767 characters (which here is the other row's value).
TEST_F(TableTabPanelsTest, AFilterValueLongerThanALineEditsDefaultLimitFiltersWhole)
{
    if (!serverReady())
        return;
    run({"CREATE TABLE %1.notes (id int PRIMARY KEY, body text)",
         "INSERT INTO %1.notes VALUES (1, repeat('x', 32767)), (2, repeat('x', 40000))"});
    open(QStringLiteral("notes"));
    header->dataToolbar()->filterButton()->click();
    FilterBarView *bar = pane->filterBar();
    bar->addButton()->click();
    FilterBarView::RowControls row = bar->rowControls(0);
    row.column->setCurrentIndex(row.column->findText(QStringLiteral("body")));
    Q_EMIT row.column->activated(row.column->currentIndex());
    const QString value(40000, QLatin1Char('x'));
    row.value->setFocus();
    row.value->insert(value); // what a paste does
    pressReturn(row.value);
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(store->predicates().size(), 1);
    EXPECT_EQ(store->predicates()[0].value.size(), value.size());
    ASSERT_EQ(store->displayRows().size(), 1);
    EXPECT_EQ(store->displayCell(0, QStringLiteral("id"))->value.displayString(), QStringLiteral("2"));

    // The raw condition too; the value field shown again from the store keeps it whole.
    bar->clearButton()->click();
    ASSERT_TRUE(waitForLoad());
    bar->rawWhereField()->setFocus();
    bar->rawWhereField()->insert(QStringLiteral("body = '") + value + QLatin1Char('\''));
    bar->applyButton()->click();
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(store->displayRows().size(), 1);
    EXPECT_EQ(store->displayCell(0, QStringLiteral("id"))->value.displayString(), QStringLiteral("2"));
    store->quickFilter(0, QStringLiteral("id"));
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(bar->rawWhereField()->text().size(), value.size() + 9);
}

// Names that would read as other names show their controls as marks in the title, the headers,
// the columns menu, the filter bar and the production question; the filter reaches the server
// with the column's name as it is.
TEST_F(TableTabPanelsTest, NamesShowTheirBidiControlsAndFilterByTheNameAsItIs)
{
    if (!serverReady())
        return;
    run({"CREATE TABLE %1.\"\xE2\x80\xAEgnp.exe\" (id int PRIMARY KEY, \"\xE2\x80\xAE\x65man\" text)",
         "INSERT INTO %1.\"\xE2\x80\xAEgnp.exe\" VALUES (1, 'a'), (2, 'b')"});
    open(QStringLiteral("\u202Egnp.exe"));
    const QString mark = QStringLiteral("\u27E8U+202E\u27E9");
    EXPECT_EQ(header->titleLabel()->text(), schema + QLatin1Char('.') + mark + QStringLiteral("gnp.exe"));
    EXPECT_EQ(pane->grid()->gridModel()->headerData(1, Qt::Horizontal).toString(), mark + QStringLiteral("eman"));
    QStringList columnsMenu;
    header->dataToolbar()->rebuildColumnsMenu();
    for (const QAction *action : header->dataToolbar()->columnsMenu()->actions())
        columnsMenu.append(action->text());
    EXPECT_TRUE(columnsMenu.contains(mark + QStringLiteral("eman"))) << columnsMenu.join(u',').toStdString();
    EXPECT_TRUE(
        ProductionConfirmation::tablePersistQuestion(1, store->table()).text.contains(mark + QStringLiteral("gnp.exe")));

    header->dataToolbar()->filterButton()->click();
    FilterBarView *bar = pane->filterBar();
    bar->addButton()->click();
    FilterBarView::RowControls row = bar->rowControls(0);
    const int column = row.column->findText(mark + QStringLiteral("eman"));
    ASSERT_GE(column, 0);
    row.column->setCurrentIndex(column);
    Q_EMIT row.column->activated(column);
    QTest::keyClicks(row.value, QStringLiteral("b"));
    pressReturn(row.value);
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(store->predicates().size(), 1);
    EXPECT_EQ(store->predicates()[0].column, QStringLiteral("\u202Eeman"));
    ASSERT_EQ(store->displayRows().size(), 1);
    EXPECT_EQ(store->displayCell(0, QStringLiteral("id"))->value.displayString(), QStringLiteral("2"));
}

TEST_F(TableTabPanelsTest, RowDetailShowsTheLowestSelectedRowAndStagesOnEverySelectedRow)
{
    if (!serverReady())
        return;
    openPeople();
    header->dataToolbar()->rowDetailButton()->click();
    RowDetailView *panel = pane->rowDetail();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->unavailableView()->isVisible());
    EXPECT_EQ(panel->unavailableView()->title(), QStringLiteral("No Row Selected"));
    EXPECT_EQ(panel->unavailableView()->description(), QStringLiteral("Select a row to see its fields."));

    const auto editor = [&](const char *column) {
        QWidget *line = panel->fieldWidget(QString::fromUtf8(column));
        return line ? line->findChild<FieldEditor *>() : nullptr;
    };
    const auto hasNullButton = [&](const char *column) {
        for (QToolButton *button : panel->fieldWidget(QString::fromUtf8(column))->findChildren<QToolButton *>())
            if (button->text() == QStringLiteral("NULL") && !button->isHidden())
                return true;
        return false;
    };
    const auto isMarkedStaged = [&](const QString &column) {
        QWidget *line = panel->fieldWidget(column);
        QWidget *marker = line ? line->findChild<QWidget *>(QStringLiteral("stagedMarker")) : nullptr;
        return marker && !marker->isHidden();
    };

    // Row 0 (ann): a NULL nickname, a NOT NULL name, a JSON document.
    store->setSelectedRows({0});
    EXPECT_FALSE(panel->bulkBanner()->isVisible());
    EXPECT_EQ(panel->shownColumns(), (QStringList{"id", "name", "nickname", "doc", "team_id"}));
    EXPECT_FALSE(hasNullButton("name")) << "NOT NULL";
    EXPECT_FALSE(hasNullButton("nickname")) << "already NULL";
    EXPECT_TRUE(hasNullButton("doc"));
    ASSERT_NE(editor("nickname"), nullptr);
    EXPECT_EQ(editor("nickname")->lineField()->placeholderText(), QStringLiteral("NULL"));
    pressReturn(editor("nickname")->lineField());
    EXPECT_FALSE(store->hasPendingEdits()) << "Return in an untouched field never writes '' over NULL";
    FieldEditor *json = editor("doc");
    ASSERT_NE(json->jsonEditor(), nullptr);
    EXPECT_FALSE(json->applyButton()->isEnabled());
    json->jsonEditor()->setPlainText(QStringLiteral("{\"a\": 2}"));
    EXPECT_TRUE(json->applyButton()->isEnabled());
    json->applyButton()->click();
    EXPECT_EQ(store->displayCell(0, QStringLiteral("doc"))->value.displayString(), QStringLiteral("{\"a\": 2}"));
    ASSERT_TRUE(waitUntil([&] { return isMarkedStaged(QStringLiteral("doc")); }));
    // A number staged as typed with a zero before it: the field shows it as staged, holds nothing
    // of its own, and a value staged since elsewhere (the grid) is what the next action keeps.
    FieldEditor *team = editor("team_id");
    team->lineField()->setText(QStringLiteral("02"));
    pressReturn(team->lineField());
    EXPECT_EQ(team->lineField()->text(), QStringLiteral("2"));
    EXPECT_FALSE(team->isChanged());
    ASSERT_EQ(store->stageEdit({0}, QStringLiteral("team_id"), QStringLiteral("3")), std::nullopt);
    EXPECT_EQ(team->lineField()->text(), QStringLiteral("3"));
    EXPECT_EQ(store->takeOpenInputs(), std::nullopt);
    EXPECT_EQ(store->displayCell(0, QStringLiteral("team_id"))->value.displayString(), QStringLiteral("3"));
    store->discardEdits();

    // Rows 3 and 1 selected: the panel shows row 1 and stages on both.
    store->setSelectedRows({3, 1});
    EXPECT_TRUE(panel->bulkBanner()->isVisible());
    EXPECT_EQ(panel->bulkBanner()->text(), QStringLiteral("Bulk editing 2 rows"));
    // The lines made for the other row are laid out in the panel, not left aside unseen.
    QCoreApplication::processEvents();
    for (const QString &column : panel->shownColumns())
        EXPECT_TRUE(panel->fieldWidget(column)->isVisible()) << column.toStdString();
    EXPECT_EQ(editor("name")->lineField()->text(), QStringLiteral("bob"));
    editor("name")->lineField()->setText(QStringLiteral("both"));
    pressReturn(editor("name")->lineField());
    EXPECT_EQ(store->displayCell(1, QStringLiteral("name"))->value.displayString(), QStringLiteral("both"));
    EXPECT_EQ(store->displayCell(3, QStringLiteral("name"))->value.displayString(), QStringLiteral("both"));
    QCoreApplication::processEvents(); // lets replaced lines go
    ASSERT_NE(panel->fieldWidget(QStringLiteral("nickname")), nullptr);
    EXPECT_TRUE(hasNullButton("nickname"));

    // A refusal beeps, stages nothing and keeps the draft.
    store->toggleDelete({3});
    const int changes = store->edits().changeCount();
    editor("nickname")->lineField()->setText(QStringLiteral("nope"));
    pressReturn(editor("nickname")->lineField());
    EXPECT_EQ(seams.beeper->beeps, 1);
    EXPECT_EQ(store->edits().changeCount(), changes);
    EXPECT_EQ(editor("nickname")->lineField()->text(), QStringLiteral("nope"));
    store->discardEdits();

    // Search by column name.
    panel->searchField()->setText(QStringLiteral("nck"));
    EXPECT_EQ(panel->shownColumns(), QStringList{QStringLiteral("nickname")});
    panel->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(panel->shownColumns().isEmpty());
    panel->searchField()->clear();
    // A megabyte pasted: the search keeps its first characters and says so.
    const QString pasted(1 << 20, u'n');
    pasteInto(panel->searchField(), pasted);
    EXPECT_EQ(panel->searchField()->text(), pasted.left(kit::SearchField::textLimit));
    EXPECT_TRUE(saysItWasCut(panel->searchField()));
    EXPECT_TRUE(panel->shownColumns().isEmpty());
    panel->searchField()->clear();

    // A staged new row: every field marked, nothing to inspect on the server.
    ASSERT_TRUE(store->addInsertRow());
    store->setSelectedRows({4});
    QCoreApplication::processEvents();
    for (const QString &column : panel->shownColumns()) {
        QWidget *line = panel->fieldWidget(column);
        EXPECT_TRUE(isMarkedStaged(column)) << column.toStdString();
        for (QToolButton *button : line->findChildren<QToolButton *>())
            EXPECT_NE(button->toolTip(), QStringLiteral("Inspect full value"));
    }
    store->discardEdits();
    store->setSelectedRows({1});
    screenshot(QStringLiteral("table-tab-row-detail"));

    // Read-only: plain values, no NULL buttons, inspection stays.
    store->setColumnHidden(QStringLiteral("id"), true);
    ASSERT_TRUE(waitForLoad());
    store->setSelectedRows({1});
    QCoreApplication::processEvents();
    ASSERT_FALSE(panel->shownColumns().isEmpty());
    for (const QString &column : panel->shownColumns()) {
        QWidget *line = panel->fieldWidget(column);
        EXPECT_EQ(line->findChild<FieldEditor *>(), nullptr);
        EXPECT_NE(line->findChild<QLabel *>(QStringLiteral("readOnlyValue")), nullptr);
        EXPECT_FALSE(hasNullButton(column.toUtf8().constData()));
    }
}

// Typing goes where the user clicks: a cell's editor open on bob's name, a click into the panel's
// name field stages the cell and leaves that field focused, showing the staged value, however the
// panel follows it; what is typed there lands in it, and a click on another row stages it on bob
// first.
TEST_F(TableTabPanelsTest, RowDetailFieldsKeepTheFocusAndHandOverWhatIsTypedOnLeaving)
{
    if (!serverReady())
        return;
    openPeople();
    header->dataToolbar()->rowDetailButton()->click();
    RowDetailView *panel = pane->rowDetail();
    DataGridView *grid = pane->grid();
    const auto cellCentre = [&](int row, const char *column) {
        return grid->visualRect(grid->gridModel()->index(row, grid->gridModel()->columnIndex(column))).center();
    };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(1, "id"));
    ASSERT_EQ(panel->shownRow(), 1);
    const QPoint name = cellCentre(1, "name");
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, name, grid->viewport()->mapToGlobal(name), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &doubleClick);
    ASSERT_NE(grid->cellEditor(), nullptr);
    QTest::keyClicks(grid->cellEditor(), QStringLiteral("robert"));

    QLineEdit *field = panel->fieldEditor(QStringLiteral("name"))->lineField();
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_EQ(store->displayCell(1, QStringLiteral("name"))->value.displayString(), QStringLiteral("robert"));
    QCoreApplication::processEvents(); // lets replaced lines go
    ASSERT_EQ(panel->fieldEditor(QStringLiteral("name"))->lineField(), field) << "the field stays";
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("robert"));
    field->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("rob"));
    EXPECT_EQ(field->text(), QStringLiteral("rob"));

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(2, "id"));
    EXPECT_EQ(store->displayCell(1, QStringLiteral("name"))->value.displayString(), QStringLiteral("rob"));
    EXPECT_EQ(store->displayCell(2, QStringLiteral("name"))->value.displayString(), QStringLiteral("cy"));
    EXPECT_EQ(panel->shownRow(), 2);
    EXPECT_EQ(store->edits().changeCount(), 1);
}

// The keys that end typing in a Row details field, in the one-line field of an integer and the
// JSON editor, with a text the store takes and one it refuses (letters for the integer, any text
// on a row staged for deletion): Escape puts the row's value back, hands nothing over, takes the
// note away and goes no further; Return and Tab end the one-line field's text as leaving it does
// and are the JSON editor's own characters; a refused text stays with its note, which goes as soon
// as the text changes and comes back about the new text when an action takes it.
TEST_F(TableTabPanelsTest, RowDetailKeysEndTypingAndEscapeGivesItUp)
{
    if (!serverReady())
        return;
    openPeople();
    header->dataToolbar()->rowDetailButton()->click();
    RowDetailView *panel = pane->rowDetail();
    // Escape that gets past a field.
    int escapesBehind = 0;
    auto *behind = new KeyWatcher(panel, [&](const QKeyEvent &key) { escapesBehind += key.key() == Qt::Key_Escape; });
    panel->installEventFilter(behind);

    enum class Key { Escape, Return, Tab, Leaving };
    const struct {
        const char *column;
        bool refused;
        QString typed;
        const char *reason; // how the refusal begins
    } fields[] = {
        {"team_id", false, QStringLiteral("2"), nullptr},
        {"team_id", true, QStringLiteral("abc"), "\"abc\" is not a valid integer"},
        {"doc", false, QStringLiteral("{\"b\": 2}"), nullptr},
        {"doc", true, QStringLiteral("{\"b\": 2}"), "row is staged for delete"},
    };
    for (const auto &field : fields) {
        for (const Key key : {Key::Escape, Key::Return, Key::Tab, Key::Leaving}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 text, key %3")
                             .arg(QString::fromUtf8(field.column),
                                  field.refused ? QStringLiteral("a refused") : QStringLiteral("a valid"))
                             .arg(int(key))
                             .toStdString());
            store->discardEdits();
            seams.beeper->beeps = 0;
            escapesBehind = 0;
            store->setSelectedRows({0}); // ann: team 1, doc {"a": 1}
            if (field.refused && QString::fromUtf8(field.column) == u"doc")
                store->toggleDelete({0});
            QCoreApplication::processEvents(); // lays out lines made for the row
            const int staged = store->edits().changeCount();
            FieldEditor *editor = panel->fieldEditor(QString::fromUtf8(field.column));
            ASSERT_NE(editor, nullptr);
            const bool isJSON = editor->jsonEditor() != nullptr;
            QWidget *text = editor->textWidget();
            const QString shown = editor->draft();
            const auto draft = [&] { return editor->draft(); };
            const auto noteShows = [&] { return editor->refusalNote()->isVisible(); };
            text->setFocus();
            ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
            if (isJSON)
                editor->jsonEditor()->selectAll();
            else
                editor->lineField()->selectAll();
            QTest::keyClicks(text, field.typed);
            ASSERT_EQ(draft(), field.typed);
            if (field.refused) {
                // Refused by an action first: the text stays, the note says why; typing on takes
                // the note away, and the next action says why about the text as it is now.
                ASSERT_TRUE(store->takeOpenInputs());
                ASSERT_TRUE(noteShows());
                EXPECT_TRUE(editor->refusalNote()->text().contains(QString::fromUtf8(field.reason)))
                    << editor->refusalNote()->text().toStdString();
                QTest::keyClicks(text, QStringLiteral("9"));
                EXPECT_FALSE(noteShows());
                ASSERT_TRUE(store->takeOpenInputs());
                EXPECT_TRUE(noteShows());
                if (!isJSON)
                    EXPECT_TRUE(editor->refusalNote()->text().contains(u"\"abc9\""))
                        << editor->refusalNote()->text().toStdString();
                QTest::keyClick(text, Qt::Key_Backspace);
                ASSERT_EQ(draft(), field.typed);
            }
            seams.beeper->beeps = 0;
            switch (key) {
            case Key::Escape:
                QTest::keyClick(text, Qt::Key_Escape);
                QTest::keyClick(text, Qt::Key_Escape); // the second finds nothing to give up
                EXPECT_EQ(draft(), shown);
                EXPECT_FALSE(noteShows());
                EXPECT_FALSE(editor->isChanged());
                EXPECT_TRUE(text->hasFocus());
                EXPECT_EQ(escapesBehind, 0);
                EXPECT_EQ(store->takeOpenInputs(), std::nullopt) << "nothing left to hand over";
                EXPECT_EQ(store->edits().changeCount(), staged);
                continue;
            case Key::Return:
                QTest::keyClick(text, Qt::Key_Return);
                break;
            case Key::Tab:
                QTest::keyClick(text, Qt::Key_Tab);
                break;
            case Key::Leaving:
                QTest::mouseClick(panel->searchField(), Qt::LeftButton);
                break;
            }
            if (isJSON && key != Key::Leaving) {
                // The multi-line editor's own characters: nothing is handed over, the keyboard
                // stays; Apply or leaving hands the text over.
                EXPECT_EQ(draft(), field.typed + (key == Key::Return ? u'\n' : u'\t'));
                EXPECT_TRUE(text->hasFocus());
                EXPECT_EQ(store->edits().changeCount(), staged);
                QTest::keyClick(text, Qt::Key_Escape);
                EXPECT_EQ(draft(), shown);
                continue;
            }
            if (field.refused) {
                EXPECT_EQ(draft(), field.typed);
                EXPECT_TRUE(noteShows());
                EXPECT_EQ(store->edits().changeCount(), staged);
                EXPECT_GE(seams.beeper->beeps, 1);
                QTest::keyClick(text, Qt::Key_Escape);
                EXPECT_EQ(draft(), shown);
                EXPECT_FALSE(noteShows());
                continue;
            }
            EXPECT_FALSE(noteShows());
            EXPECT_EQ(store->edits().changeCount(), staged + 1);
            EXPECT_EQ(store->displayCell(0, QString::fromUtf8(field.column))->value.displayString(), field.typed);
            EXPECT_FALSE(panel->fieldEditor(QString::fromUtf8(field.column))->isChanged());
        }
    }
    store->discardEdits();
}

// Values a Row details field cannot show as they are held (a JSON editor's document makes CR LF
// and CR line feeds and reads U+2028, U+2029 and no-break spaces back as others; a timestamp
// displays to whole seconds): the field holds the value itself, stages nothing while untouched, and
// an edit hands over every character the user did not change as it was. A cut value without a
// space keeps every field and button within the panel.
TEST_F(TableTabPanelsTest, RowDetailFieldsHandOverOnlyWhatTheUserChangedAndStayInSight)
{
    if (!serverReady())
        return;
    run({"CREATE TABLE %1.odd (id int PRIMARY KEY, doc jsonb, js json, at timestamptz, long text)",
         "INSERT INTO %1.odd VALUES (1, E'{\"a\": \"x\\u00a0y\\u2028z\\u2029w\"}', E'{\"a\":\\r\\n 1,\\r\"b\": 2}\\n', "
         "'2024-01-02 03:04:05.123456+00', repeat('y', 1100))"});
    open(QStringLiteral("odd"));
    header->dataToolbar()->rowDetailButton()->click();
    RowDetailView *panel = pane->rowDetail();
    const auto appended = [](QWidget *text) {
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(text, QStringLiteral(" "));
    };
    const auto yearChanged = [](QWidget *text) {
        QTest::keyClick(text, Qt::Key_Home);
        QTest::keyClick(text, Qt::Key_Delete);
        QTest::keyClicks(text, QStringLiteral("3"));
    };
    const struct {
        const char *column;
        QString shown;
        std::function<void(QWidget *)> edit;
        DBValue staged;
    } cases[] = {
        {"doc", QStringLiteral("{\"a\": \"x\u00a0y\u2028z\u2029w\"}"), appended,
         DBValue::json(QStringLiteral("{\"a\": \"x\u00a0y\u2028z\u2029w\"} "))},
        {"js", QStringLiteral("{\"a\":\r\n 1,\r\"b\": 2}\n"), appended,
         DBValue::json(QStringLiteral("{\"a\":\r\n 1,\r\"b\": 2}\n "))},
        {"at", QStringLiteral("2024-01-02T03:04:05.123456Z"), yearChanged,
         DBValue::timestamp(*Instant::fromIso8601(QStringLiteral("3024-01-02T03:04:05.123456Z")))},
    };
    // The grid's cell editor starts from the same texts.
    const GridModel *model = pane->grid()->gridModel();
    for (const auto &c : cases)
        EXPECT_EQ(model->index(0, model->columnIndex(c.column)).data(Qt::EditRole).toString(), c.shown) << c.column;
    store->setSelectedRows({0});
    QCoreApplication::processEvents(); // lays out the row's lines
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        FieldEditor *editor = panel->fieldEditor(QString::fromUtf8(c.column));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->draft(), c.shown);
        EXPECT_FALSE(editor->isChanged());
        if (editor->applyButton())
            EXPECT_FALSE(editor->applyButton()->isEnabled());
        EXPECT_EQ(store->takeOpenInputs(), std::nullopt);
        EXPECT_EQ(store->edits().changeCount(), 0) << "untouched, nothing staged";

        QWidget *text = editor->textWidget();
        text->setFocus();
        ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
        c.edit(text);
        EXPECT_TRUE(editor->isChanged());
        EXPECT_EQ(store->takeOpenInputs(), std::nullopt);
        EXPECT_EQ(store->edits().changeCount(), 1);
        EXPECT_EQ(store->displayCell(0, QString::fromUtf8(c.column))->value, c.staged);
        store->discardEdits();
        QCoreApplication::processEvents();
    }
    // A cut value without a space, read-only, stays within the panel, and so do the other fields
    // and the button that shows the value whole.
    QWidget *line = panel->fieldWidget(QStringLiteral("long"));
    ASSERT_NE(line, nullptr);
    QToolButton *inspect = nullptr;
    for (QToolButton *button : line->findChildren<QToolButton *>()) {
        if (button->toolTip() == QStringLiteral("Inspect full value"))
            inspect = button;
    }
    ASSERT_NE(inspect, nullptr);
    for (QWidget *widget : {static_cast<QWidget *>(line->findChild<QLabel *>(QStringLiteral("readOnlyValue"))),
                            static_cast<QWidget *>(inspect), panel->fieldWidget(QStringLiteral("at"))}) {
        ASSERT_NE(widget, nullptr);
        EXPECT_LE(widget->mapTo(panel, QPoint(widget->width(), 0)).x(), panel->width());
    }
}

TEST_F(TableTabPanelsTest, ForeignKeyJumpOpensTheReferencedRowInTheSameDatabase)
{
    if (!serverReady())
        return;
    openPeople();
    const QUuid peopleTab = tabID;
    pane->grid()->actions().fkJump(2, QStringLiteral("team_id")); // NULL: nothing
    EXPECT_EQ(*workspace->tabs().activeTabID(), peopleTab);
    pane->grid()->actions().fkJump(1, QStringLiteral("team_id"));
    const QUuid jumped = *workspace->tabs().activeTabID();
    ASSERT_NE(jumped, peopleTab);
    TableTabStore *teams = workspace->tableStores().value(jumped);
    ASSERT_NE(teams, nullptr);
    EXPECT_EQ(teams->table(), table(QStringLiteral("teams")));
    EXPECT_EQ(teams->database(), store->database());
    EXPECT_EQ(teams->predicates(),
              (QList<FilterPredicate>{{QStringLiteral("id"), FilterOperator::Equals, QStringLiteral("2"), true}}));
}

TEST_F(TableTabPanelsTest, StructureModeHostsTheEditorAndAsksBeforeDDLAndReloads)
{
    if (!serverReady())
        return;
    openPeople();
    EXPECT_FALSE(workspace->structureStores().contains(tabID));
    header->structureSegment()->click();
    StructureEditorStore *structure = workspace->structureStores().value(tabID);
    ASSERT_NE(structure, nullptr);
    EXPECT_TRUE(store->showsStructure());
    ASSERT_NE(view->structureEditor(), nullptr);
    EXPECT_EQ(view->structureEditor()->objectName(), QStringLiteral("structureEditorStub"));
    TableStructureToolbar *toolbar = header->structureToolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(toolbar->persistButton()->isVisible());
    EXPECT_TRUE(toolbar->reloadButton()->isVisible());
    EXPECT_FALSE(header->dataToolbar()->isVisible());

    structure->reload();
    ASSERT_TRUE(waitUntil([&] { return structure->phase().kind == LoadPhase::Kind::Loaded; }));
    ASSERT_NE(header->tableNameField(), nullptr);
    EXPECT_EQ(header->tableNameField()->text(), QStringLiteral("people"));
    header->tableNameField()->selectAll();
    QTest::keyClicks(header->tableNameField(), QStringLiteral("persons"));
    EXPECT_EQ(structure->draft().name, QStringLiteral("persons"));
    EXPECT_TRUE(toolbar->persistButton()->isVisible());
    EXPECT_EQ(toolbar->stagedLabel()->text(), QStringLiteral("1 staged"));
    screenshot(QStringLiteral("table-tab-structure"));

    // Reload over a pending change asks; Cancel keeps the draft.
    seams.alertAsker->answers = {1};
    toolbar->reloadButton()->click();
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    EXPECT_EQ(seams.alertAsker->questions.last().title, QStringLiteral("Discard 1 staged structure change(s)?"));
    EXPECT_EQ(seams.alertAsker->questions.last().buttons[0].text, QStringLiteral("Discard and Reload"));
    EXPECT_EQ(structure->draft().name, QStringLiteral("persons"));

    // Production: the editor's persist asks with the store's texts; Cancel runs nothing.
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    seams.alertAsker->answers = {1};
    ASSERT_TRUE(structurePersist);
    structurePersist();
    ASSERT_EQ(seams.alertAsker->questions.size(), 2);
    EXPECT_EQ(seams.alertAsker->questions.last().title, QStringLiteral("Run DDL on a production database?"));
    EXPECT_EQ(seams.alertAsker->questions.last().text,
              ProductionConfirmation::structurePersistQuestion(structure->draft()).text);
    QCoreApplication::processEvents();
    EXPECT_FALSE(structure->isPersisting());
    EXPECT_EQ(serverValue(QStringLiteral("SELECT to_regclass('%1.people') IS NOT NULL").arg(quotedSchema())),
              DBValue::boolean(true));

    // Discard and Reload.
    seams.alertAsker->answers = {0};
    toolbar->reloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !structure->hasPendingChanges(); }));
    EXPECT_EQ(header->tableNameField()->text(), QStringLiteral("people"));

    // Back to the data.
    header->dataSegment()->click();
    EXPECT_FALSE(store->showsStructure());
    EXPECT_TRUE(header->dataToolbar()->isVisible());
    EXPECT_FALSE(header->structureToolbar()->isVisible());
}

TEST_F(TableTabPanelsTest, ViewsShowTheirKindAndEditDefinitionInsteadOfTheStructureSwitch)
{
    if (!serverReady())
        return;
    run({"CREATE VIEW %1.people_view AS SELECT * FROM %1.people",
         "CREATE MATERIALIZED VIEW %1.people_totals AS SELECT count(*) AS n FROM %1.people"});
    workspace->activate();
    ASSERT_TRUE(waitUntil([&] { return workspace->catalog().has_value(); }));
    struct Case {
        const char *name;
        const char *label;
    };
    for (const Case &c : {Case{"people_view", "View"}, Case{"people_totals", "Materialized View"}}) {
        SCOPED_TRACE(c.name);
        open(QString::fromUtf8(c.name), false);
        store->setShowsStructure(true); // a view shows its data whatever the store says
        ASSERT_TRUE(waitForLoad());
        EXPECT_FALSE(view->allowsStructureToggle());
        EXPECT_FALSE(view->showsStructureMode());
        EXPECT_EQ(header->structureSegment(), nullptr);
        ASSERT_NE(header->kindLabel(), nullptr);
        EXPECT_EQ(header->kindLabel()->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(pane->currentContent(), pane->gridArea());
        const qsizetype tabs = workspace->tabs().tabs().size();
        header->editDefinitionButton()->click();
        EXPECT_EQ(workspace->tabs().tabs().size(), tabs + 1) << "the definition opens in an SQL tab";
        window.reset();
    }
}

} // namespace
