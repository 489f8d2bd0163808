// The data grid over fixture rows, offscreen: set-up, cells, sizing, headers, tints, the context
// menu, keys, in-place editing and the inspector popup, each checked through what the grid
// reports to its host.

#include "GridTestSupport.h"

#include "app/grid/DataGridView.h"
#include "app/grid/GridAccessibleTable.h"
#include "app/grid/GridDelegate.h"
#include "app/grid/GridFonts.h"
#include "app/grid/GridModel.h"
#include "app/grid/TypedHeaderView.h"
#include "app/kit/RefusalNote.h"
#include "support/app/RecordingSeams.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Keeps the order given, so a log entry also shows the order in which the grid passed its rows.
QString joined(const QList<int> &rows)
{
    QStringList parts;
    for (int row : rows)
        parts << QString::number(row);
    return parts.join(QLatin1Char(','));
}

// Columns: id, name, owner_id (foreign key) are editable; note and ref_code (foreign key) are not.
// Row 1 is staged as updated, row 3 for deletion, row 4 is a staged insert.
class DataGridViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The two flags say foreign key and editable, in that order; the five columns cover all
        // four combinations of them.
        source.fixtureColumns = {
            {QStringLiteral("id"), QStringLiteral("integer"), false, true},
            {QStringLiteral("name"), QStringLiteral("text"), false, true},
            {QStringLiteral("owner_id"), QStringLiteral("integer"), true, true},
            {QStringLiteral("note"), QStringLiteral("text"), false, false},
            {QStringLiteral("ref_code"), QStringLiteral("character varying(8)"), true, false},
        };
        const auto row = [](qint64 id, GridCell name, GridCell owner, GridCell note, GridCell code) {
            return QList<GridCell>{cellOf(DBValue::integer(id)), name, owner, note, code};
        };
        // Row 1 holds NULLs and a text with line breaks, row 2 a name marked as cut by textCell's
        // second argument, and row 4 has two cells for five columns.
        source.rows = {
            row(1, textCell("Ada"), cellOf(DBValue::integer(7)), textCell("first"), textCell("AB-1")),
            row(2, cellOf(DBValue::null()), cellOf(DBValue::null()), textCell("a\n\nb"), textCell("AB-2")),
            row(3, textCell(QString(1024, QLatin1Char('x')), true), cellOf(DBValue::integer(8)), textCell("third"),
                cellOf(DBValue::null())),
            row(4, textCell("Dee"), cellOf(DBValue::integer(7)), textCell("fourth"), textCell("AB-4")),
            {cellOf(DBValue::integer(5)), textCell("Eve")}, // a short row
        };
        source.states = {std::nullopt, RowEditState::Updated, std::nullopt, RowEditState::Deleted,
                         RowEditState::Inserted};
        source.fixtureSort = SortDescriptor{QStringLiteral("name"), true};

        grid = std::make_unique<DataGridView>(&source, seams.seams());
        grid->setActions(recordingActions());
        // Each call is noted with its row and column. The returned label names them too, so a test
        // can tell from the popup's text which call it belongs to.
        grid->setInspector([this](int row, const QString &column) {
            inspected << QStringLiteral("%1 %2").arg(row).arg(column);
            return new QLabel(QStringLiteral("inspector of %1 %2").arg(row).arg(column));
        });
        // Five rows of 22 pixels take 110, which leaves room under them for a click below the last
        // row and for a sixth row.
        grid->resize(760, 200);
        grid->show();
        QApplication::setActiveWindow(grid.get());
        grid->setFocus();
    }

    // Callbacks that, selectionChanged apart, write each call as a line of text into log, so a
    // test compares whole sequences at once. They read refuseEdits and persistTakesKey when
    // called, so a test can change the host's answer without setting the actions again.
    GridActions recordingActions()
    {
        GridActions actions;
        actions.cycleSort = [this](const QString &column) { log << "sort " + column; };
        // Kept out of log, since clicks change the selection in tests that compare log exactly.
        actions.selectionChanged = [this](const QSet<int> &rows) { selections.append(rows); };
        actions.quickFilter = [this](int row, const QString &column) {
            log << QStringLiteral("filter %1 %2").arg(row).arg(column);
        };
        actions.fkJump = [this](int row, const QString &column) {
            log << QStringLiteral("jump %1 %2").arg(row).arg(column);
        };
        actions.copyRows = [this](const QList<int> &rows, CopyFormat format) {
            log << QStringLiteral("copy %1 as %2").arg(joined(rows), rawValue(format));
        };
        actions.copyCell = [this](int row, const QString &column) {
            log << QStringLiteral("copy cell %1 %2").arg(row).arg(column);
        };
        actions.toggleRowDetail = [this] { log << "detail"; };
        // Answers with the reason for a refusal, or with nothing when the text is taken. The
        // source is not changed either way, so the cell goes on showing its old value.
        actions.commitCellEdit = [this](int row, const QString &column, const QString &text) -> std::optional<QString> {
            log << QStringLiteral("commit %1 %2 %3").arg(row).arg(column, text);
            return refuseEdits ? std::optional<QString>(QStringLiteral("refused")) : std::nullopt;
        };
        actions.setCellsNull = [this](const QList<int> &rows, const QString &column) {
            log << QStringLiteral("null %1 %2").arg(joined(rows), column);
        };
        actions.toggleDeleteRows = [this](const QList<int> &rows) { log << "delete " + joined(rows); };
        actions.duplicateRows = [this](const QList<int> &rows) { log << "duplicate " + joined(rows); };
        // The answer says whether the host used the key; false lets the grid pass Ctrl+S on to the
        // menus.
        actions.persistShortcut = [this] {
            log << "persist";
            return persistTakesKey;
        };
        return actions;
    }

    QPoint centerOf(int row, int column) const
    {
        return grid->visualRect(grid->gridModel()->index(row, column)).center();
    }
    void click(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, centerOf(row, column));
    }
    // Sent to the viewport itself, so an open popup does not swallow it.
    void doubleClick(int row, int column)
    {
        const QPointF at = centerOf(row, column);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid->viewport(), &event);
    }
    // The titles of the menu for a right click at a point, "-" for a separator, submenus in brackets.
    QStringList menuAt(QPoint at)
    {
        // The menu has to open without blocking, since its items are read as soon as sendEvent()
        // returns. Without a menu the list is empty.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid->viewport(), &event);
        QStringList titles;
        if (QMenu *menu = grid->openMenu()) {
            for (QAction *action : menu->actions()) {
                QString title = action->isSeparator() ? QStringLiteral("-") : action->text();
                if (QMenu *sub = action->menu()) {
                    QStringList items;
                    for (QAction *item : sub->actions())
                        items << item->text();
                    title += QStringLiteral(" [") + items.join(QStringLiteral(", ")) + QLatin1Char(']');
                }
                titles << title;
            }
        }
        return titles;
    }
    // Triggers the item with exactly this title, in the open menu or one level down. Triggering an
    // action directly leaves the menu open, so several items can be chosen in a row after one
    // menuAt(). A failed assertion ends this helper but not the test that called it.
    void choose(const QString &title)
    {
        QMenu *menu = grid->openMenu();
        ASSERT_NE(menu, nullptr);
        QList<QAction *> actions = menu->actions();
        // Loops over a separate list from the menu, because the loop body appends to actions.
        for (QAction *action : menu->actions()) {
            if (action->menu())
                actions += action->menu()->actions();
        }
        for (QAction *action : actions) {
            if (action->text() == title) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no item " << title.toStdString();
    }
    // Every item of the open menu and its submenus, held the way a late click holds one.
    QList<QPointer<QAction>> menuItems() const
    {
        // A QPointer turns null when its action is deleted, so the list can be held across changes
        // that close or destroy the menu.
        QList<QPointer<QAction>> items;
        if (QMenu *menu = grid->openMenu()) {
            for (QAction *action : menu->actions()) {
                // An action that opens a submenu is replaced by the submenu's items; another
                // stands for itself.
                for (QAction *item : action->menu() ? action->menu()->actions() : QList<QAction *>{action}) {
                    if (!item->isSeparator())
                        items.append(item);
                }
            }
        }
        return items;
    }
    static void triggerAll(const QList<QPointer<QAction>> &items)
    {
        for (const QPointer<QAction> &item : items) {
            if (item)
                item->trigger();
        }
    }
    void selectRows(std::initializer_list<int> rows)
    {
        // Selects through the selection model rather than by mouse, so no cell is clicked. Each
        // call adds a whole row, given by its first cell, to the rows before it.
        grid->clearSelection();
        for (int row : rows)
            grid->selectionModel()->select(grid->gridModel()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The open editor; closed ones wait hidden for their deletion.
    QLineEdit *editor() const
    {
        // Searches below the viewport, where an item view puts its editors; null means no edit is
        // open.
        for (QLineEdit *line : grid->viewport()->findChildren<QLineEdit *>()) {
            if (line->isVisible())
                return line;
        }
        return nullptr;
    }

    // Declared before the grid, which is given a pointer to it: members are destroyed in reverse
    // order, so the grid goes first.
    FixtureGridSource source;
    RecordingSeams seams;
    std::unique_ptr<DataGridView> grid;
    QStringList log;
    QStringList inspected;
    QList<QSet<int>> selections;
    bool refuseEdits = false;
    bool persistTakesKey = true;
};

} // namespace

TEST_F(DataGridViewTest, SetUp)
{
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 22);
    EXPECT_EQ(grid->rowHeight(0), 22);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(grid->horizontalHeader()->sectionsMovable());
    EXPECT_TRUE(grid->alternatingRowColors());
    // Section widths include the spacing between cells, so a minimum of 60 pixels for the contents
    // means a section of 60 plus that spacing.
    EXPECT_EQ(grid->horizontalHeader()->minimumSectionSize(), 60 + DataGridView::intercellSpacing);
    EXPECT_FALSE(grid->horizontalHeader()->stretchLastSection());
    // The view's own triggers start no edits; those in the tests below come from the grid's
    // handling of double clicks and of "Edit Cell".
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(DataGridViewTest, CellsShowTheirTextOnOneLineNullGreyAndJumpButtonsOnlyOnValues)
{
    const GridModel &model = *grid->gridModel();
    const auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
    EXPECT_EQ(text(1, 1), QStringLiteral("NULL"));
    EXPECT_EQ(text(1, 3), QStringLiteral("a  b"));
    // A cut value ends in an ellipsis, which makes 1,025 characters out of the 1,024 kept.
    EXPECT_EQ(text(2, 1), QString(1024, QLatin1Char('x')) + QChar(0x2026));
    EXPECT_EQ(text(4, 3), QString()) << "past the end of a short row";
    EXPECT_TRUE(model.index(1, 1).data(Qt::ForegroundRole).isValid()) << "NULL in the secondary colour";
    EXPECT_FALSE(model.index(0, 1).data(Qt::ForegroundRole).isValid());

    const auto *delegate = static_cast<GridDelegate *>(grid->itemDelegate());
    EXPECT_TRUE(delegate->showsJumpButton(model.index(0, 2)));
    EXPECT_FALSE(delegate->showsJumpButton(model.index(1, 2))) << "NULL";
    EXPECT_FALSE(delegate->showsJumpButton(model.index(4, 2))) << "no cell";
    EXPECT_FALSE(delegate->showsJumpButton(model.index(0, 1))) << "no foreign key";
    EXPECT_EQ(model.index(0, 2).data(Qt::AccessibleDescriptionRole).toString(), GridDelegate::jumpButtonHelp);
    EXPECT_FALSE(model.index(1, 2).data(Qt::AccessibleDescriptionRole).isValid());

    // The button acts on the row it stands in at the click.
    const QRect button = GridDelegate::jumpButtonRect(grid->visualRect(model.index(3, 4)));
    // Row 3 is staged for deletion and ref_code is read-only, and still the jump is reported.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    EXPECT_EQ(log, QStringList{QStringLiteral("jump 3 ref_code")});
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty()) << "the button does not select";
}

