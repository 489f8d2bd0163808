/*
 * Lays out the data side of a table tab and connects its grid to the store. Each change of the
 * store runs refresh, which chooses between the loading, failure and grid views and publishes the
 * edit commands again. What the user does in the grid goes the other way, through callbacks that
 * call the store and beep or open panels as needed. The filter bar and the row-detail panel exist
 * only while they show, so their pointers double as the state. The pane publishes commands and
 * reports persist errors only while setActive has made it active.
 */
#include "app/tabletab/TableDataPane.h"

#include "app/base/AppFonts.h"
#include "app/base/FocusedValues.h"
#include "app/grid/DataGridView.h"
#include "app/grid/GridCopyLine.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "app/tabletab/CellInspectorView.h"
#include "app/tabletab/FilterBarView.h"
#include "app/tabletab/RowDetailView.h"
#include "app/tabletab/TableFooterView.h"
#include "app/tabletab/TableTabGridSource.h"
#include "app/tabletab/TableTabQuestions.h"
#include "core/util/LongText.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/TableTabStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pelidor {

// The order counts: the layout needs the banner and the content, and wireGrid needs the grid that
// makeContent creates. Nothing is refreshed here; the loading view stays up until the pane is
// activated or the store changes.
TableDataPane::TableDataPane(ConnectionWorkspace *workspace, TableTabStore *store, AppSeams seams,
                             TableTabQuestions *questions, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_seams(std::move(seams))
    , m_questions(questions)
{
    makeBanner();
    makeContent();
    m_footer = new TableFooterView(store, this);
    m_copyLine = new GridCopyLine(m_seams, this);
    // The filter bar and its divider go in above the content while they show.
    m_layout = kit::Column{m_banner, m_bannerDivider, kit::grow(m_content), m_copyLine, kit::divider(), m_footer}
                   .spacing(0)
                   .attachTo(this);
    wireGrid();
    connect(store, &ObservableStore::changed, this, &TableDataPane::refresh);
}

TableDataPane::~TableDataPane()
{
    // The fields and cell editors are deleted only in QWidget's destructor, and Qt cuts this
    // object's connections later still. Without this line, a change they note on the way out would
    // run publishEditActions on a pane whose members are already gone.
    disconnect(m_typing);
}

void TableDataPane::makeBanner()
{
    m_bannerText = kit::secondaryLabel(QString(), AppFonts::defaultFonts().secondary);
    m_banner = kit::Row{kit::symbolLabel("lock", 12), m_bannerText, kit::st}
                   .margins(10, 0)
                   .spacing(kit::Space::pt6)
                   .emerge(this);
    m_banner->setFixedHeight(24);
    m_bannerDivider = kit::divider(Qt::Horizontal, this);
}

// The loading view is added first, which makes it the stack's current page. The grid sits in a row
// of its own so that the row-detail panel can be put beside it.
void TableDataPane::makeContent()
{
    m_content = new QStackedWidget(this);
    m_loading = kit::busyView(QStringLiteral("Loading ") + nameForDisplay(m_store->table().displayName())
                              + QStringLiteral("…"));
    m_gridSource = new TableTabGridSource(m_store, this);
    m_grid = new DataGridView(m_gridSource, m_seams);
    // The row-detail panel and its divider go in beside the grid while they show.
    m_gridArea = new QWidget;
    m_gridRow = kit::Row{kit::grow(m_grid)}.spacing(0).attachTo(m_gridArea);
    m_content->addWidget(m_loading);
    m_content->addWidget(m_gridArea);
}

// The message is fixed when the view is made, so refresh makes another view when the message
// changes.
QWidget *TableDataPane::makeFailedView(const QString &message)
{
    auto *retry = new QPushButton(QStringLiteral("Retry"));
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->refresh(this);
    });
    return kit::Column{kit::st,
                       new ContentUnavailableView("exclamationmark.triangle", QStringLiteral("Cannot Load Table"),
                                                  message),
                       kit::align(Qt::AlignCenter, retry), kit::st}
        .emerge();
}

