#pragma once

#include "app/base/AppSeams.h"
#include "app/base/TabViews.h"
#include "core/workspace/WorkspaceTab.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace pelidor {

class ConnectionWorkspace;
class SavedQueriesModel;

// The active tab's content under the strip: its table view, SQL view or new-table editor, or
// "No Tab Selected" when no tab is active. A tab whose store does not exist yet shows an empty
// area and has the workspace make the store; the content follows once it is there. Switching
// tabs makes the content afresh, with its own view state.
class TabContentView : public QWidget
{
    Q_OBJECT
public:
    TabContentView(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries, TabViews views, AppSeams seams,
                   QWidget *parent = nullptr);
    ~TabContentView() override;

    // The widget shown now.
    QWidget *content() const { return m_content; }

private:
    // What is shown: the tab and whether its store was there.
    struct Shown {
        std::optional<QUuid> tabID;
        WorkspaceTab::Kind::Case kind = WorkspaceTab::Kind::Case::Sql;
        const QObject *store = nullptr;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    void update();
    const QObject *storeOf(const WorkspaceTab &tab) const;
    QWidget *makeContent(const WorkspaceTab &tab);
    void ensureStore(const WorkspaceTab &tab);

    const QPointer<ConnectionWorkspace> m_workspace;
    SavedQueriesModel *const m_savedQueries;
    const TabViews m_views;
    const AppSeams m_seams;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    std::optional<Shown> m_shown;
};

} // namespace pelidor