TEST_F(DataGridViewTest, RowsAreTintedByTheirStagedState)
{
    const GridModel &model = *grid->gridModel();
    const auto tint = [&](int row) {
        const auto color = model.index(row, 0).data(Qt::BackgroundRole).value<QColor>();
        // The alpha is checked on its own because rgb() leaves it out, and with a tolerance
        // because a colour stores it as an integer.
        EXPECT_NEAR(color.alphaF(), 0.16, 0.001) << row;
        return color.rgb();
    };
    EXPECT_FALSE(model.index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(tint(1), qRgb(255, 149, 0)); // orange
    EXPECT_EQ(tint(3), qRgb(255, 59, 48));
    EXPECT_EQ(tint(4), qRgb(52, 199, 89));
    source.states.resize(2); // rows beyond the states are not tinted
    // Asked without a change signal in between: the model looks the state up in the source at the
    // request.
    EXPECT_FALSE(model.index(4, 0).data(Qt::BackgroundRole).isValid());
}

TEST_F(DataGridViewTest, ColumnsAreSizedPerPageAndKeepADraggedWidthBetweenPages)
{
    // Widths of the contents; a section adds the room between cells.
    const auto width = [&](int column) { return grid->columnWidth(column) - DataGridView::intercellSpacing; };
    EXPECT_EQ(width(1), 400) << "a very long value";
    // The ids are single digits, so the header decides the width, but not below 60.
    EXPECT_EQ(width(0), std::max(60, TypedHeaderView::headerWidth(QStringLiteral("id"), QStringLiteral("integer"))));
    EXPECT_TRUE(TypedHeaderView::showsTypeName(grid->columnWidth(0), QStringLiteral("id"), QStringLiteral("integer")))
        << "a column sized for its header shows its type";
    for (int c = 0; c < 5; ++c) {
        EXPECT_GE(width(c), 60);
        EXPECT_LE(width(c), 400);
    }

    grid->setColumnWidth(3, 250); // the user drags
    source.rows[1][3] = textCell(QStringLiteral("staged"));
    source.states[0] = RowEditState::Updated;
    // Announces the edit made directly in the source's lists. A changed row and an appended one
    // must not measure the columns again, or the dragged 250 would be lost.
    source.changeRow(1);
    source.appendRow({cellOf(DBValue::integer(6))}, RowEditState::Inserted);
    EXPECT_EQ(grid->columnWidth(3), 250) << "staged edits keep the width";
    EXPECT_EQ(grid->gridModel()->rowCount(), 6);

    source.rows.clear();
    source.states.clear();
    source.fixtureColumns = {{QStringLiteral("a"), QString(), false, false}};
    // The new page has other column names, so the columns are rebuilt and sized afresh, without
    // rows to measure.
    source.replacePage();
    EXPECT_EQ(grid->gridModel()->columnCount(), 1);
    EXPECT_EQ(width(0), 60) << "a one-letter header alone";
}

TEST_F(DataGridViewTest, ColumnsAreRebuiltOnlyWhenTheirNamesChange)
{
    QSignalSpy rebuilt(grid->gridModel(), &GridModel::columnsRebuilt);
    source.fixtureColumns[0].typeName = QStringLiteral("bigint");
    source.fixtureColumns[3].isEditable = true;
    source.replacePage();
    const GridModel &model = *grid->gridModel();
    // The names are the same, so the columns stay, and with them the type shown in the header:
    // still "integer", though the source now says "bigint".
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, TypedHeaderView::TypeNameRole), QStringLiteral("integer"));
    EXPECT_TRUE(model.columns()[3].isEditable) << "flags are taken without a rebuild";

    source.fixtureColumns[0].name = QStringLiteral("key");
    source.replacePage();
    // One changed name is enough for a rebuild, which also brings in the type set earlier.
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, TypedHeaderView::TypeNameRole), QStringLiteral("bigint"));
}