// The callbacks hold the pane and the store through separate QPointers, since either may go before
// the other, and each tests what it uses. Those that only stage or select need no pane.
void TableDataPane::wireGrid()
{
    const QPointer<TableDataPane> self(this);
    const QPointer<TableTabStore> store(m_store);
    GridActions actions;
    // The questions these may ask show over this pane's window.
    actions.cycleSort = [self, store](const QString &column) {
        if (store)
            store->cycleSort(column, self);
    };
    actions.selectionChanged = [store](const QSet<int> &rows) {
        if (store)
            store->setSelectedRows(rows);
    };
    // The filter is applied first and the bar shown afterwards: a bar made now takes the applied
    // filter as its draft, and one already open follows the store's change.
    actions.quickFilter = [self, store](int row, const QString &column) {
        if (store)
            store->quickFilter(row, column, self);
        if (self)
            self->setShowsFilterBar(true);
    };
    // Does nothing when the cell leads to no target. The other table opens in this tab's database,
    // filtered by the target's predicates.
    actions.fkJump = [self, store](int row, const QString &column) {
        if (!self || !store || !self->m_workspace)
            return;
        if (const std::optional<TableTabStore::ForeignKeyTarget> target = store->fkJumpTarget(row, column))
            self->m_workspace->openTable(target->table, store->database(), target->predicates);
    };
    // Copies run through the copy line, which supplies the stop token that the store's work is
    // given.
    actions.copyRows = [self, store](const QList<int> &rows, CopyFormat format) {
        if (self && store)
            self->m_copyLine->run([store, rows, format](std::stop_token token) {
                return store->copyRows(rows, format, std::move(token));
            });
    };
    actions.copyCell = [self, store](int row, const QString &column) {
        if (self && store)
            self->m_copyLine->run(
                [store, row, column](std::stop_token token) { return store->copyCell(row, column, std::move(token)); });
    };
    // Hiding can be declined: the panel stays open when one of its fields refuses its text.
    actions.toggleRowDetail = [self] {
        if (self)
            self->setShowsRowDetail(!self->m_rowDetail);
    };
    // Stages the one row edited, whereas a row-detail field stages the whole selection. A store
    // that is gone counts as a refusal, so the grid is not told that the text was taken.
    actions.commitCellEdit = [store](int row, const QString &column, const QString &text) -> std::optional<QString> {
        if (!store)
            return QStringLiteral("table is closed");
        return store->stageEdit({row}, column, text);
    };
    actions.setCellsNull = [self, store](const QList<int> &rows, const QString &column) {
        if (self && store && store->stageNull(rows, column))
            self->m_seams.beeper->beep();
    };
    actions.toggleDeleteRows = [store](const QList<int> &rows) {
        if (store)
            store->toggleDelete(rows);
    };
    actions.duplicateRows = [self, store](const QList<int> &rows) {
        if (self && store && store->duplicateRows(rows))
            self->m_seams.beeper->beep();
    };
    // The result says whether a persist was asked for here; without staged edits it is false and
    // nothing is done.
    actions.persistShortcut = [self, store] {
        if (!self || !store || !store->hasPendingEdits() || !self->m_questions)
            return false;
        self->m_questions->persist();
        return true;
    };
    // The grid gets the same open inputs as the row-detail fields, so one query covers text typed
    // in either.
    actions.openInputs = m_store->openInputs();
    m_grid->setActions(std::move(actions));
    // Typing in a cell editor or a row-detail field may enable the Save command.
    m_typing = connect(m_store->openInputs(), &OpenInputs::changed, this, &TableDataPane::publishEditActions);
    m_grid->setInspector([self, store](int row, const QString &column) -> QWidget * {
        if (!self || !store)
            return nullptr;
        return CellInspectorView::forDisplayRow(store, row, column, self->m_seams);
    });
}

