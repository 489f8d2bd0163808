/*
 * Builds the icon row for structure mode and refreshes it on each change signal of the structure
 * editor's store. Reload is only passed on as a signal, so the owner decides what happens to
 * staged changes first.
 */
#include "app/tabletab/TableStructureToolbar.h"

#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SymbolButton.h"
#include "core/workspace/StructureEditorStore.h"

#include <QLabel>
#include <QToolButton>

namespace pelidor {

TableStructureToolbar::TableStructureToolbar(StructureEditorStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_staged(StagedGroup::make(QStringLiteral("Discard staged structure changes"),
                                 QStringLiteral("Run all staged DDL in one transaction"), this))
    , m_reload(kit::symbolButton("arrow.clockwise", QStringLiteral("Reload structure from the server"), this))
{
    kit::Row{m_staged.row(), m_reload}.spacing(kit::Space::pt4).attachTo(this);

    connect(m_reload, &QToolButton::clicked, this, &TableStructureToolbar::reloadRequested);
    connect(store, &ObservableStore::changed, this, &TableStructureToolbar::refresh);
    // No change signal may come before the row is first shown, so the starting state is read here.
    refresh();
}

void TableStructureToolbar::refresh()
{
    if (!m_store)
        return;
    m_staged.update(m_store->hasPendingChanges(), m_store->draft().changeCount(), m_store->isPersisting());
    // Reload is off during a load and returns with the change signal that follows it.
    m_reload->setEnabled(m_store->phase().kind != LoadPhase::Kind::Loading);
}

} // namespace pelidor
