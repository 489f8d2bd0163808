// The structure editor over a table being designed (no server): its sections edit the draft
// row by row, the add buttons beep at the store's limit, the menus read its actions while it
// has the focus, and a persist error shows in its alert until dismissed.

#include "StructureViewTestSupport.h"

#include "app/structureview/CommaListField.h"
#include "app/structureview/SectionHeaderWithAdd.h"
#include "app/structureview/StructureColumnRow.h"
#include "app/structureview/StructureColumnsSection.h"
#include "app/structureview/StructureEmptyRow.h"
#include "app/structureview/StructureExtrasSections.h"
#include "app/structureview/StructureForeignKeyRow.h"
#include "app/structureview/StructureForeignKeysSection.h"
#include "app/structureview/StructureIndexRow.h"
#include "app/structureview/StructureIndexesSection.h"
#include "support/WaitUntil.h"
#include "support/app/AccessibleToggle.h"
#include "support/app/Screenshot.h"

#include <QAbstractButton>
#include <QDebug>
#include <QHash>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>

#include <algorithm>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Each test gets a fresh one-table draft in a store and a shown window holding the editor over it.
// Tests mostly click and type in the row widgets and then read store->draft(), or change the store
// directly and look at what the widgets show. The sections and their rows are looked up through
// the view at each use, so a row pointer is kept only where a test means to show that the same
// widget survives an edit.
class StructureTabViewTest : public ::testing::Test
{
protected:
    // The connection source throws, so a step that asked for a server would fail instead of
    // reaching one. The schema "sales" given here is the one a new foreign key is later expected
    // to start with.
    StructureTabViewTest()
        : store(StructureEditorStore::createInSchema(QStringLiteral("sales"), QStringLiteral("db"),
                                                     std::make_shared<PostgresSQLDialect>(), noConnection, {}))
        , harness(store.get())
    {
        harness.show();
    }

    StructureColumnsSection *columns() const { return harness.view->columnsSection(); }
    StructureIndexesSection *indexes() const { return harness.view->indexesSection(); }
    StructureForeignKeysSection *keys() const { return harness.view->foreignKeysSection(); }
    // Takes the last row as the new one, so it relies on the section appending the row before
    // click() returns. At the store's limit the click adds nothing, and this would rename the
    // existing last column, so call it only below the limit.
    StructureColumnRow *addColumn(const QString &name)
    {
        columns()->header()->addButton()->click();
        StructureColumnRow *row = columns()->row(int(columns()->rows().size()) - 1);
        retype(row->nameField(), name);
        return row;
    }
    // Names in key order, which is the order the columns joined the key and not their order in the
    // table.
    QStringList keyNames() const { return store->draft().primaryKeyColumnNames(); }

    // Declared before the harness because members are built in this order and the harness takes
    // the raw pointer. Destruction runs in reverse, so the view goes while its store is still
    // there.
    std::unique_ptr<StructureEditorStore> store;
    StructureViewHarness harness;
};

} // namespace

TEST_F(StructureTabViewTest, ANewTableShowsItsSectionsAtOnceWithoutExtras)
{
    // Checked without waiting: a table being designed has nothing to fetch, so it is loaded from
    // the start.
    EXPECT_EQ(store->phase(), StructureEditorStore::Phase::loaded());
    ASSERT_NE(harness.view->sectionsView(), nullptr);
    EXPECT_TRUE(harness.view->sectionsView()->isVisible());
    EXPECT_EQ(harness.view->failureView(), nullptr);
    ASSERT_EQ(columns()->rows().size(), 1);
    EXPECT_EQ(columns()->row(0)->nameField()->text(), QStringLiteral("id"));
    EXPECT_EQ(columns()->row(0)->state(), DraftItemState::Added);
    EXPECT_TRUE(indexes()->emptyRow()->isVisible());
    EXPECT_EQ(indexes()->emptyRow()->text(), QStringLiteral("No indexes"));
    EXPECT_EQ(keys()->emptyRow()->text(), QStringLiteral("No foreign keys"));
    EXPECT_EQ(harness.view->extrasSections()->script(), nullptr) << "no triggers or DDL for a new table";

    // One row of each kind, so that the picture shows the three row layouts and not just the empty
    // texts.
    addColumn(QStringLiteral("name"));
    indexes()->header()->addButton()->click();
    keys()->header()->addButton()->click();
    saveSettledScreenshot(&harness.window, QStringLiteral("structure-new-table"));
}

