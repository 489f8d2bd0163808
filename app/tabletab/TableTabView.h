#pragma once

#include "app/base/AppSeams.h"
#include "app/base/TableEditActions.h"
#include "app/base/TabViews.h"
#include "core/models/DatabaseObjectKind.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace pelidor {

class ConnectionWorkspace;
class DataGridView;
class ExportStore;
class FilterBarView;
class RowDetailView;
class StructureEditorStore;
class TableDataToolbar;
class TableFooterView;
class TableStructureToolbar;
class TableTabGridSource;
class TableTabStore;

// The content of one table tab: a header naming the table with the Data/Structure switch (a
// view's kind and "Edit Definition" instead for views), the tab's icon row, and either the data
// (read-only banner, filter bar, grid with the row-detail panel, footer) or the structure
// editor. Thin over the table store, and over the structure store in structure mode.
//
// It answers the store's request to confirm a reload over staged edits with the staged-changes
// question, asks before anything is written to a connection tagged production (reading the tag
// when it asks; one such question at a time), shows the SQL preview sheets, the "Staged Edits"
// alert and the export sheet, and publishes the tab's edit commands for the window's commands
// while it shows data.
//
// The control that takes the focus when the tab is opened or chosen is the grid (once the first
// page shows) or, in structure mode, the structure editor; the view holds the focus itself until
// that control is there and then hands it on.
//
// The tab area makes a new view each time the tab is shown, so panels and drafts start closed
// and empty; what must last lives in the stores.
class TableTabView final : public QWidget
{
    Q_OBJECT
public:
    TableTabView(ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID, AppSeams seams,
                 TabViews::StructureEditor structureEditor, QWidget *parent = nullptr);
    ~TableTabView() override;

    // Structure mode is shown: the store asks for it and the object is not a view.
    bool showsStructureMode() const;
    // False for a view or materialized view; true while the kind is unknown.
    bool allowsStructureToggle() const;

    // Header.
    QLabel *titleLabel() const { return m_title; }
    QLineEdit *tableNameField() const { return m_nameField; } // structure mode with its store
    QToolButton *dataSegment() const { return m_dataSegment; }
    QToolButton *structureSegment() const { return m_structureSegment; }
    QLabel *kindLabel() const { return m_kindLabel; }
    QPushButton *editDefinitionButton() const { return m_editDefinition; }
    TableDataToolbar *dataToolbar() const { return m_dataToolbar; }
    TableStructureToolbar *structureToolbar() const { return m_structureToolbar; }

    // Data body.
    QWidget *readOnlyBanner() const { return m_banner; }
    QLabel *readOnlyText() const { return m_bannerText; }
    FilterBarView *filterBar() const { return m_filterBar; }
    RowDetailView *rowDetail() const { return m_rowDetail; }
    DataGridView *grid() const { return m_grid; }
    TableFooterView *footer() const { return m_footer; }
    // The content in the grid's place: the grid's row, the loading view or the failed view.
    QWidget *currentContent() const;
    QWidget *gridArea() const { return m_gridArea; }
    QWidget *loadingView() const { return m_loading; }
    QWidget *failedView() const { return m_failed; }
    // The structure editor, once the tab has a structure store.
    QWidget *structureEditor() const { return m_structureEditor; }

    void setShowsFilterBar(bool shows);
    void setShowsRowDetail(bool shows);
    bool showsFilterBar() const { return m_filterBar; }
    bool showsRowDetail() const { return m_rowDetail; }

    // The commands of the data for the menus, as published.
    TableEditActions tableEditActions() const;
    // The open preview sheets.
    QDialog *previewSheet() const { return m_previewSheet; }
    QDialog *structurePreviewSheet() const { return m_structurePreviewSheet; }

    // What the toolbar's Persist button and Ctrl+S in the grid do; nothing while a persist is
    // being confirmed.
    void persistTapped();
    // The export of this table with the tab's filters and sort as they are now.
    std::unique_ptr<ExportStore> makeExportStore() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct PendingNavigation {
        int changeCount = 0;
        std::function<void()> action;
    };

    // Layout (TableTabView.cpp).
    QWidget *makeHeader();
    QWidget *makeDataBody();
    QWidget *makeFailedView(const QString &message);
    void updateMode();
    void updateHeaderTitle(bool structure);
    void activateDataBody();
    void refreshData();
    void chooseMode(bool structure);
    void showStructureContent();
    // Makes the grid or the structure editor the control the focus goes to, and hands the focus
    // on to it when the tab held it (`heldFocus`).
    void updateMainControl(bool heldFocus);
    // The focus is on this view itself, or (`orInside`) anywhere in it.
    bool holdsFocus(bool orInside) const;

    // Grid wiring and commands (TableTabViewActions.cpp).
    void wireGrid();
    void publishEditActions();
    void showPreview();
    void showStructurePreview(StructureEditorStore *structure);
    void startExport();
    void pasteRows();
    void duplicateSelectedRows();

    // Questions (TableTabViewQuestions.cpp).
    void confirmDiscard(int changeCount, std::function<void()> proceed);
    void askStagedChanges();
    void persistThenContinue(PendingNavigation pending);
    // The production confirmations: tasks that touch nothing of the view once asked.
    QCoro::Task<bool> confirmProductionPersist(int count);
    QCoro::Task<bool> confirmProductionStructurePersist(StructureEditorStore *structure);
    void showPersistError();
    void structurePersist(StructureEditorStore *structure);
    void structureReload(StructureEditorStore *structure);
    StructureEditorStore *structureStore() const;

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<TableTabStore> m_store;
    const QUuid m_tabID;
    AppSeams m_seams;
    TabViews::StructureEditor m_structureEditorFactory;
    std::optional<DatabaseObjectKind> m_objectKind;

    // Header.
    QHBoxLayout *m_titleRow = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_structureTitle = nullptr;
    QLineEdit *m_nameField = nullptr;
    QHBoxLayout *m_toolbarRow = nullptr;
    TableDataToolbar *m_dataToolbar = nullptr;
    TableStructureToolbar *m_structureToolbar = nullptr;
    QButtonGroup *m_modeGroup = nullptr;
    QToolButton *m_dataSegment = nullptr;
    QToolButton *m_structureSegment = nullptr;
    QLabel *m_kindLabel = nullptr;
    QPushButton *m_editDefinition = nullptr;

    // Modes.
    QStackedWidget *m_modes = nullptr;
    QWidget *m_dataBody = nullptr;
    QWidget *m_structureHolder = nullptr;
    QWidget *m_structureEditor = nullptr;
    bool m_dataBodyActive = false;

    // Data body.
    QVBoxLayout *m_dataLayout = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QWidget *m_bannerDivider = nullptr;
    FilterBarView *m_filterBar = nullptr;
    QWidget *m_filterDivider = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loading = nullptr;
    QLabel *m_loadingText = nullptr;
    QWidget *m_gridArea = nullptr;
    QHBoxLayout *m_gridRow = nullptr;
    TableTabGridSource *m_gridSource = nullptr;
    DataGridView *m_grid = nullptr;
    RowDetailView *m_rowDetail = nullptr;
    QWidget *m_rowDetailDivider = nullptr;
    QWidget *m_failed = nullptr;
    QString m_failedMessage;
    TableFooterView *m_footer = nullptr;

    // Presentation state.
    std::optional<PendingNavigation> m_pendingNavigation;
    bool m_askingStagedChanges = false;
    bool m_showingPersistError = false;
    bool m_askingPersist = false; // a production question before a persist is open
    QPointer<QDialog> m_previewSheet;
    QPointer<QDialog> m_structurePreviewSheet;
};

} // namespace pelidor
