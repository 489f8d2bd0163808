/*
 * Lays out the actions for staged structure changes and mirrors the state of the structure
 * editor's store. Discard goes straight to the store; preview, persist and reload are emitted as
 * signals, so the owner decides how they run. Each `changed` signal of the store runs `refresh`,
 * which reads everything from the store again and keeps nothing between calls.
 */
#include "app/grid/TableStructureToolbar.h"

#include "app/grid/StagedGroup.h"
#include "app/grid/SymbolButton.h"
#include "core/workspace/StructureEditorStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace pelidor {

TableStructureToolbar::TableStructureToolbar(StructureEditorStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_staged(stagedCountLabel(this))
    , m_preview(
          symbolButton(QStringLiteral("doc.text.magnifyingglass"),
                       helpWithShortcut(QStringLiteral("Preview SQL"), QKeySequence(QStringLiteral("Ctrl+Shift+P"))),
                       this))
    , m_discard(symbolButton(QStringLiteral("arrow.uturn.backward"),
                             helpWithShortcut(QStringLiteral("Discard staged structure changes"),
                                              QKeySequence(QStringLiteral("Ctrl+Shift+Backspace"))),
                             this))
    , m_persist(symbolButton(QStringLiteral("checkmark"),
                             helpWithShortcut(QStringLiteral("Run all staged DDL in one transaction"),
                                              QKeySequence(QKeySequence::Save)),
                             this))
    , m_persistProgress(smallSpinner(this))
    , m_reload(symbolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Reload structure from the server"), this))
{
    // The raised frame sets this button apart from the flat ones beside it.
    m_persist->setAutoRaise(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // List order is screen order; reload comes last and stays visible when the staged widgets are
    // hidden.
    for (QWidget *item :
         std::initializer_list<QWidget *>{m_staged, m_preview, m_discard, m_persist, m_persistProgress, m_reload})
        row->addWidget(item);

    connect(m_preview, &QToolButton::clicked, this, &TableStructureToolbar::previewRequested);
    connect(m_discard, &QToolButton::clicked, store, &StructureEditorStore::discardEdits);
    connect(m_persist, &QToolButton::clicked, this, &TableStructureToolbar::persistRequested);
    // Unlike discard, a reload passes through the owner and does not touch the store here.
    connect(m_reload, &QToolButton::clicked, this, &TableStructureToolbar::reloadRequested);
    connect(store, &ObservableStore::changed, this, &TableStructureToolbar::refresh);
    // Sets the first state, since the signal reports only later changes.
    refresh();
}

void TableStructureToolbar::refresh()
{
    if (!m_store)
        return;
    const bool pending = m_store->hasPendingChanges();
    // With no pending change, only the reload button remains.
    for (QWidget *item : std::initializer_list<QWidget *>{m_staged, m_preview, m_discard, m_persist})
        item->setVisible(pending);
    m_staged->setText(QStringLiteral("%1 staged").arg(m_store->draft().changeCount()));
    // Prevents a second persist request from this button while one is running.
    m_persist->setEnabled(!m_store->isPersisting());
    m_persistProgress->setVisible(pending && m_store->isPersisting());
    // A reload cannot be requested from here while a load is in progress.
    m_reload->setEnabled(m_store->phase().kind != LoadPhase::Kind::Loading);
}

} // namespace pelidor
