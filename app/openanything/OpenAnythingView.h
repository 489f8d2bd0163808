#pragma once

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"

#include <QFrame>
#include <QPointer>

#include <QUuid>

#include <functional>

class QLineEdit;
class QListView;

namespace pelidor {

namespace kit {
class SearchField;
}

class AppRoot;
class ConnectionWorkspace;
class OpenAnythingModel;
class PanelShadow;
class SavedQueriesModel;

// The quick-open panel: a search field over the rows it matches. Up and Down move the
// highlight (wrapping around), Return or a click opens the row, Escape dismisses.
class OpenAnythingView : public QFrame
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 560;
    static constexpr int listHeight = 320;

    OpenAnythingView(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries, std::function<void()> dismiss,
                     const AppFonts &fonts, QWidget *parent = nullptr);

    // The window's quick-open slot: the panel over the connection's workspace, dismissed through
    // the root; null when the connection has no workspace.
    static QWidget *create(AppRoot *root, const QUuid &connectionID, const AppSeams &seams, QWidget *parent);

    OpenAnythingModel *model() const { return m_model; }
    QLineEdit *field() const;
    QListView *list() const { return m_list; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OpenAnythingModel *m_model;
    kit::SearchField *m_search;
    QListView *m_list;
    QPointer<PanelShadow> m_shadow;
};

} // namespace pelidor
