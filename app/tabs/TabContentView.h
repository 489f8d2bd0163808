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
//
// The content shown is the window's active tab (FocusedValues), whose records the window's
// commands read. When a tab is made active, and when a tab is shown in the window for the first
// time (a new tab, a restored one), its content takes the keyboard focus: each view hands it on
// to its main control (its focus proxy). Showing the tabs of another connection again moves no
// focus.
class TabContentView : public QWidget
{
    Q_OBJECT
public:
    // `focusActiveTab`: the active tab takes the focus when first shown even if this window
    // showed it before (the tabs came back with a tab just opened or reopened).
    TabContentView(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries, TabViews views, AppSeams seams,
                   QWidget *parent = nullptr, bool focusActiveTab = false);
    ~TabContentView() override;

    // The widget shown now.
    QWidget *content() const { return m_content; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // What is shown: the tab and whether its store was there.
    struct Shown {
        std::optional<QUuid> tabID;
        WorkspaceTab::Kind::Case kind = WorkspaceTab::Kind::Case::Sql;
        const QObject *store = nullptr;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    void update();
    // Makes the content the window's active tab, and gives it the focus when that is due.
    void present();
    const QObject *storeOf(const WorkspaceTab &tab) const;
    QWidget *makeContent(const WorkspaceTab &tab);
    void ensureStore(const WorkspaceTab &tab);

    const QPointer<ConnectionWorkspace> m_workspace;
    SavedQueriesModel *const m_savedQueries;
    const TabViews m_views;
    const AppSeams m_seams;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
    std::optional<Shown> m_shown;
    bool m_focusDue; // the tab shown (or about to be, once its store exists) takes the focus
};

} // namespace pelidor