TEST_F(DataGridViewTest, HeadersShowTheTypeOnlyWhenThereIsRoomAndClicksGoToTheHost)
{
    const QString name = QStringLiteral("owner_id");
    const QString type = QStringLiteral("integer");
    // The narrowest width with room for both texts: at this many pixels the type shows, one pixel
    // less hides it. The texts are measured separately because name and type have a font each.
    const int needed = QFontMetrics(GridFonts::headerName()).horizontalAdvance(name)
                       + QFontMetrics(GridFonts::headerType()).horizontalAdvance(type) + 22 + 10;
    EXPECT_TRUE(TypedHeaderView::showsTypeName(needed, name, type));
    EXPECT_FALSE(TypedHeaderView::showsTypeName(needed - 1, name, type));
    EXPECT_FALSE(TypedHeaderView::showsTypeName(400, name, QString()));
    // The tooltip is the type turned into rich text that does not wrap, so special characters are
    // escaped and a long type stays on one line.
    EXPECT_EQ(grid->gridModel()->headerData(4, Qt::Horizontal, Qt::ToolTipRole).toString(),
              Qt::convertFromPlainText(QStringLiteral("character varying(8)"), Qt::WhiteSpaceNoWrap));

    // Ten pixels into the section keeps the click off its edge, where a header starts a resize
    // instead. The host gets the column's name, not its number.
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(grid->columnViewportPosition(2) + 10, 5));
    EXPECT_EQ(log, QStringList{QStringLiteral("sort owner_id")});
}