void TableDataPane::setActive(bool active)
{
    // Also taken when the store is gone: the pane then counts as inactive and its commands are
    // withdrawn.
    if (!active || !m_store) {
        m_active = false;
        publishEditActions();
        return;
    }
    // exchange returns the earlier state, so activating an active pane does nothing; the question
    // is set and the store activated once for each change from inactive to active.
    if (std::exchange(m_active, true))
        return;
    // Every window over the tab has a view of its own, and the last one shown sets this. The
    // question is asked by the view of the window the command was given in, over that window;
    // without one (the workspace reloads the tab) by this view. A view that is gone asks
    // nothing, so the deferred operation is dropped and the edits stay staged: nothing is lost.
    const QPointer<TableTabQuestions> questions(m_questions);
    m_store->setConfirmDiscard(
        [questions, owner = m_store.data()](int changeCount, QObject *origin, std::function<void()> proceed) {
            TableTabQuestions *asking = TableTabQuestions::of(origin, owner);
            if (!asking)
                asking = questions;
            if (asking)
                asking->confirmDiscard(changeCount, std::move(proceed));
        });
    // Comes after the question is set, so anything the activation might ask already has a view to
    // ask it. The refresh that follows shows the present state even if the store reports no
    // change.
    m_store->activate();
    refresh();
}

QWidget *TableDataPane::currentContent() const
{
    return m_content->currentWidget();
}

// Null while the loading or failure view is up, since the grid is hidden then.
QWidget *TableDataPane::focusControl() const
{
    return m_content->currentWidget() == m_gridArea ? m_grid : nullptr;
}

void TableDataPane::refresh()
{
    if (!m_store)
        return;
    const TableTabStore &store = *m_store;
    const std::optional<QString> reason = store.readOnlyReason();
    // The reason is shown only once the table's info is there; until then the banner stays hidden.
    const bool showsBanner = store.info() && reason;
    m_banner->setVisible(showsBanner);
    m_bannerDivider->setVisible(showsBanner);
    m_bannerText->setText(shownText(QStringLiteral("Read-only: ") + reason.value_or(QString())));

    // Failure comes before the info test, so a table that was loaded before and now fails shows
    // the failure, not its old grid.
    if (store.phase().kind == LoadPhase::Kind::Failed) {
        // The store can change many times in the same failed state; the view is kept while the
        // message is the same, so its Retry button is not replaced under the user.
        if (!m_failed || m_failedMessage != store.phase().message) {
            if (m_failed) {
                m_content->removeWidget(m_failed);
                // Deleted later because refresh can be reached from inside this view's own Retry
                // click.
                m_failed->deleteLater();
            }
            m_failedMessage = store.phase().message;
            m_failed = makeFailedView(m_failedMessage);
            m_content->addWidget(m_failed);
        }
        m_content->setCurrentWidget(m_failed);
    } else {
        // Once there is info the grid stays up during a reload; the loading view is for a table
        // not yet described.
        m_content->setCurrentWidget(store.info() ? m_gridArea : m_loading);
    }
    Q_EMIT contentShown();

    // Several panes can follow one store, so only the active one reports. The call is repeated on
    // each refresh while the error stands.
    if (m_active && store.persistError() && m_questions)
        m_questions->showPersistError();
    publishEditActions();
}

void TableDataPane::setShowsFilterBar(bool shows)
{
    if (shows == bool(m_filterBar))
        return;
    if (shows) {
        // The bar takes the content's place and the divider the next one: with the content at 2,
        // the bar goes to 2, the divider to 3 and the content moves to 5 - 1 = 4.
        const int at = m_layout->indexOf(m_content);
        m_filterBar = new FilterBarView(m_store, this);
        m_filterDivider = kit::divider(Qt::Horizontal, this);
        m_layout->insertWidget(at, m_filterBar);
        m_layout->insertWidget(at + 1, m_filterDivider);
        m_filterBar->show();
        m_filterDivider->show();
    } else {
        // An unapplied draft goes with the bar; the next one starts from the store's applied
        // filter.
        delete m_filterBar;
        delete m_filterDivider;
        m_filterBar = nullptr;
        m_filterDivider = nullptr;
    }
}