// A keystroke changes only its own row: the same widgets stay, the caret stays where it was.
TEST_F(StructureTabViewTest, TypingEditsTheDraftInItsOwnRow)
{
    StructureColumnRow *row = addColumn(QStringLiteral("email"));
    StructureColumnRow *first = columns()->row(0);
    EXPECT_EQ(store->draft().columns[1].name, QStringLiteral("email"));
    // Between "em" and "ail", so X gives "emXail" with the caret at 3. A field refilled from the
    // draft with setText would put the caret at the end, at 6.
    row->nameField()->setCursorPosition(2);
    QTest::keyClicks(row->nameField(), QStringLiteral("X"));
    EXPECT_EQ(store->draft().columns[1].name, QStringLiteral("emXail"));
    EXPECT_EQ(row->nameField()->cursorPosition(), 3);
    EXPECT_EQ(columns()->row(1), row);
    EXPECT_EQ(columns()->row(0), first);

    // Only an empty field means no default. A single space is kept as an expression, since
    // trimming would take away spaces while the user is still typing between words.
    retype(row->defaultField(), QStringLiteral(" "));
    EXPECT_EQ(store->draft().columns[1].defaultExpression, QStringLiteral(" ")) << "spaces are kept";
    retype(row->defaultField(), QString());
    EXPECT_EQ(store->draft().columns[1].defaultExpression, std::nullopt);

    // The unfinished type does not narrow the menu, which still has all 21 entries. Choosing one
    // replaces the typed text whole instead of adding to it.
    retype(row->typeField(), QStringLiteral("varch"));
    QMenu *menu = row->typeMenu();
    ASSERT_EQ(menu->actions().size(), 21);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("bigint"));
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("double precision"))
            action->trigger();
    }
    EXPECT_EQ(row->typeField()->text(), QStringLiteral("double precision"));
    EXPECT_EQ(store->draft().columns[1].typeName, QStringLiteral("double precision"));
    EXPECT_FALSE(row->usingField()->isVisible()) << "a new column has no USING";

    // One click is enough to make the column NOT NULL because a new column starts out nullable.
    row->nullBox()->click();
    EXPECT_FALSE(store->draft().columns[1].isNullable);
}

TEST_F(StructureTabViewTest, KeyOrderIsCheckingOrderAndNewRowsRemoveWithoutTrace)
{
    columns()->row(0)->keyBox()->click(); // "id" leaves the key
    StructureColumnRow *a = addColumn(QStringLiteral("a"));
    StructureColumnRow *b = addColumn(QStringLiteral("b"));
    StructureColumnRow *c = addColumn(QStringLiteral("c"));
    // Checked in the order c, a, b while the table's order is a, b, c, so a key read off in column
    // order would fail here.
    c->keyBox()->click();
    a->keyBox()->click();
    b->keyBox()->click();
    EXPECT_EQ(keyNames(), QStringList({"c", "a", "b"}));

    EXPECT_EQ(symbolOf(a->dropButton()), QStringLiteral("minus.circle"));
    EXPECT_EQ(a->dropButton()->toolTip(), QStringLiteral("Remove this new column"));
    // From here on the row behind a is gone and the pointer must not be used. The columns left are
    // id, b and c, so b moves up to index 1 in the widget it already had, and the key closes up to
    // c, b.
    a->dropButton()->click();
    EXPECT_EQ(keyNames(), QStringList({"c", "b"}));
    ASSERT_EQ(columns()->rows().size(), 3);
    EXPECT_EQ(columns()->row(1), b);
    EXPECT_TRUE(b->keyBox()->isChecked());

    // Always index 0, because the rows below move up after each removal; counting the index up
    // would skip rows and run past the end.
    for (int i = 0; i < 3; ++i)
        columns()->row(0)->dropButton()->click();
    EXPECT_TRUE(store->draft().columns.isEmpty());
    EXPECT_TRUE(columns()->emptyRow()->isVisible());
    EXPECT_EQ(columns()->emptyRow()->text(), QStringLiteral("No columns yet — add one with ⊕ above"));
}

