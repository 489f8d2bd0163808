/*
 * Builds the icon row of a table tab that shows data and keeps it in step with the table's store.
 * Each change signal of the store runs a refresh that reads the needed state afresh, and the
 * constructor runs it once so the row is right before the first signal. Reloading and hiding
 * columns call the store directly, while export, filter and row details leave as signals for the
 * owner to act on.
 */
#include "app/tabletab/TableDataToolbar.h"

#include "app/base/SymbolName.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SymbolButton.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/TableTabStore.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace pelidor {

TableDataToolbar::TableDataToolbar(TableTabStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_addRow(kit::symbolButton("plus", AppCommands::Command::AddRow, this))
    , m_staged(StagedGroup::make(QStringLiteral("Discard staged edits"),
                                 QStringLiteral("Persist staged changes in one transaction"), this))
    , m_export(kit::symbolButton("square.and.arrow.up", QStringLiteral("Export table…"), this))
    , m_filter(kit::symbolButton("line.3.horizontal.decrease.circle", QStringLiteral("Filter rows"), this))
    , m_columns(kit::symbolButton("rectangle.split.3x1", QStringLiteral("Show or hide columns"), this))
    , m_columnsMenu(new QMenu(m_columns))
    , m_reload(kit::symbolButton("arrow.clockwise", QStringLiteral("Reload table"), this))
    , m_rowDetail(kit::symbolButton("sidebar.right", QStringLiteral("Row details (Space)"), this))
{
    m_columns->setMenu(m_columnsMenu);
    m_columns->setPopupMode(QToolButton::InstantPopup);

    kit::Row{m_addRow, m_staged.row(), m_export, m_filter, m_columns, m_reload, m_rowDetail}
        .spacing(kit::Space::pt4)
        .attachTo(this);

    connect(m_export, &QToolButton::clicked, this, &TableDataToolbar::exportRequested);
    connect(m_filter, &QToolButton::clicked, this, &TableDataToolbar::filterBarToggled);
    // The entries are made just before the menu opens, so the check marks match the hidden columns
    // of that moment and refresh() need not keep them current.
    connect(m_columnsMenu, &QMenu::aboutToShow, this, &TableDataToolbar::rebuildColumnsMenu);
    // The staged-changes question a reload may ask shows over this toolbar's window.
    connect(m_reload, &QToolButton::clicked, this, [this] {
        if (m_store)
            m_store->refresh(this);
    });
    connect(m_rowDetail, &QToolButton::clicked, this, &TableDataToolbar::rowDetailToggled);
    connect(store, &ObservableStore::changed, this, &TableDataToolbar::refresh);
    refresh();
}

void TableDataToolbar::refresh()
{
    // The QPointer turns null once the store is destroyed; the buttons then keep their last state.
    if (!m_store)
        return;
    const TableTabStore &store = *m_store;
    m_addRow->setVisible(store.isEditable());
    m_staged.update(store.hasPendingEdits(), store.edits().changeCount(), store.isPersisting());
    kit::setButtonSymbol(m_filter, store.hasFilters() ? SymbolName("line.3.horizontal.decrease.circle.fill")
                                                      : SymbolName("line.3.horizontal.decrease.circle"));
    m_reload->setEnabled(store.phase().kind != LoadPhase::Kind::Loading);
}

void TableDataToolbar::rebuildColumnsMenu()
{
    // Clearing also deletes the old entries the menu owns, and their connections go with them.
    m_columnsMenu->clear();
    if (!m_store || !m_store->info())
        return;
    for (const ColumnInfo &column : m_store->info()->columns) {
        // The raw name is what the store is called with; the display form is only the entry's
        // text.
        const QString name = column.name;
        const bool visible = !m_store->hiddenColumns().contains(name);
        QAction *entry = m_columnsMenu->addAction(nameForDisplay(name));
        entry->setCheckable(true);
        entry->setChecked(visible);
        connect(entry, &QAction::triggered, this, [this, name, visible] {
            // The captured value is the visibility from when the menu was built, so passing it as
            // the hidden flag flips the column: a visible one passes true and is hidden, a hidden
            // one passes false and is shown.
            if (m_store)
                m_store->setColumnHidden(name, visible, this);
        });
    }
}

} // namespace pelidor
