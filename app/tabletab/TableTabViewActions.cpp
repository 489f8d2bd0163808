// The table tab's grid wiring, the commands it publishes for the menus, its sheets and export.

#include "app/base/FocusedValues.h"
#include "app/base/SheetPresenter.h"
#include "app/grid/DataGridView.h"
#include "app/grid/SQLPreviewSheet.h"
#include "app/tabletab/CellInspectorView.h"
#include "app/tabletab/TableTabView.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <algorithm>

namespace pelidor {

namespace {

// A QSet iterates in no defined order, so the rows are sorted before the store gets them: {7, 2,
// 5} becomes 2, 5, 7.
QList<int> ascending(const QSet<int> &rows)
{
    QList<int> list(rows.begin(), rows.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// Gives the grid its callbacks. Each one holds guarded pointers and checks them when it runs, so a
// callback that outlives the tab does nothing or returns a fallback. Those that need only the
// store capture only the store, and so don't depend on this view.
void TableTabView::wireGrid()
{
    const QPointer<TableTabView> self(this);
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
        // Sets the bar to shown rather than toggling it, so a bar that is already open stays open.
        if (self)
            self->setShowsFilterBar(true);
    };
    actions.fkJump = [self, store](int row, const QString &column) {
        if (!self || !store || !self->m_workspace)
            return;
        // A cell without a foreign key target opens nothing. Otherwise the target table opens in
        // this table's own database, narrowed by the target's predicates.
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
        // When the store has no cell at this position, the clipboard keeps its present content.
        if (const std::optional<GridCell> cell = store->displayCell(row, column))
            self->m_seams.clipboard->setText(cell->value.displayString());
    };
    actions.toggleRowDetail = [self] {
        if (self)
            self->setShowsRowDetail(!self->m_rowDetail);
    };
    // The returned text says why the edit was refused, as the closed-table case shows. The single
    // row goes to the store as a one-element list.
    actions.commitCellEdit = [store](int row, const QString &column, const QString &text) -> std::optional<QString> {
        if (!store)
            return QStringLiteral("table is closed");
        return store->stageEdit({row}, column, text);
    };
    actions.setCellsNull = [self, store](const QList<int> &rows, const QString &column) {
        // A true result from stageNull sounds the beep; duplicateRows is treated the same way
        // below.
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
    // The result tells the grid whether the shortcut led to a persist request: false when nothing
    // is staged or the tab is gone, true once persistTapped has been called, whatever comes of it.
    actions.persistShortcut = [self, store] {
        if (!self || !store || !store->hasPendingEdits())
            return false;
        self->persistTapped();
        return true;
    };
    m_grid->setActions(std::move(actions));
    m_grid->setInspector([self, store](int row, const QString &column) -> QWidget * {
        if (!self || !store)
            return nullptr;
        return CellInspectorView::forDisplayRow(store, row, column, self->m_seams);
    });
}

// The flags and the count are a snapshot taken now, while the commands read the store when they
// run. A change in the store therefore reaches the flags only through a newly built record.
// Without a store the record is returned with its defaults.
TableEditActions TableTabView::tableEditActions() const
{
    TableEditActions actions;
    if (!m_store)
        return actions;
    actions.canEdit = m_store->isEditable();
    actions.hasPendingEdits = m_store->hasPendingEdits();
    actions.isPersisting = m_store->isPersisting();
    actions.stagedChangeCount = m_store->edits().changeCount();
    actions.hasSelection = !m_store->selectedRows().isEmpty();
    // Each command finds the view again when it runs; once the tab is gone it does nothing.
    const QPointer<TableTabView> self(const_cast<TableTabView *>(this));
    // Turns a member function into a command that first checks the view and its store. Methods run
    // this way, such as duplicateSelectedRows and pasteRows, rely on that check and use m_store
    // directly.
    const auto onView = [self](void (TableTabView::*command)()) {
        return [self, command] {
            if (self && self->m_store)
                (self.data()->*command)();
        };
    };
    actions.persist = onView(&TableTabView::persistTapped);
    actions.previewSQL = onView(&TableTabView::showPreview);
    actions.discardAll = [self] {
        if (self && self->m_store)
            self->m_store->discardEdits();
    };
    actions.addRow = [self] {
        if (self && self->m_store)
            self->m_store->addInsertRow();
    };
    actions.duplicateRows = onView(&TableTabView::duplicateSelectedRows);
    actions.deleteRows = [self] {
        // The selection is read when the command runs, so it may differ from the one behind
        // hasSelection.
        if (self && self->m_store)
            self->m_store->toggleDelete(ascending(self->m_store->selectedRows()));
    };
    actions.pasteRows = onView(&TableTabView::pasteRows);
    return actions;
}

// Publishing and withdrawing both use m_dataBody as the key, and they have to stay the same for a
// mode switch to remove the record that data mode published.
void TableTabView::publishEditActions()
{
    FocusedValues *focused = FocusedValues::of(this);
    if (!focused)
        return;
    // Structure mode leaves the commands to the structure editor's own record.
    if (showsStructureMode())
        focused->withdraw<TableEditActions>(m_dataBody);
    else
        focused->publish(m_dataBody, tableEditActions());
}

void TableTabView::duplicateSelectedRows()
{
    if (m_store->duplicateRows(ascending(m_store->selectedRows())))
        m_seams.beeper->beep();
}

void TableTabView::pasteRows()
{
    const QString text = m_seams.clipboard->text();
    // An empty clipboard gets only a beep and never reaches the store, so it sets no error.
    if (text.isEmpty()) {
        m_seams.beeper->beep();
        return;
    }
    // A refused paste is told in the "Staged Edits" alert, like a failed persist.
    if (const std::optional<QString> error = m_store->pasteRows(text))
        m_store->setPersistError(error);
}

void TableTabView::showPreview()
{
    // An open sheet blocks a second one. The pointer is reset by the callback given to the
    // presenter, after which the next request can open a sheet with fresh SQL.
    if (!m_store || m_previewSheet)
        return;
    const std::optional<QString> sql = m_store->previewSQL();
    if (!sql)
        return;
    const QPointer<TableTabView> self(this);
    auto *sheet = new SQLPreviewSheet(*sql, m_seams, {});
    m_previewSheet = SheetPresenter::present(sheet, window(), [self] {
        if (self)
            self->m_previewSheet = nullptr;
    });
}

// The structure store must be non-null. This sheet is tracked apart from the data preview, so one
// being open doesn't block the other.
void TableTabView::showStructurePreview(StructureEditorStore *structure)
{
    if (m_structurePreviewSheet)
        return;
    const std::optional<QString> sql = structure->previewSQL();
    if (!sql)
        return;
    const QPointer<TableTabView> self(this);
    auto *sheet = new SQLPreviewSheet(*sql, m_seams, {});
    m_structurePreviewSheet = SheetPresenter::present(sheet, window(), [self] {
        if (self)
            self->m_structurePreviewSheet = nullptr;
    });
}

// Describes the export by the tab's table, filters and sort at this moment, not by the rows the
// grid has loaded. Store and workspace are used unchecked, so the caller has to test both first,
// as startExport does.
std::unique_ptr<ExportStore> TableTabView::makeExportStore() const
{
    const TableTabStore &store = *m_store;
    TableExportRequest request{store.table(), store.predicates(), store.rawWhere(), store.sort()};
    return std::make_unique<ExportStore>(ExportStore::Target::table(std::move(request), store.hasFilters()),
                                         store.sharedDialect(), m_workspace->connectionSupplier(store.database()));
}

void TableTabView::startExport()
{
    // presentExport is a replaceable hook that may be unset; it is tested before the export store
    // is built, and then nothing happens.
    if (m_store && m_workspace && m_seams.sheets.presentExport)
        m_seams.sheets.presentExport(makeExportStore(), m_seams, this);
}

} // namespace pelidor