// A QAbstractButton whose state is set other than by a click emits toggled but not clicked. A box
// that listened to clicked alone would then show the new state while the draft kept the old one.
TEST_F(StructureTabViewTest, BoxesToggledByAssistiveTechnologyEditTheDraft)
{
    StructureColumnRow *a = addColumn(QStringLiteral("a"));
    StructureColumnRow *b = addColumn(QStringLiteral("b"));
    // b is checked before a, and "id" has been in the key from the start, hence id, b, a.
    ASSERT_TRUE(toggleAccessibly(b->keyBox()));
    ASSERT_TRUE(toggleAccessibly(a->keyBox()));
    EXPECT_EQ(keyNames(), QStringList({"id", "b", "a"}));
    ASSERT_TRUE(toggleAccessibly(a->nullBox()));
    EXPECT_FALSE(store->draft().columns[1].isNullable);

    // The draft changed elsewhere shows in the boxes and is not written back: the order stays.
    store->setPrimaryKeyMembership(store->draft().columns[0].id, false);
    EXPECT_FALSE(columns()->row(0)->keyBox()->isChecked());
    EXPECT_EQ(keyNames(), QStringList({"b", "a"}));

    indexes()->header()->addButton()->click();
    ASSERT_TRUE(toggleAccessibly(indexes()->row(0)->uniqueBox()));
    EXPECT_TRUE(store->draft().indexes[0].isUnique);
}

TEST_F(StructureTabViewTest, AddingAtTheStoresLimitBeeps)
{
    // Adds straight through the store until it refuses. The refusal ending the loop makes no
    // sound, so the beeps counted below come from the buttons alone.
    while (store->addIndex()) {
    }
    const qsizetype rows = indexes()->rows().size();
    EXPECT_EQ(rows, store->draft().indexes.size());
    // Indexes alone have used up the limit, yet columns and foreign keys are refused too: the
    // three kinds count against one total. Each refused click beeps once, hence 3.
    for (SectionHeaderWithAdd *header : {columns()->header(), indexes()->header(), keys()->header()})
        header->addButton()->click();
    EXPECT_EQ(harness.seams.beeper->beeps, 3);
    EXPECT_EQ(indexes()->rows().size(), rows);
    EXPECT_TRUE(keys()->emptyRow()->isVisible());

    // Dropping a new index removes it outright instead of marking it, which frees one place, and a
    // column may take it.
    indexes()->row(0)->dropButton()->click();
    columns()->header()->addButton()->click();
    EXPECT_EQ(harness.seams.beeper->beeps, 3) << "one below the limit adds";
    EXPECT_EQ(columns()->rows().size(), 2);
}

TEST_F(StructureTabViewTest, IndexRowsEditNameColumnsAndUniqueness)
{
    indexes()->header()->addButton()->click();
    ASSERT_EQ(indexes()->rows().size(), 1);
    EXPECT_FALSE(indexes()->emptyRow()->isVisible());
    StructureIndexRow *row = indexes()->row(0);
    EXPECT_FALSE(row->isLocked());
    EXPECT_EQ(row->state(), DraftItemState::Added);
    EXPECT_EQ(row->nameField()->placeholderText(), QStringLiteral("name (blank = server-named)"));
    EXPECT_FALSE(row->recreateCaption()->isVisible());

    // The draft gets the trimmed names without the empty part after the last comma, while the
    // field keeps the text as typed. Writing "a, b" back into it would swallow the comma of a user
    // about to type a third name.
    retype(row->columnsField(), QStringLiteral("a, b,"));
    EXPECT_EQ(store->draft().indexes[0].columns, QStringList({"a", "b"}));
    EXPECT_EQ(row->columnsField()->text(), QStringLiteral("a, b,"));
    QTest::keyClicks(row->nameField(), QStringLiteral("idx"));
    row->uniqueBox()->click();
    EXPECT_EQ(store->draft().indexes[0].name, QStringLiteral("idx"));
    EXPECT_TRUE(store->draft().indexes[0].isUnique);
    // The name and the unique box changed the draft this row shows, and that refresh must not tidy
    // the columns text either.
    EXPECT_EQ(row->columnsField()->text(), QStringLiteral("a, b,")) << "other edits leave the typed text";

    EXPECT_EQ(row->dropButton()->toolTip(), QStringLiteral("Remove this new index"));
    row->dropButton()->click();
    EXPECT_TRUE(indexes()->rows().isEmpty());
    EXPECT_TRUE(indexes()->emptyRow()->isVisible());
}

