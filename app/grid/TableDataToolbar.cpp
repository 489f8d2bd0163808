/*
 * Lays out the buttons of a table's data view and keeps them in step with its store. Clicks take
 * two paths: adding a row, discarding and reloading call the store directly, while preview,
 * persist, export, filter and row details are emitted as signals for the owner to handle. Every
 * `changed` signal of the store leads to `refresh`, which derives the buttons' state from the
 * store again, so the toolbar keeps no copy of it. The columns menu is the exception and is filled
 * only when it opens.
 */
#include "app/grid/TableDataToolbar.h"

#include "app/app/AppFonts.h"
#include "app/app/SystemSymbol.h"
#include "app/grid/StagedGroup.h"
#include "app/grid/SymbolButton.h"
#include "core/workspace/TableTabStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>

namespace pelidor {

// The columns menu takes its button as parent, so `m_columns` must be declared before
// `m_columnsMenu` in the class: members are initialized in declaration order, whatever the order
// written here.
TableDataToolbar::TableDataToolbar(TableTabStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_addRow(symbolButton(QStringLiteral("plus"), QStringLiteral("Add row (staged insert)"), this))
    , m_staged(stagedCountLabel(this))
    , m_preview(
          symbolButton(QStringLiteral("doc.text.magnifyingglass"),
                       helpWithShortcut(QStringLiteral("Preview SQL"), QKeySequence(QStringLiteral("Ctrl+Shift+P"))),
                       this))
    , m_discard(symbolButton(QStringLiteral("arrow.uturn.backward"),
                             helpWithShortcut(QStringLiteral("Discard staged edits"),
                                              QKeySequence(QStringLiteral("Ctrl+Shift+Backspace"))),
                             this))
    , m_persist(symbolButton(QStringLiteral("checkmark"),
                             helpWithShortcut(QStringLiteral("Persist staged changes in one transaction"),
                                              QKeySequence(QKeySequence::Save)),
                             this))
    , m_persistProgress(smallSpinner(this))
    , m_export(symbolButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export table…"), this))
    , m_filter(symbolButton(QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("Filter rows"), this))
    , m_columns(symbolButton(QStringLiteral("rectangle.split.3x1"), QStringLiteral("Show or hide columns"), this))
    , m_columnsMenu(new QMenu(m_columns))
    , m_reload(symbolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Reload table"), this))
    , m_rowDetail(symbolButton(QStringLiteral("sidebar.right"), QStringLiteral("Row details (Space)"), this))
{
    m_persist->setAutoRaise(false); // the prominent one of the row
    m_columns->setMenu(m_columnsMenu);
    // The button has no click action of its own; pressing it opens the menu at once.
    m_columns->setPopupMode(QToolButton::InstantPopup);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The order of this list is the order on screen. Hidden widgets take no room in the layout, so
    // the row closes up when the staged group is hidden.
    for (QWidget *item :
         std::initializer_list<QWidget *>{m_addRow, m_staged, m_preview, m_discard, m_persist, m_persistProgress,
                                          m_export, m_filter, m_columns, m_reload, m_rowDetail})
        row->addWidget(item);

    // The lambda drops the checked flag that `clicked` carries, so `addInsertRow` is called
    // without arguments.
    connect(m_addRow, &QToolButton::clicked, store, [store] { store->addInsertRow(); });
    connect(m_preview, &QToolButton::clicked, this, &TableDataToolbar::previewRequested);
    connect(m_discard, &QToolButton::clicked, store, &TableTabStore::discardEdits);
    connect(m_persist, &QToolButton::clicked, this, &TableDataToolbar::persistRequested);
    connect(m_export, &QToolButton::clicked, this, &TableDataToolbar::exportRequested);
    connect(m_filter, &QToolButton::clicked, this, &TableDataToolbar::filterBarToggled);
    // Filling the menu just before it shows picks up columns and hidden state as they are now,
    // with no work on each store change.
    connect(m_columnsMenu, &QMenu::aboutToShow, this, &TableDataToolbar::rebuildColumnsMenu);
    connect(m_reload, &QToolButton::clicked, store, &TableTabStore::refresh);
    connect(m_rowDetail, &QToolButton::clicked, this, &TableDataToolbar::rowDetailToggled);
    connect(store, &ObservableStore::changed, this, &TableDataToolbar::refresh);
    // `changed` reports later changes only, so the first state has to be set here.
    refresh();
}

void TableDataToolbar::refresh()
{
    if (!m_store)
        return;
    const TableTabStore &store = *m_store;
    m_addRow->setVisible(store.isEditable());
    const bool staged = store.hasPendingEdits();
    // With nothing staged, the count and its three actions disappear together.
    for (QWidget *item : std::initializer_list<QWidget *>{m_staged, m_preview, m_discard, m_persist})
        item->setVisible(staged);
    m_staged->setText(QStringLiteral("%1 staged").arg(store.edits().changeCount()));
    // Disabled during a persist, so a second click cannot request another one while the first
    // runs.
    m_persist->setEnabled(!store.isPersisting());
    // Needs both conditions, so the spinner never stands alone without the group it belongs to.
    m_persistProgress->setVisible(staged && store.isPersisting());
    setButtonSymbol(m_filter, store.hasFilters() ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                                 : QStringLiteral("line.3.horizontal.decrease.circle"));
    m_reload->setEnabled(store.phase().kind != LoadPhase::Kind::Loading);
}

void TableDataToolbar::rebuildColumnsMenu()
{
    // Clearing deletes the actions the menu owns, and their connections go with them. When the
    // store has no table info yet, the menu stays empty.
    m_columnsMenu->clear();
    if (!m_store || !m_store->info())
        return;
    for (const ColumnInfo &column : m_store->info()->columns) {
        const QString name = column.name;
        const bool visible = !m_store->hiddenColumns().contains(name);
        QAction *entry = m_columnsMenu->addAction(name);
        entry->setCheckable(true);
        entry->setChecked(visible);
        // `visible` is the state when the menu was built, and passing it as the new hidden flag
        // flips the column: a shown column has true and becomes hidden, a hidden one has false and
        // is shown. The value cannot go stale between uses, because the next opening builds new
        // entries.
        connect(entry, &QAction::triggered, this, [store = m_store, name, visible] {
            if (store)
                store->setColumnHidden(name, visible);
        });
    }
}

} // namespace pelidor