TEST_F(DataGridViewTest, ContextMenuHoldsTheItemsOfTheColumnsKind)
{
    const QString copyRows = QStringLiteral(
        "Copy Rows As [Copy Rows as TSV, Copy Rows as JSON, Copy Rows as SQL INSERT, Copy Rows as Markdown]");
    const QStringList editable = {QStringLiteral("Inspect Cell…"),
                                  QStringLiteral("Filter by This Value"),
                                  QStringLiteral("-"),
                                  QStringLiteral("Edit Cell"),
                                  QStringLiteral("Set NULL"),
                                  QStringLiteral("Delete / Unstage Rows (Staged)"),
                                  QStringLiteral("Duplicate as Staged Inserts")};
    const QStringList tail = {QStringLiteral("-"), QStringLiteral("Copy Cell"), copyRows};
    const QStringList readOnly = {QStringLiteral("Inspect Cell…"), QStringLiteral("Filter by This Value")};
    const QString jump = QStringLiteral("Open Referenced Row");

    // The four columns are the four kinds: editable, editable with a foreign key, read-only, and
    // read-only with a foreign key. The jump item stands between the cell items and the copying
    // ones.
    EXPECT_EQ(menuAt(centerOf(0, 1)), editable + tail);
    EXPECT_EQ(menuAt(centerOf(0, 2)), editable + QStringList{jump} + tail);
    EXPECT_EQ(menuAt(centerOf(3, 3)), readOnly + tail);
    EXPECT_EQ(menuAt(centerOf(0, 4)), readOnly + QStringList{jump} + tail);

    GridActions withoutDuplicates = grid->actions();
    // Without a callback for it, the item is left out of the menu, not just disabled.
    withoutDuplicates.duplicateRows = nullptr;
    grid->setActions(withoutDuplicates);
    EXPECT_FALSE(menuAt(centerOf(0, 1)).contains(QStringLiteral("Duplicate as Staged Inserts")));

    EXPECT_TRUE(menuAt(QPoint(centerOf(4, 1).x(), grid->viewport()->height() - 2)).isEmpty())
        << "no menu below the last row";
}

TEST_F(DataGridViewTest, ContextMenuActsOnTheSelectionHoldingTheClickedRowOrOnThatRowAlone)
{
    // Row 1, clicked next, is outside this selection, so the row items act on it alone.
    selectRows({3, 0, 2});
    menuAt(centerOf(1, 1));
    choose(QStringLiteral("Set NULL"));
    choose(QStringLiteral("Delete / Unstage Rows (Staged)"));
    choose(QStringLiteral("Duplicate as Staged Inserts"));
    choose(QStringLiteral("Copy Rows as Markdown"));
    EXPECT_EQ(log, (QStringList{"null 1 name", "delete 1", "duplicate 1", "copy 1 as Markdown"}));
    // Rows selected in the order 3, 0, 2 are listed in ascending order.
    EXPECT_EQ(grid->selectedRowList(), (QList<int>{0, 2, 3})) << "the selection stays";

    log.clear();
    // Row 2 is in the selection, so the row items take all of 0, 2 and 3, while filtering, copying
    // a cell and inspecting keep to the clicked cell.
    menuAt(centerOf(2, 1));
    choose(QStringLiteral("Set NULL"));
    choose(QStringLiteral("Copy Rows as TSV"));
    choose(QStringLiteral("Filter by This Value"));
    choose(QStringLiteral("Copy Cell"));
    choose(QStringLiteral("Inspect Cell…"));
    EXPECT_EQ(log, (QStringList{"null 0,2,3 name", "copy 0,2,3 as TSV", "filter 2 name", "copy cell 2 name"}));
    EXPECT_EQ(inspected, QStringList{QStringLiteral("2 name")});
}

