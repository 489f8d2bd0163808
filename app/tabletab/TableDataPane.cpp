#include "app/tabletab/TableDataPane.h"

#include "app/base/AppFonts.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/base/FocusedValues.h"
#include "app/base/SystemSymbol.h"
#include "app/grid/DataGridView.h"
#include "app/tabletab/CellInspectorView.h"
#include "app/tabletab/FilterBarView.h"
#include "app/tabletab/RowDetailView.h"
#include "app/tabletab/StagedGroup.h"
#include "app/tabletab/TableFooterView.h"
#include "app/tabletab/TableTabGridSource.h"
#include "app/tabletab/TableTabQuestions.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/TableTabStore.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pelidor {

namespace {

QFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QList<int> ascending(const QSet<int> &rows)
{
    QList<int> list(rows.begin(), rows.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TableDataPane::TableDataPane(ConnectionWorkspace *workspace, TableTabStore *store, AppSeams seams,
                             TableTabQuestions *questions, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_seams(std::move(seams))
    , m_questions(questions)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    makeBanner();
    makeContent();
    m_layout->addWidget(divider(Qt::Horizontal, this));
    m_footer = new TableFooterView(store, this);
    m_layout->addWidget(m_footer);
    wireGrid();
    connect(store, &ObservableStore::changed, this, &TableDataPane::refresh);
}

TableDataPane::~TableDataPane() = default;

void TableDataPane::makeBanner()
{
    m_banner = new QWidget(this);
    m_banner->setFixedHeight(24);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(10, 0, 10, 0);
    bannerRow->setSpacing(6);
    auto *lock = new QLabel(m_banner);
    lock->setPixmap(systemSymbol("lock").pixmap(12, 12));
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setFont(AppFonts::defaultFonts().secondary);
    QPalette palette = m_bannerText->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    m_bannerText->setPalette(palette);
    bannerRow->addWidget(lock);
    bannerRow->addWidget(m_bannerText);
    bannerRow->addStretch();
    m_bannerDivider = divider(Qt::Horizontal, this);
    m_layout->addWidget(m_banner);
    m_layout->addWidget(m_bannerDivider);
}

void TableDataPane::makeContent()
{
    m_content = new QStackedWidget(this);
    m_loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(m_loading);
    auto *loadingText = new QLabel(QStringLiteral("Loading ") + nameForDisplay(m_store->table().displayName())
                                   + QStringLiteral("…"));
    loadingText->setTextFormat(Qt::PlainText);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingLayout->addStretch();
    loadingLayout->addWidget(smallSpinner(m_loading), 0, Qt::AlignCenter);
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch();

    m_gridArea = new QWidget;
    m_gridRow = new QHBoxLayout(m_gridArea);
    m_gridRow->setContentsMargins(0, 0, 0, 0);
    m_gridRow->setSpacing(0);
    m_gridSource = new TableTabGridSource(m_store, this);
    m_grid = new DataGridView(m_gridSource, m_seams, m_gridArea);
    m_gridRow->addWidget(m_grid, 1);

    m_content->addWidget(m_loading);
    m_content->addWidget(m_gridArea);
    m_layout->addWidget(m_content, 1);
}

QWidget *TableDataPane::makeFailedView(const QString &message)
{
    auto *failed = new QWidget;
    auto *layout = new QVBoxLayout(failed);
    layout->addStretch();
    layout->addWidget(
        new ContentUnavailableView("exclamationmark.triangle", QStringLiteral("Cannot Load Table"), message, failed));
    auto *retry = new QPushButton(QStringLiteral("Retry"), failed);
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->refresh();
    });
    layout->addWidget(retry, 0, Qt::AlignCenter);
    layout->addStretch();
    return failed;
}

void TableDataPane::wireGrid()
{
    const QPointer<TableDataPane> self(this);
    const QPointer<TableTabStore> store(m_store);
    GridActions actions;
    actions.cycleSort = [store](const QString &column) {
        if (store)
            store->cycleSort(column);
    };
    actions.selectionChanged = [store](const QSet<int> &rows) {
        if (store)
            store->setSelectedRows(rows);
    };
    actions.quickFilter = [self, store](int row, const QString &column) {
        if (store)
            store->quickFilter(row, column);
        if (self)
            self->setShowsFilterBar(true);
    };
    actions.fkJump = [self, store](int row, const QString &column) {
        if (!self || !store || !self->m_workspace)
            return;
        if (const std::optional<TableTabStore::ForeignKeyTarget> target = store->fkJumpTarget(row, column))
            self->m_workspace->openTable(target->table, store->database(), target->predicates);
    };
    actions.copyRows = [self, store](const QList<int> &rows, CopyFormat format) {
        if (self && store)
            self->m_seams.clipboard->setText(store->copyText(rows, format));
    };
    actions.copyCell = [self, store](int row, const QString &column) {
        if (!self || !store)
            return;
        if (const std::optional<GridCell> cell = store->displayCell(row, column))
            self->m_seams.clipboard->setText(cell->value.displayString());
    };
    actions.toggleRowDetail = [self] {
        if (self)
            self->setShowsRowDetail(!self->m_rowDetail);
    };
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
    actions.persistShortcut = [self, store] {
        if (!self || !store || !store->hasPendingEdits() || !self->m_questions)
            return false;
        self->m_questions->persist();
        return true;
    };
    m_grid->setActions(std::move(actions));
    m_grid->setInspector([self, store](int row, const QString &column) -> QWidget * {
        if (!self || !store)
            return nullptr;
        return CellInspectorView::forDisplayRow(store, row, column, self->m_seams);
    });
}

void TableDataPane::setActive(bool active)
{
    if (!active || !m_store) {
        m_active = false;
        return;
    }
    if (std::exchange(m_active, true))
        return;
    const QPointer<TableTabQuestions> questions(m_questions);
    m_store->setConfirmDiscard([questions](int changeCount, std::function<void()> proceed) {
        // A view that is gone asks nothing, so the deferred operation is dropped.
        if (questions)
            questions->confirmDiscard(changeCount, std::move(proceed));
    });
    m_store->activate();
    refresh();
}

QWidget *TableDataPane::currentContent() const
{
    return m_content->currentWidget();
}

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
    const bool showsBanner = store.info() && reason;
    m_banner->setVisible(showsBanner);
    m_bannerDivider->setVisible(showsBanner);
    m_bannerText->setText(QStringLiteral("Read-only: ") + reason.value_or(QString()));

