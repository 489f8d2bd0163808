#pragma once

#include "app/base/AppSeams.h"
#include "app/base/TabViews.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace pelidor {

class ConnectionWorkspace;
class SavedQueriesModel;
class TabContentView;
class TabStripView;

// The tab area of a selected connection whose workspace exists: the tab strip, a divider and the
// active tab's content while the workspace has tabs, the connection's detail pane when it has
// none. It follows the workspace's tabs and does nothing else; the strip and the content start
// afresh whenever the tabs come back.
class WorkspaceView : public QWidget
{
    Q_OBJECT
public:
    // Makes the connection's detail pane for `parent`.
    using DetailPane = std::function<QWidget *(QWidget *parent)>;

    WorkspaceView(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries, DetailPane detailPane,
                  TabViews views, AppSeams seams, QWidget *parent = nullptr);
    ~WorkspaceView() override;

    // Null while the detail pane shows.
    TabStripView *strip() const;
    TabContentView *tabContent() const;
    QWidget *detailPane() const { return m_detail; }

private:
    void update();

    const QPointer<ConnectionWorkspace> m_workspace;
    SavedQueriesModel *const m_savedQueries;
    const DetailPane m_detailPane;
    const TabViews m_views;
    const AppSeams m_seams;
    QStackedLayout *m_stack;
    QPointer<QWidget> m_face;
    QPointer<QWidget> m_detail;
    QPointer<TabStripView> m_strip;
    QPointer<TabContentView> m_content;
    bool m_built = false;
};

} // namespace pelidor