TEST_F(DataGridViewTest, AMenuActsOnTheRowItWasOpenedOnOrOnNothing)
{
    // A row added below leaves the clicked row in place.
    menuAt(centerOf(1, 1));
    source.appendRow({cellOf(DBValue::integer(6)), textCell("Fay")}, std::nullopt);
    choose(QStringLiteral("Copy Cell"));
    EXPECT_EQ(log, QStringList{QStringLiteral("copy cell 1 name")});

    // The clicked row removed while the menu is open: none of its items acts on another row.
    log.clear();
    // Row 5 is the one just appended, and the last, so removeLastRow() below takes away exactly
    // the clicked row.
    menuAt(centerOf(5, 1));
    const QList<QPointer<QAction>> removedRowItems = menuItems();
    // With no items the checks below would pass without testing anything.
    ASSERT_FALSE(removedRowItems.isEmpty());
    source.removeLastRow();
    triggerAll(removedRowItems);

    // A new page closes the menu; a click that still reaches one of its items does nothing.
    menuAt(centerOf(1, 1));
    const QList<QPointer<QAction>> replacedPageItems = menuItems();
    ASSERT_FALSE(replacedPageItems.isEmpty());
    // The rows are the same, but the page is new: row 1 still exists, and the old items must not
    // act on it.
    source.replacePage();
    EXPECT_TRUE(!grid->openMenu() || !grid->openMenu()->isVisible());
    triggerAll(replacedPageItems);

    EXPECT_TRUE(log.isEmpty()) << log.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(inspected.isEmpty());
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(DataGridViewTest, KeysToggleDetailSetNullCopyAndPersist)
{
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier, Qt::AltModifier})
        QTest::keyClick(grid.get(), Qt::Key_Space, modifiers);
    EXPECT_EQ(log, (QStringList{"detail", "detail", "detail"}));

    log.clear();
    QTest::keyClick(grid.get(), Qt::Key_Backspace);
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(log.isEmpty()) << "nothing selected, no column clicked";
    // With nothing to act on, the keys are silent; the beep is for a refusal, as on the read-only
    // column below.
    EXPECT_EQ(seams.beeper->beeps, 0);

    click(1, 1);
    // Ctrl adds row 3 to the selection. Both clicks are in the name column, which Backspace then
    // takes as its target for the selected rows.
    click(3, 1, Qt::ControlModifier);
    QTest::keyClick(grid.get(), Qt::Key_Backspace);
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(log, (QStringList{"null 1,3 name", "copy 1,3 as TSV"}));
    EXPECT_EQ(selections, (QList<QSet<int>>{{1}, {1, 3}})) << "every change, with all selected rows";

    log.clear();
    click(0, 3); // a read-only column
    QTest::keyClick(grid.get(), Qt::Key_Backspace);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(seams.beeper->beeps, 1);
}