void TableDataPane::setShowsRowDetail(bool shows)
{
    if (shows == bool(m_rowDetail))
        return;
    if (shows) {
        m_rowDetailDivider = kit::divider(Qt::Vertical, m_gridArea);
        m_rowDetail = new RowDetailView(m_store, m_seams, m_gridArea);
        m_gridRow->addWidget(m_rowDetailDivider);
        m_gridRow->addWidget(m_rowDetail);
        m_rowDetailDivider->show();
        m_rowDetail->show();
    } else {
        // What its fields hold typed is staged first; a refused value keeps the panel open.
        if (m_rowDetail->takeDrafts())
            return;
        // The panel's destructor hands nothing over, so the drafts have to be taken before this
        // point or they would be lost.
        delete m_rowDetail;
        delete m_rowDetailDivider;
        m_rowDetail = nullptr;
        m_rowDetailDivider = nullptr;
    }
}

// The flags are a snapshot of the store at this moment, which is why publishEditActions has to run
// again after each change. The commands read the store and the selection when they run. Without a
// store the result is a default set.
TableEditActions TableDataPane::tableEditActions() const
{
    TableEditActions actions;
    if (!m_store)
        return actions;
    actions.canEdit = m_store->isEditable();
    actions.hasPendingEdits = m_store->hasPendingEdits();
    // Kept apart from hasPendingEdits: text still in an editor is not staged yet, but Save has to
    // be able to take it.
    actions.hasTypedValue = m_store->openInputs()->hasChanges();
    actions.isPersisting = m_store->isPersisting();
    actions.stagedChangeCount = m_store->edits().changeCount();
    actions.hasSelection = !m_store->selectedRows().isEmpty();
    // Each command finds the pane again when it runs; once the tab is gone it does nothing.
    const QPointer<TableDataPane> self(const_cast<TableDataPane *>(this));
    actions.persist = [self] {
        if (self && self->m_store && self->m_questions)
            self->m_questions->persist();
    };
    actions.previewSQL = [self] {
        if (self && self->m_store && self->m_questions)
            self->m_questions->showPreview();
    };
    actions.discardAll = [self] {
        if (self && self->m_store)
            self->m_store->discardEdits();
    };
    actions.addRow = [self] {
        if (self && self->m_store)
            self->m_store->addInsertRow();
    };
    actions.duplicateRows = [self] {
        if (self && self->m_store)
            self->duplicateSelectedRows();
    };
    actions.deleteRows = [self] {
        if (self && self->m_store)
            self->m_store->toggleDelete(self->m_store->selectedRowsInOrder());
    };
    actions.pasteRows = [self] {
        if (self && self->m_store)
            self->pasteRows();
    };
    return actions;
}

// Outside a window there is nowhere to publish, and showEvent makes up for it later. An inactive
// pane withdraws its commands, so that the window's menu does not act on a tab that is not in
// front.
void TableDataPane::publishEditActions()
{
    FocusedValues *focused = FocusedValues::of(this);
    if (!focused)
        return;
    if (m_active)
        focused->publish(this, tableEditActions());
    else
        focused->withdraw<TableEditActions>(this);
}

// Uses m_store untested, as pasteRows does; the commands that call them test it first.
void TableDataPane::duplicateSelectedRows()
{
    if (m_store->duplicateRows(m_store->selectedRowsInOrder()))
        m_seams.beeper->beep();
}

// An empty clipboard only beeps. A refused paste is put into the store as its persist error, where
// the active pane's refresh finds it.
void TableDataPane::pasteRows()
{
    const QString text = m_seams.clipboard->text();
    if (text.isEmpty()) {
        m_seams.beeper->beep();
        return;
    }
    // A refused paste is told in the "Staged Edits" alert, like a failed persist.
    if (const std::optional<QString> error = m_store->pasteRows(text))
        m_store->setPersistError(error);
}

void TableDataPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window's focused values exist only once the pane is in a window.
    publishEditActions();
}

} // namespace pelidor
