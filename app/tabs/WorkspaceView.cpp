/*
 * Shows one of two faces, the detail pane or the strip above the content, depending on whether the
 * workspace has tabs. update() runs once in the constructor and then on each tabsChanged, but
 * rebuilds only when the tabs appear or run out. The faces are held by guarded pointers, which
 * turn null when the widgets are deleted elsewhere.
 */
#include "app/tabs/WorkspaceView.h"

#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/tabs/TabContentView.h"
#include "app/tabs/TabStripView.h"
#include "core/models/EnvironmentTag.h"
#include "core/workspace/ConnectionWorkspace.h"

#include <QStackedLayout>

namespace pelidor {

WorkspaceView::WorkspaceView(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries, DetailPane detailPane,
                             TabViews views, AppSeams seams, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_savedQueries(savedQueries)
    , m_detailPane(std::move(detailPane))
    , m_views(std::move(views))
    , m_seams(std::move(seams))
    , m_stack(new QStackedLayout(this))
{
    // This update() hides QWidget::update(): it chooses the face and does not ask for a repaint.
    connect(workspace, &ConnectionWorkspace::tabsChanged, this, &WorkspaceView::update);
    // The tab views hold the workspace's stores, which go right after this signal: the views
    // go first.
    connect(workspace, &QObject::destroyed, this, [this] { delete m_face; });
    connect(workspace, &ConnectionWorkspace::environmentTagChanged, this, [this] {
        if (m_strip && m_workspace)
            m_strip->setProduction(m_workspace->environmentTag() == EnvironmentTag::Production);
    });
    update();
    // Set after the first update(), so content made during construction receives false and any
    // made later receives true.
    m_built = true;
}

TabStripView *WorkspaceView::strip() const
{
    return m_strip;
}

TabContentView *WorkspaceView::tabContent() const
{
    return m_content;
}

void WorkspaceView::update()
{
    if (!m_workspace)
        return;
    const bool hasTabs = !m_workspace->tabs().tabs().isEmpty();
    // The strip exists only while tabs show. Going from 3 tabs to 2 returns here; going from 1 to
    // 0, or from 0 to 1, rebuilds the face.
    if (m_face && (hasTabs == bool(m_strip)))
        return;
    if (m_face) {
        m_stack->removeWidget(m_face);
        m_face->hide();
        m_face->deleteLater(); // the face may hold the button that closed the last tab
    }
    // Cleared by hand, because the old widgets live until the event loop deletes them and the
    // accessors would still return them.
    m_strip = nullptr;
    m_content = nullptr;
    m_detail = nullptr;
    if (!hasTabs) {
        m_detail = m_detailPane(this);
        m_face = m_detail;
    } else {
        m_strip = new TabStripView(m_workspace, m_seams);
        m_strip->setProduction(m_workspace->environmentTag() == EnvironmentTag::Production);
        // Tabs coming back after the view was built come with a tab just opened or reopened.
        m_content = new TabContentView(m_workspace, m_savedQueries, m_views, m_seams, nullptr, m_built);
        m_face = kit::Column{m_strip.data(), kit::divider(), kit::grow(m_content.data())}.spacing(0).emerge(this);
        m_face->setObjectName(QStringLiteral("workspaceTabs"));
    }
    m_stack->addWidget(m_face);
    // The stack can only switch to a widget it already contains, so adding comes first.
    m_stack->setCurrentWidget(m_face);
}

WorkspaceView::~WorkspaceView() = default;

} // namespace pelidor