TEST_F(StructureTabViewTest, ANewForeignKeyStartsInTheTablesSchemaWithIndependentActions)
{
    keys()->header()->addButton()->click();
    ASSERT_EQ(keys()->rows().size(), 1);
    StructureForeignKeyRow *row = keys()->row(0);
    EXPECT_FALSE(row->isLocked());
    EXPECT_EQ(row->state(), DraftItemState::Added);
    EXPECT_EQ(row->schemaField()->text(), QStringLiteral("sales"));
    EXPECT_TRUE(row->tableField()->text().isEmpty());
    EXPECT_EQ(row->onDeletePicker()->currentText(), QStringLiteral("NO ACTION"));
    EXPECT_EQ(row->onUpdatePicker()->currentText(), QStringLiteral("NO ACTION"));
    ASSERT_EQ(row->onDeletePicker()->count(), 5);

    retype(row->columnsField(), QStringLiteral("customer_id"));
    retype(row->tableField(), QStringLiteral("customers"));
    retype(row->referencedColumnsField(), QStringLiteral("id"));
    row->onDeletePicker()->setFocus();
    // With five entries, four Downs lead from NO ACTION at the top to the last one. Every step
    // edits the draft, so the picker must also keep its place through the refreshes this causes.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(row->onDeletePicker(), Qt::Key_Down);
    // A reference into the draft's list, taken after the edits are done. It is not valid once the
    // row is dropped below.
    const ForeignKeyDraft &key = store->draft().foreignKeys[0];
    EXPECT_EQ(key.columns, QStringList{"customer_id"});
    EXPECT_EQ(key.referencedTable, (TableIdentifier{"sales", "customers"}));
    EXPECT_EQ(key.referencedColumns, QStringList{"id"});
    EXPECT_EQ(key.onDelete, FKAction::SetDefault);
    EXPECT_EQ(key.onUpdate, FKAction::NoAction);

    EXPECT_EQ(row->dropButton()->toolTip(), QStringLiteral("Remove this new foreign key"));
    row->dropButton()->click();
    EXPECT_TRUE(store->draft().foreignKeys.isEmpty());
    EXPECT_TRUE(keys()->emptyRow()->isVisible());
}

// The window's commands see the editor's actions wherever the focus is in the window; they
// follow the draft, and discarding asks nothing. Focus given to the editor goes to the first
// column's name.
TEST_F(StructureTabViewTest, ActionsArePublishedForTheWindowAndFocusGoesToTheFirstField)
{
    int persists = 0;
    int previews = 0;
    // A second view over the fixture's store, built with callbacks that only count. Calling
    // persist therefore changes nothing in the store, and the edit is still pending when it is
    // discarded further down.
    StructureViewHarness focused(
        store.get(), [&] { ++persists; }, [&] { ++previews; });
    focused.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&focused.window));
    ASSERT_TRUE(focused.focusedActions().has_value());
    // Compared after the edit instead of with a fixed number: renaming a column that is itself new
    // makes the draft pending but adds no further change to the count.
    const int initialCount = focused.focusedActions()->changeCount;
    EXPECT_TRUE(focused.focusedActions()->hasPendingChanges == false);

    // The focus is waited for, as a row has no name field to receive it until it has been drawn.
    focused.view->setFocus();
    StructureColumnRow *row = focused.view->columnsSection()->row(0);
    ASSERT_TRUE(waitUntil([&] { return row->nameField()->hasFocus(); }));
    QTest::keyClicks(row->nameField(), QStringLiteral("2"));
    std::optional<StructureEditActions> actions = focused.focusedActions();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->hasPendingChanges);
    EXPECT_EQ(actions->changeCount, initialCount);
    actions->persist();
    actions->previewSQL();
    EXPECT_EQ(persists, 1);
    EXPECT_EQ(previews, 1);

    store->setPersistError(QStringLiteral("index “x” has no columns"));
    // The actions come from the window's active tab, which the harness set to this view, so they
    // stay available without the keyboard focus in it.
    focused.window.setFocus(); // out of the editor
    // Takes effect at once: the edit and the persist error are both gone by the next lines, and
    // row 0 keeps its widget and shows "id" again.
    focused.focusedActions()->discardAll();
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_EQ(store->persistError(), std::nullopt);
    EXPECT_EQ(row->nameField()->text(), QStringLiteral("id"));
    EXPECT_TRUE(focused.seams.alertAsker->questions.isEmpty());
}

