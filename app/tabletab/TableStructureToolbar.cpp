#include "app/tabletab/TableStructureToolbar.h"

#include "app/base/SymbolButton.h"
#include "app/tabletab/StagedGroup.h"
#include "core/workspace/StructureEditorStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace pelidor {

TableStructureToolbar::TableStructureToolbar(StructureEditorStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_staged(StagedGroup::make(QStringLiteral("Discard staged structure changes"),
                                 QStringLiteral("Run all staged DDL in one transaction"), this))
    , m_reload(symbolButton("arrow.clockwise", QStringLiteral("Reload structure from the server"), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (QWidget *item : m_staged.widgets())
        row->addWidget(item);
    row->addWidget(m_reload);

    connect(m_reload, &QToolButton::clicked, this, &TableStructureToolbar::reloadRequested);
    connect(store, &ObservableStore::changed, this, &TableStructureToolbar::refresh);
    refresh();
}

void TableStructureToolbar::refresh()
{
    if (!m_store)
        return;
    m_staged.update(m_store->hasPendingChanges(), m_store->draft().changeCount(), m_store->isPersisting());
    m_reload->setEnabled(m_store->phase().kind != LoadPhase::Kind::Loading);
}

} // namespace pelidor
