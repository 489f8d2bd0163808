/*
 * Builds one tab as a header over a stack of two pages, the data pane and a holder for the
 * structure editor, and keeps the visible page in step with the table store. Store and workspace
 * signals both lead to updateMode, which rereads the current state instead of receiving a mode, so
 * it may run repeatedly. The structure editor is made late: without a structure store a pass only
 * requests one, and a pass that finds the store makes the editor. Each pass notes the focus before
 * switching pages and hands it on afterwards.
 */
#include "app/tabletab/TableTabView.h"

#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/tabletab/TableDataPane.h"
#include "app/tabletab/TableDataToolbar.h"
#include "app/tabletab/TableTabHeader.h"
#include "app/tabletab/TableTabQuestions.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QLayout>
#include <QStackedWidget>

namespace pelidor {

// Both workspace and store must be non-null here, since the object kind is looked up through them.
// It is read once and stays fixed for this view's lifetime.
TableTabView::TableTabView(ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID, AppSeams seams,
                           TabViews::StructureEditor structureEditor, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_tabID(tabID)
    , m_seams(std::move(seams))
    , m_structureEditorFactory(std::move(structureEditor))
    , m_objectKind(workspace->objectKind(store->table().schema, store->table().name))
{
    // Made before the data pane, which takes the questions as a constructor argument.
    m_questions = new TableTabQuestions(workspace, store, tabID, m_seams, this);
    m_header = new TableTabHeader(workspace, store, tabID, m_objectKind, this);
    m_modes = new QStackedWidget(this);
    m_dataPane = new TableDataPane(workspace, store, m_seams, m_questions);
    // The structure editor goes in once the tab first shows its structure.
    m_structureHolder = kit::Column{}.emerge();
    m_modes->addWidget(m_dataPane);
    m_modes->addWidget(m_structureHolder);

    kit::Column{m_header, kit::divider(), kit::grow(m_modes)}.spacing(0).attachTo(this);

    TableDataToolbar *toolbar = m_header->dataToolbar();
    connect(toolbar, &TableDataToolbar::exportRequested, m_questions, &TableTabQuestions::startExport);
    connect(toolbar, &TableDataToolbar::filterBarToggled, m_dataPane,
            [pane = m_dataPane] { pane->setShowsFilterBar(!pane->showsFilterBar()); });
    connect(toolbar, &TableDataToolbar::rowDetailToggled, m_dataPane,
            [pane = m_dataPane] { pane->setShowsRowDetail(!pane->showsRowDetail()); });
    connect(m_header, &TableTabHeader::structureReloadRequested, m_questions, &TableTabQuestions::structureReload);
    // Only focus held by the view itself moves to the new content; focus inside a child, such as a
    // field being typed in, is left alone.
    connect(m_dataPane, &TableDataPane::contentShown, this, [this] { updateMainControl(holdsFocus(false)); });
    connect(store, &TableTabStore::showsStructureChanged, this, &TableTabView::updateMode);
    connect(workspace, &ConnectionWorkspace::structureStoresChanged, this, &TableTabView::updateMode);
    // The signals report later changes only, so the starting mode has to be applied by hand.
    updateMode();
}

TableTabView::~TableTabView() = default;

bool TableTabView::allowsStructureToggle() const
{
    return TableTabHeader::allowsStructureToggle(m_objectKind);
}

bool TableTabView::showsStructureMode() const
{
    return m_store && m_store->showsStructure() && allowsStructureToggle();
}

StructureEditorStore *TableTabView::structureStore() const
{
    // Null when the workspace is gone and also when it holds no structure store for this tab.
    return m_workspace ? m_workspace->structureStores().value(m_tabID) : nullptr;
}

bool TableTabView::holdsFocus(bool orInside) const
{
    const QWidget *held = window()->focusWidget();
    // isAncestorOf is false for the widget itself, hence the separate comparison with this.
    return held && (held == this || (orInside && isAncestorOf(held)));
}

void TableTabView::updateMainControl(bool heldFocus)
{
    // Until the structure editor exists this is null, which clears the proxy and leaves the view
    // to hold the focus itself.
    QWidget *control = showsStructureMode() ? m_structureEditor : m_dataPane->focusControl();
    if (focusProxy() == control)
        return;
    setFocusProxy(control);
    // With the proxy set just above, focusing this view focuses the control.
    if (heldFocus)
        setFocus(Qt::OtherFocusReason);
}

void TableTabView::updateMode()
{
    if (!m_store)
        return;
    // Taken before the mode's page goes: hiding a focused control sends the focus elsewhere.
    const bool heldFocus = holdsFocus(true);
    const bool structure = showsStructureMode();
    m_header->showMode(structure, structure ? structureStore() : nullptr);
    if (structure) {
        m_dataPane->setActive(false);
        m_modes->setCurrentWidget(m_structureHolder);
        showStructureContent();
    } else {
        m_modes->setCurrentWidget(m_dataPane);
        m_dataPane->setActive(true);
    }
    updateMainControl(heldFocus);
}

void TableTabView::showStructureContent()
{
    StructureEditorStore *structure = structureStore();
    if (!structure) {
        // The structure content appearing without a store makes one; the workspace's
        // announcement brings this view back here with it.
        if (m_workspace)
            m_workspace->ensureStructureStore(m_tabID);
        return;
    }
    // One editor serves the view's whole life; returning to structure mode shows it again.
    if (m_structureEditor || !m_structureEditorFactory)
        return;
    // The callbacks can run after either object has gone, so both are checked at each call.
    const QPointer<TableTabQuestions> questions(m_questions);
    const QPointer<StructureEditorStore> guarded(structure);
    m_structureEditor = m_structureEditorFactory(
        m_workspace, structure, m_tabID,
        [questions, guarded] {
            if (questions && guarded)
                questions->structurePersist(guarded);
        },
        [questions, guarded] {
            if (questions && guarded)
                questions->showStructurePreview(guarded);
        },
        m_seams, m_structureHolder);
    m_structureHolder->layout()->addWidget(m_structureEditor);
}

} // namespace pelidor
