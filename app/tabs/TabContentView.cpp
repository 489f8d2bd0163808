#include "app/tabs/TabContentView.h"

#include "app/base/FocusedValues.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/kit/LayoutBuilder.h"
#include "app/tabs/NewTableEditor.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QTimer>
#include <QVBoxLayout>

namespace pelidor {

TabContentView::TabContentView(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries, TabViews views,
                               AppSeams seams, QWidget *parent, bool focusActiveTab)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_savedQueries(savedQueries)
    , m_views(std::move(views))
    , m_seams(std::move(seams))
    , m_focusDue(focusActiveTab)
{
    // The active tab's content goes in and out as the tab changes.
    m_layout = kit::Column{}.spacing(0).attachTo(this);
    // The content holds a store of the workspace, which goes right after this signal.
    connect(workspace, &QObject::destroyed, this, [this] { delete m_content; });
    for (auto signal : {&ConnectionWorkspace::tabsChanged, &ConnectionWorkspace::tableStoresChanged,
                        &ConnectionWorkspace::sqlStoresChanged, &ConnectionWorkspace::structureStoresChanged}) {
        connect(workspace, signal, this, &TabContentView::update);
    }
    update();
}

const QObject *TabContentView::storeOf(const WorkspaceTab &tab) const
{
    switch (tab.kind.which()) {
    case WorkspaceTab::Kind::Case::Table:
        return m_workspace->tableStores().value(tab.id);
    case WorkspaceTab::Kind::Case::Sql:
        return m_workspace->sqlStores().value(tab.id);
    case WorkspaceTab::Kind::Case::NewTable:
        return m_workspace->structureStores().value(tab.id);
    }
    return nullptr;
}

void TabContentView::update()
{
    if (!m_workspace)
        return;
    const std::optional<WorkspaceTab> tab = m_workspace->tabs().activeTab();
    Shown shown;
    if (tab) {
        shown.tabID = tab->id;
        shown.kind = tab->kind.which();
        shown.store = storeOf(*tab);
    }
    if (m_shown == shown && m_content)
        return;
    // Another tab made active (opened, chosen, or the one before closed).
    if (m_shown && m_shown->tabID != shown.tabID)
        m_focusDue = true;
    m_shown = shown;

    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater(); // the old content may be what changed the tabs
    }
    if (!tab) {
        auto *none = new ContentUnavailableView("rectangle.dashed", QStringLiteral("No Tab Selected"),
                                                QStringLiteral("Open a table from the object browser."));
        none->setObjectName(QStringLiteral("noTabSelected"));
        m_content = none;
    } else if (shown.store) {
        m_content = makeContent(*tab);
    } else {
        // An empty area until the store exists; the workspace announces it, and this follows.
        m_content = new QWidget;
        m_content->setObjectName(QStringLiteral("storePending"));
        QTimer::singleShot(0, this, [this, tab = *tab] { ensureStore(tab); });
    }
    m_layout->addWidget(m_content);
    m_content->show();
    present();
}

void TabContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    present();
}

void TabContentView::present()
{
    // Only in the window: a content view made before the window shows it, or one on its way out
    // (hidden), has no say in it.
    FocusedValues *values = isVisible() ? FocusedValues::of(this) : nullptr;
    if (!values || !m_content)
        return;
    values->setActiveTab(m_content);
    if (!m_shown || !m_shown->tabID || !m_shown->store)
        return;
    const bool firstShown = values->noteShown(*m_shown->tabID);
    if (m_focusDue || firstShown) {
        m_focusDue = false;
        m_content->setFocus(Qt::OtherFocusReason);
    }
}

void TabContentView::ensureStore(const WorkspaceTab &tab)
{
    // Only for the tab still shown and still without its store.
    if (!m_workspace || !m_shown || m_shown->tabID != tab.id || m_shown->store)
        return;
    switch (tab.kind.which()) {
    case WorkspaceTab::Kind::Case::Table:
        m_workspace->ensureTableStore(tab.id);
        return;
    case WorkspaceTab::Kind::Case::Sql:
        m_workspace->ensureSQLStore(tab.id);
        return;
    case WorkspaceTab::Kind::Case::NewTable:
        m_workspace->ensureStructureStore(tab.id);
        return;
    }
}

QWidget *TabContentView::makeContent(const WorkspaceTab &tab)
{
    QWidget *content = nullptr;
    switch (tab.kind.which()) {
    case WorkspaceTab::Kind::Case::Table:
        content = m_views.tableTab(m_workspace, m_workspace->tableStores().value(tab.id), tab.id, m_seams, this);
        break;
    case WorkspaceTab::Kind::Case::Sql:
        content = m_views.sqlTab(m_workspace, m_workspace->sqlStores().value(tab.id), tab.id, m_savedQueries, m_seams,
                                 this);
        break;
    case WorkspaceTab::Kind::Case::NewTable:
        content = new NewTableEditor(m_workspace, m_workspace->structureStores().value(tab.id), tab.id, m_views,
                                     m_seams, this);
        break;
    }
    return content;
}

TabContentView::~TabContentView() = default;

} // namespace pelidor