TEST_F(DataGridViewTest, CtrlSGoesToTheHostThenOnToTheMenusWhenRefused)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    grid->setParent(&window);
    layout->addWidget(grid.get());
    QAction save(QStringLiteral("Save"), &window);
    save.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // An action's shortcut works only once the action is added to a widget; this one plays the
    // part of a menu's Save item.
    window.addAction(&save);
    // The window would delete the grid as its child, and the unique_ptr would delete it again. The
    // guard is declared after the window, so it runs before the window's destruction, also when an
    // assertion leaves the test early.
    const auto release = qScopeGuard([&] { grid->setParent(nullptr); });
    int menuSaves = 0;
    QObject::connect(&save, &QAction::triggered, [&] { ++menuSaves; });
    window.show();
    QApplication::setActiveWindow(&window);
    grid->setFocus();

    QTest::keyClick(grid.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(log, QStringList{QStringLiteral("persist")});
    EXPECT_EQ(menuSaves, 0);

    // The host now declines the key, which then has to reach the window's shortcut as if the grid
    // had not seen it.
    persistTakesKey = false;
    QTest::keyClick(grid.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(menuSaves, 1);
    log.clear();
    QTest::keyClick(grid.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(log.isEmpty()) << "Ctrl+Shift+S is not the grid's: " << log.join(QLatin1Char('|')).toStdString();

    // While a cell is edited the editor has the keys: the menus get Ctrl+S.
    doubleClick(0, 1);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClick(editor(), Qt::Key_S, Qt::ControlModifier);
    // persistTakesKey is still false, but a question to the host would have left "persist" in log,
    // so an empty log shows that the grid did not ask.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(menuSaves, 2);
}

TEST_F(DataGridViewTest, InPlaceEditsCommitOnlyChangedTextAndARefusedTextStaysUntilEscape)
{
    doubleClick(1, 1); // an editable NULL
    ASSERT_NE(editor(), nullptr);
    // The editor opens on the shown text with all of it selected. Return without a change commits
    // nothing, so the NULL is not turned into the text "NULL".
    EXPECT_EQ(editor()->text(), QStringLiteral("NULL"));
    EXPECT_EQ(editor()->selectedText(), QStringLiteral("NULL"));
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_TRUE(log.isEmpty()) << "an unchanged text ends like Escape";
    EXPECT_FALSE(grid->isEditing());
    // "Edit Cell" on a cut value opens on what the cell shows, its cut mark included; left as it
    // is, nothing is handed over.
    menuAt(centerOf(2, 1));
    // The menu is used because a double click on a cut value opens the inspector instead, as a
    // later test shows.
    choose(QStringLiteral("Edit Cell"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), QString(1024, QLatin1Char('x')) + QChar(0x2026));
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_TRUE(log.isEmpty());

    // How the user leaves the editor × whether the host takes the text.
    const struct {
        const char *leaving;
        std::function<void()> leave;
        bool refuse;
        QStringList expected;
        bool staysOpen;
    } endings[] = {
        {"Return", [this] { QTest::keyClick(editor(), Qt::Key_Return); }, false, {"commit 0 name Zed"}, false},
        {"Tab", [this] { QTest::keyClick(editor(), Qt::Key_Tab); }, false, {"commit 0 name Zed"}, false},
        {"a click on another row", [this] { click(2, 0); }, false, {"commit 0 name Zed"}, false},
        {"Escape", [this] { QTest::keyClick(editor(), Qt::Key_Escape); }, false, {}, false},
        {"Return", [this] { QTest::keyClick(editor(), Qt::Key_Return); }, true, {"commit 0 name Zed"}, true},
        {"Tab", [this] { QTest::keyClick(editor(), Qt::Key_Tab); }, true, {"commit 0 name Zed"}, true},
        // The focus leaves, then the current cell changes: the host is asked once.
        {"a click on another row", [this] { click(2, 0); }, true, {"commit 0 name Zed"}, true},
    };
    for (const auto &ending : endings) {
        SCOPED_TRACE(std::string(ending.leaving) + (ending.refuse ? ", refused" : ""));
        log.clear();
        seams.beeper->beeps = 0;
        refuseEdits = ending.refuse;
        doubleClick(0, 1);
        // A QPointer, since a closed editor gets deleted and the checks below must notice that.
        QPointer<QLineEdit> line = editor();
        ASSERT_NE(line, nullptr);
        // The opened text is selected, so typing replaces it: the result is "Zed", not "AdaZed".
        QTest::keyClicks(line, QStringLiteral("Zed"));
        ending.leave();
        EXPECT_EQ(log, ending.expected);
        EXPECT_EQ(seams.beeper->beeps, ending.refuse ? 1 : 0);
        // The host only records the commit, so the model still shows the source's "Ada" and the
        // next round starts from the same value.
        EXPECT_EQ(grid->gridModel()->index(0, 1).data().toString(), QStringLiteral("Ada"));
        // An item view normally opens the next cell's editor after Tab; here the edit has to end
        // instead.
        if (!ending.staysOpen) {
            EXPECT_FALSE(grid->isEditing()) << "no edit goes on to the next cell";
            continue;
        }
        // The text stays where it was typed, saying why; the next double click shows it again,
        // and only Escape drops it.
        ASSERT_TRUE(line && line->isVisible());
        EXPECT_EQ(line->text(), QStringLiteral("Zed"));
        ASSERT_TRUE(grid->refusalNote()->isVisible());
        EXPECT_EQ(grid->refusalNote()->text(), QStringLiteral("Not staged: refused"));
        // A double click on another cell leads back to the refused text instead of opening a
        // second editor or the inspector.
        doubleClick(3, 1);
        EXPECT_EQ(editor(), line.data());
        log.clear();
        // Escape asks the host nothing and closes the editor, which the next round needs in order
        // to open its own.
        QTest::keyClick(line, Qt::Key_Escape);
        EXPECT_TRUE(log.isEmpty());
        EXPECT_FALSE(grid->isEditing());
        EXPECT_FALSE(grid->refusalNote()->isVisible());
    }
}

// What the host's actions take from an open editor: its text staged and the editor closed, or the
// host's refusal with the text kept in sight; an unchanged or closed editor gives nothing.
TEST_F(DataGridViewTest, TheHostTakesWhatTheOpenEditorHolds)
{
    OpenInputs inputs;
    GridActions actions = recordingActions();
    // Through this object the host learns of the grid's open editor and can take its text without
    // calling the grid.
    actions.openInputs = &inputs;
    grid->setActions(std::move(actions));

    doubleClick(0, 1);
    ASSERT_NE(editor(), nullptr);
    EXPECT_FALSE(inputs.isEmpty());
    EXPECT_FALSE(inputs.hasChanges()) << "nothing typed yet";
    // No value means that nothing was refused, which holds for an unchanged editor too: it closes
    // without a commit.
    EXPECT_EQ(inputs.takeAll(), std::nullopt);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(grid->isEditing()) << "an unchanged editor is closed";
    EXPECT_TRUE(inputs.isEmpty());

    QSignalSpy changes(&inputs, &OpenInputs::changed);
    doubleClick(0, 1);
    QTest::keyClicks(editor(), QStringLiteral("Zed"));
    EXPECT_TRUE(inputs.hasChanges());
    // One signal for the opening and one for each of the three letters make at least 4.
    EXPECT_GE(changes.size(), 4) << "opening, then each key";

    refuseEdits = true;
    // The host's reason comes back to the caller while the note appears at the grid, and the
    // editor stays open with its text.
    EXPECT_EQ(inputs.takeAll(), QStringLiteral("refused"));
    EXPECT_TRUE(grid->isEditing());
    EXPECT_EQ(editor()->text(), QStringLiteral("Zed"));
    EXPECT_TRUE(grid->refusalNote()->isVisible());
    EXPECT_EQ(seams.beeper->beeps, 1);
    saveScreenshot(*grid, QStringLiteral("grid-refused-edit"));
    // Typed on, the text is no longer the one refused: its note goes, and the next take says why
    // about the text as it is now.
    QTest::keyClicks(editor(), QStringLiteral("!"));
    EXPECT_FALSE(grid->refusalNote()->isVisible());
    EXPECT_TRUE(grid->isEditing());
    log.clear();
    EXPECT_EQ(inputs.takeAll(), QStringLiteral("refused"));
    EXPECT_EQ(log, QStringList{QStringLiteral("commit 0 name Zed!")});
    EXPECT_TRUE(grid->refusalNote()->isVisible());

    refuseEdits = false;
    log.clear();
    // The same text, accepted this time: an earlier refusal does not stop a new commit.
    EXPECT_EQ(inputs.takeAll(), std::nullopt);
    EXPECT_EQ(log, QStringList{QStringLiteral("commit 0 name Zed!")});
    EXPECT_FALSE(grid->isEditing());
    EXPECT_FALSE(grid->refusalNote()->isVisible());
    EXPECT_TRUE(inputs.isEmpty());
}

// Past a line edit's default limit of 32,767 characters: leaving the editor changes nothing, and a
// pasted text is committed as pasted.
TEST_F(DataGridViewTest, InPlaceEditsKeepALongTextWhole)
{
    const QString longText(40000, QLatin1Char('x'));
    // Not marked as cut, unlike row 2's name, so a double click opens the editor and not the
    // inspector.
    source.rows[0][1] = textCell(longText);
    source.changeRow(0);
    doubleClick(0, 1);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text().size(), longText.size());
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(log.size(), 0);

    doubleClick(0, 1);
    ASSERT_NE(editor(), nullptr);
    // insert() replaces the selection, which is the whole old text, so the result has 40,001
    // characters, not 80,001.
    editor()->insert(longText + QLatin1Char('y')); // a paste over the selected text
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_EQ(log.size(), 1);
    // EXPECT_EQ would print both texts of over 40,000 characters on a failure.
    EXPECT_TRUE(log[0] == QStringLiteral("commit 0 name ") + longText + QLatin1Char('y'));
}

TEST_F(DataGridViewTest, DoubleClicksOpenOneInspectorWhereEditingIsNotPossible)
{
    doubleClick(2, 1); // cut, in an editable column
    doubleClick(3, 2); // a row staged for deletion
    doubleClick(0, 3); // a read-only column
    EXPECT_EQ(inspected, (QStringList{"2 name", "3 owner_id", "0 note"}));
    EXPECT_EQ(editor(), nullptr);
    QFrame *popup = grid->inspectorPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->size(), QSize(460, 320));
    // Hidden children are found as well, so the popups before this one must be gone, not merely
    // hidden.
    EXPECT_EQ(grid->findChildren<QFrame *>(QStringLiteral("inspectorPopup")).size(), 1)
        << "each inspector replaces the one before";
    EXPECT_EQ(popup->findChild<QLabel *>()->text(), QStringLiteral("inspector of 0 note"));

    doubleClick(4, 3); // the short row's missing cell, read-only
    EXPECT_EQ(inspected.last(), QStringLiteral("4 note"));
    // For a missing cell the column decides: owner_id can be edited, so the staged insert can get
    // a value it does not have yet.
    doubleClick(4, 2); // missing but editable: an edit starts
    EXPECT_NE(editor(), nullptr);
}

