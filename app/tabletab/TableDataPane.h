#pragma once

#include "app/base/AppSeams.h"
#include "app/base/TableEditActions.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace pelidor {

class ConnectionWorkspace;
class DataGridView;
class GridCopyLine;
class FilterBarView;
class RowDetailView;
class TableFooterView;
class TableTabGridSource;
class TableTabQuestions;
class TableTabStore;

// The table tab's data: the read-only banner, the filter bar, the grid (or the loading view or
// the failed view with Retry in its place) with the row-detail panel beside it, and the footer.
// Wires every grid action to the store or to the tab's panels, and publishes the tab's edit
// commands for the window's commands while it is the tab's active mode. What needs a question
// or a sheet goes to the tab's questions.
class TableDataPane final : public QWidget
{
    Q_OBJECT
public:
    TableDataPane(ConnectionWorkspace *workspace, TableTabStore *store, AppSeams seams, TableTabQuestions *questions,
                  QWidget *parent = nullptr);
    ~TableDataPane() override;

    // The tab shows its data: the first time, and again after structure mode, the pane takes
    // the store's questions before a reload and activates the store. Made inactive, it withdraws
    // its commands (the structure editor publishes its own).
    void setActive(bool active);
    // The commands of the data for the menus, as published.
    TableEditActions tableEditActions() const;
    // The control the tab's focus goes to: the grid once the first page shows.
    QWidget *focusControl() const;

    void setShowsFilterBar(bool shows);
    void setShowsRowDetail(bool shows);
    bool showsFilterBar() const { return m_filterBar; }
    bool showsRowDetail() const { return m_rowDetail; }

    QWidget *readOnlyBanner() const { return m_banner; }
    QLabel *readOnlyText() const { return m_bannerText; }
    FilterBarView *filterBar() const { return m_filterBar; }
    RowDetailView *rowDetail() const { return m_rowDetail; }
    DataGridView *grid() const { return m_grid; }
    TableFooterView *footer() const { return m_footer; }
    // Shows while a copy reads cut values again.
    GridCopyLine *copyLine() const { return m_copyLine; }
    // The content in the grid's place: the grid's row, the loading view or the failed view.
    QWidget *currentContent() const;
    QWidget *gridArea() const { return m_gridArea; }
    QWidget *loadingView() const { return m_loading; }
    QWidget *failedView() const { return m_failed; }

Q_SIGNALS:
    // The content in the grid's place was chosen again, so the focus control may have changed.
    void contentShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Publishes the commands of the data on this pane, or withdraws them while inactive.
    void publishEditActions();
    void makeBanner();
    void makeContent();
    QWidget *makeFailedView(const QString &message);
    void wireGrid();
    void refresh();
    void pasteRows();
    void duplicateSelectedRows();

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<TableTabStore> m_store;
    // Typing in the pane's inputs republishes the record; cut when the pane goes, as its inputs
    // leave the store's list while the pane's children are deleted.
    QMetaObject::Connection m_typing;
    AppSeams m_seams;
    QPointer<TableTabQuestions> m_questions;
    bool m_active = false;

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QWidget *m_bannerDivider = nullptr;
    FilterBarView *m_filterBar = nullptr;
    QWidget *m_filterDivider = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_gridArea = nullptr;
    QHBoxLayout *m_gridRow = nullptr;
    TableTabGridSource *m_gridSource = nullptr;
    DataGridView *m_grid = nullptr;
    RowDetailView *m_rowDetail = nullptr;
    QWidget *m_rowDetailDivider = nullptr;
    QWidget *m_failed = nullptr;
    QString m_failedMessage;
    TableFooterView *m_footer = nullptr;
    GridCopyLine *m_copyLine = nullptr;
};

} // namespace pelidor