    if (store.phase().kind == LoadPhase::Kind::Failed) {
        if (!m_failed || m_failedMessage != store.phase().message) {
            if (m_failed) {
                m_content->removeWidget(m_failed);
                m_failed->deleteLater();
            }
            m_failedMessage = store.phase().message;
            m_failed = makeFailedView(m_failedMessage);
            m_content->addWidget(m_failed);
        }
        m_content->setCurrentWidget(m_failed);
    } else {
        m_content->setCurrentWidget(store.info() ? m_gridArea : m_loading);
    }
    Q_EMIT contentShown();

    if (m_active && store.persistError() && m_questions)
        m_questions->showPersistError();
    publishEditActions();
}

void TableDataPane::setShowsFilterBar(bool shows)
{
    if (shows == bool(m_filterBar))
        return;
    if (shows) {
        const int at = m_layout->indexOf(m_content);
        m_filterBar = new FilterBarView(m_store, this);
        m_filterDivider = divider(Qt::Horizontal, this);
        m_layout->insertWidget(at, m_filterBar);
        m_layout->insertWidget(at + 1, m_filterDivider);
        m_filterBar->show();
        m_filterDivider->show();
    } else {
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
        m_rowDetailDivider = divider(Qt::Vertical, m_gridArea);
        m_rowDetail = new RowDetailView(m_store, m_seams, m_gridArea);
        m_gridRow->addWidget(m_rowDetailDivider);
        m_gridRow->addWidget(m_rowDetail);
        m_rowDetailDivider->show();
        m_rowDetail->show();
    } else {
        delete m_rowDetail;
        delete m_rowDetailDivider;
        m_rowDetail = nullptr;
        m_rowDetailDivider = nullptr;
    }
}

TableEditActions TableDataPane::tableEditActions() const
{
    TableEditActions actions;
    if (!m_store)
        return actions;
    actions.canEdit = m_store->isEditable();
    actions.hasPendingEdits = m_store->hasPendingEdits();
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
            self->m_store->toggleDelete(ascending(self->m_store->selectedRows()));
    };
    actions.pasteRows = [self] {
        if (self && self->m_store)
            self->pasteRows();
    };
    return actions;
}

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

void TableDataPane::duplicateSelectedRows()
{
    if (m_store->duplicateRows(ascending(m_store->selectedRows())))
        m_seams.beeper->beep();
}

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