TEST_F(DataGridViewTest, ModelStaysConsistentWhileTheSourceChanges)
{
    // Checks the model as its signals arrive and stops the test program at the first broken rule,
    // so the steps below need no checks of their own.
    QAbstractItemModelTester tester(grid->gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    source.appendRow({cellOf(DBValue::integer(6))}, RowEditState::Inserted);
    source.rows[0][1] = textCell(QStringLiteral("changed"));
    source.changeRow(0);
    source.removeLastRow();
    source.removeLastRow();
    source.fixtureColumns.removeLast();
    source.replacePage();
    // Five rows, one appended and two removed, leave 4; the removed column leaves 4 of 5.
    EXPECT_EQ(grid->gridModel()->rowCount(), 4);
    EXPECT_EQ(grid->gridModel()->columnCount(), 4);
}

// The picture shows what the model says: the selected row in the selection colour, a row staged
// since its last paint in its tint, an unstaged row in neither.
TEST_F(DataGridViewTest, Screenshot)
{
    // A point of the id column past its short text: only the row's background is drawn there.
    const auto background = [&](const QImage &image, int row) {
        const QRect cell = grid->visualRect(grid->gridModel()->index(row, 0));
        return image.pixelColor(cell.right() - 4, cell.center().y());
    };
    // Taken before anything is selected or newly staged, so that a row can be compared with
    // itself: alternating row colours make neighbouring rows differ anyway.
    const QImage before = grid->viewport()->grab().toImage();
    selectRows({0});
    source.states[2] = RowEditState::Updated;
    // The state was changed directly in the source; this notice is what gets row 2 painted again.
    source.changeRow(2);
    saveScreenshot(*grid, QStringLiteral("grid"));

    const QImage after = grid->viewport()->grab().toImage();
    // The style may shade its selection a little.
    const auto near = [](const QColor &a, const QColor &b) {
        // The three channel differences are added up: off by 4 in each channel is still near, off
        // by 5 in each is not.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 12;
    };
    const QColor selected = background(after, 0);
    // Which of the two colours is drawn depends on whether the window counts as active.
    EXPECT_TRUE(near(selected, grid->palette().color(QPalette::Active, QPalette::Highlight))
                || near(selected, grid->palette().color(QPalette::Inactive, QPalette::Highlight)))
        << selected.name().toStdString();
    // Orange over the row's base: redder than the base alone.
    const QColor plain = background(before, 2);
    const QColor tinted = background(after, 2);
    // Over a white base, orange with an alpha of 0.16 keeps red at 255 and lowers blue to about
    // 214: a difference of 41 against 0 before, well past the 20 asked for.
    EXPECT_GT(tinted.red() - tinted.blue(), plain.red() - plain.blue() + 20)
        << plain.name().toStdString() << " " << tinted.name().toStdString();
    EXPECT_EQ(background(after, 1), background(before, 1)) << "row 1 keeps its own tint";
}

// A screen reader reads the grid as it shows: the row of column headers, then the cells row by
// row, as many as the model has, however the page changes. Asking past the end finds nothing and
// says nothing in the log; the index the grid's focus and selection events give a cell is that
// cell's.
TEST_F(DataGridViewTest, AccessibleTableHoldsTheModelsRowsAndColumns)
{
    // Static because a message handler is a plain function pointer: the lambda may not capture,
    // but it can use static locals.
    static QStringList warnings;
    static QtMessageHandler previousHandler = nullptr;
    warnings.clear();
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (type != QtDebugMsg && text.contains(QStringLiteral("QAccessible")))
            warnings.append(text);
        previousHandler(type, context, text);
    });
    // The handler is global to the program, so it is put back however the test ends.
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });

    const GridModel &model = *grid->gridModel();
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(table, nullptr);
    QAccessibleTableInterface *cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    // Compares the accessible table with the model, child by child. A failed assertion leaves just
    // this lambda; SCOPED_TRACE names the page in the message.
    const auto expectReadAsShown = [&](const char *page) {
        SCOPED_TRACE(page);
        const int rows = model.rowCount();
        const int columns = model.columnCount();
        EXPECT_EQ(cells->rowCount(), rows);
        EXPECT_EQ(cells->columnCount(), columns);
        // One row of headers on top of the data: 5 rows and 5 columns give (5 + 1) × 5 = 30
        // children.
        ASSERT_EQ(table->childCount(), (rows + 1) * columns);
        for (int i = 0; i < table->childCount(); ++i) {
            // Children run row by row, with the headers as row -1: with 5 columns, child 3 is a
            // header and child 7 the cell in row 0, column 2.
            const int row = i / columns - 1;
            const int column = i % columns;
            QAccessibleInterface *child = table->child(i);
            ASSERT_NE(child, nullptr) << i;
            ASSERT_NE(child->tableCellInterface(), nullptr) << i;
            EXPECT_EQ(child->tableCellInterface()->rowIndex(), row) << i;
            EXPECT_EQ(child->tableCellInterface()->columnIndex(), column) << i;
            EXPECT_EQ(table->indexOfChild(child), i);
            if (row < 0) {
                EXPECT_EQ(child->role(), QAccessible::ColumnHeader) << i;
                EXPECT_EQ(child->text(QAccessible::Name), model.columns()[column].name) << i;
            } else {
                const QModelIndex index = model.index(row, column);
                EXPECT_EQ(child->role(), QAccessible::Cell) << i;
                EXPECT_EQ(child->text(QAccessible::Name), index.data().toString()) << i;
                EXPECT_EQ(cells->cellAt(row, column), child) << i;
                // The number the grid gives for this index has to lead back to the same child.
                EXPECT_EQ(GridAccessibleTable::childIndex(grid.get(), index), i);
            }
        }
        // The last child is number childCount() - 1, so this asks one past the end, as the next
        // two do for rows and columns.
        EXPECT_EQ(table->child(table->childCount()), nullptr);
        EXPECT_EQ(cells->cellAt(rows, 0), nullptr);
        EXPECT_EQ(cells->cellAt(0, columns), nullptr);
    };

    expectReadAsShown("the first page");
    source.appendRow({cellOf(DBValue::integer(6)), textCell("Fay")}, RowEditState::Inserted);
    expectReadAsShown("a row appended");
    source.removeLastRow();
    source.removeLastRow();
    expectReadAsShown("two rows removed");
    source.fixtureColumns.removeLast();
    // The remaining 4 rows become 3 and each moves up by one; with 4 columns left, the table then
    // has (3 + 1) × 4 = 16 children.
    source.rows.removeFirst();
    source.replacePage();
    expectReadAsShown("a page with a column fewer and its rows moved up");

    // Row 2 is now the last of the three rows. The click makes its cell the current one, which is
    // what the table reports as its focused child.
    click(2, 1);
    ASSERT_NE(table->focusChild(), nullptr);
    EXPECT_EQ(table->focusChild(), cells->cellAt(2, 1));
    EXPECT_TRUE(table->focusChild()->state().focused);
    EXPECT_TRUE(cells->isRowSelected(2));
    // Covers the whole test, the questions past the end included.
    EXPECT_EQ(warnings, QStringList());
}