TEST_F(StructureTabViewTest, APersistErrorShowsUntilDismissedOrCleared)
{
    // An error with no text is still an error. The alert must depend on whether the optional holds
    // a value, not on whether the string is empty.
    store->setPersistError(QString());
    AlertBox *alert = harness.view->persistErrorAlert();
    ASSERT_NE(alert, nullptr) << "an empty text still shows the alert";
    // The title is in the body too, above the error.
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Structure Edits"));
    EXPECT_EQ(alert->text(), QStringLiteral("Structure Edits"));
    EXPECT_EQ(alert->kind(), AlertQuestion::Icon::Warning);
    EXPECT_TRUE(alert->informativeText().isEmpty());

    // A second error while the alert is up changes the text of the same box, so the pointer taken
    // above stays good.
    store->setPersistError(QStringLiteral("<b>column “x” has no type</b>"));
    EXPECT_EQ(alert->text(), QStringLiteral("Structure Edits"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("<b>column “x” has no type</b>"));
    // A QLabel guesses its format by default and would draw this text in bold with the tags
    // missing. Error texts can contain names the user typed, so each label has to be fixed to
    // plain text.
    for (const QLabel *label : alert->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    saveSettledScreenshot(alert, QStringLiteral("structure-persist-error"));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("OK"));
    alert->buttons()[0]->click();
    EXPECT_EQ(store->persistError(), std::nullopt);
    // The store's error is cleared within the click, but the box may go only in a later turn of
    // the event loop, so this waits. The old alert pointer is not used after the click.
    EXPECT_TRUE(waitUntil([&] { return harness.view->persistErrorAlert() == nullptr; }));

    store->setPersistError(QStringLiteral("again"));
    ASSERT_NE(harness.view->persistErrorAlert(), nullptr);
    // The alert follows the store, not just its own button: clearing the error by discarding takes
    // it down as well.
    store->discardEdits();
    EXPECT_TRUE(waitUntil([&] { return harness.view->persistErrorAlert() == nullptr; }));
}

// Rows make their fields only once drawn: a long table lays out cheaply, and scrolling a row into
// view makes its fields.
TEST_F(StructureTabViewTest, RowsOutOfViewMakeTheirFieldsWhenScrolledIn)
{
    // 60 added to the "id" column make 61 rows, so the last one has index 60. The assertion stops
    // the test if the store's limit ever falls below that.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(store->addColumn());
    StructureColumnRow *last = columns()->row(60);
    // Waiting for a row near the top shows that drawing has taken place. Without it, the last row
    // being unbuilt would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return columns()->row(1)->isBuilt(); }));
    EXPECT_FALSE(last->isBuilt());
    EXPECT_EQ(last->state(), DraftItemState::Added);

    // Scrolled to once the list has grown to hold the new rows.
    const QWidget *list = harness.view->sectionsView()->widget();
    // The scroll bar's range depends on the list's height, so scrolling before the list has grown
    // would stop short of the last row and never draw it.
    ASSERT_TRUE(waitUntil([&] { return list->height() >= list->sizeHint().height(); }));
    harness.view->sectionsView()->ensureWidgetVisible(last);
    ASSERT_TRUE(waitUntil([&] { return last->isBuilt(); }));
    EXPECT_TRUE(last->nameField()->isVisible());
    EXPECT_EQ(last->typeField()->text(), QStringLiteral("text"));

    // Rows made later than the rows below them still come in row order for Tab.
    StructureColumnRow *middle = columns()->row(30);
    // The jump from top to bottom passed over this row without drawing it, so its fields are made
    // after those of row 60.
    ASSERT_FALSE(middle->isBuilt());
    harness.view->sectionsView()->ensureWidgetVisible(middle);
    ASSERT_TRUE(waitUntil([&] { return middle->isBuilt(); }));
    QHash<const QWidget *, int> rowOfName;
    for (int i = 0; i <= 60; ++i) {
        // Rows without fields are left out, as there is nothing in them for Tab to reach yet.
        if (columns()->row(i)->isBuilt())
            rowOfName.insert(columns()->row(i)->nameField(), i);
    }
    QList<int> tabbed;
    const QWidget *start = columns()->row(0)->nameField();
    const QWidget *at = start;
    // The focus chain is a ring, so the walk starts at row 0's name field and ends on coming back
    // to it. The test comes after the step because both pointers are equal at the start.
    do {
        if (rowOfName.contains(at))
            tabbed.append(rowOfName.value(at));
        at = at->nextInFocusChain();
    } while (at != start);
    // Equal sizes mean each built row's name field was met once. If row 30's fields had stayed
    // where their late creation put them, the list would end in 60, 30 and fail the sorted check.
    EXPECT_EQ(tabbed.size(), rowOfName.size());
    EXPECT_TRUE(std::is_sorted(tabbed.begin(), tabbed.end())) << QDebug::toString(tabbed).toStdString();
}
