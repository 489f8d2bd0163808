#pragma once

#include "app/base/AlertBox.h"
#include "app/base/AppSeams.h"
#include "app/base/StructureEditActions.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace pelidor {

class ConnectionWorkspace;
class ContentUnavailableView;
class StructureColumnsSection;
class StructureEditorStore;
class StructureExtrasSections;
class StructureForeignKeysSection;
class StructureIndexesSection;

// A table's structure editor (or the design of a new table): "Loading structure…" while the
// store loads, "Cannot Load Structure" with "Retry" after a failed load, else the columns,
// indexes, foreign keys, triggers and DDL sections in one scrolling list. A refused or failed
// persist shows in the "Structure Edits" alert. It publishes its StructureEditActions for the
// window's commands (persist and preview are the host's). The first column's name field takes
// the focus given to the view once the structure has loaded.
class StructureTabView : public QWidget
{
    Q_OBJECT
public:
    StructureTabView(ConnectionWorkspace *workspace, StructureEditorStore *store, const QUuid &tabID,
                     std::function<void()> onPersist, std::function<void()> onPreview, AppSeams seams,
                     QWidget *parent = nullptr);
    ~StructureTabView() override;

    // The record the menu commands read, for the draft as it is now.
    StructureEditActions structureEditActions() const;

    // What the view shows; each is null before it is first needed.
    QWidget *loadingView() const { return m_loadingView; }
    ContentUnavailableView *failureView() const { return m_failureView; }
    QPushButton *retryButton() const { return m_retryButton; }
    QScrollArea *sectionsView() const { return m_sectionsView; }
    StructureColumnsSection *columnsSection() const { return m_columns; }
    StructureIndexesSection *indexesSection() const { return m_indexes; }
    StructureForeignKeysSection *foreignKeysSection() const { return m_foreignKeys; }
    StructureExtrasSections *extrasSections() const { return m_extras; }
    // The open "Structure Edits" alert.
    AlertBox *persistErrorAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showPhase();
    void showPersistError();
    void publishActions();
    void buildSections();

    QPointer<ConnectionWorkspace> m_workspace;
    StructureEditorStore *m_store;
    const QUuid m_tabID;
    const std::function<void()> m_onPersist;
    const std::function<void()> m_onPreview;
    const AppSeams m_seams;
    QStackedLayout *m_pages;
    QWidget *m_loadingView = nullptr;
    ContentUnavailableView *m_failureView = nullptr;
    QWidget *m_failurePage = nullptr;
    QPushButton *m_retryButton = nullptr;
    QScrollArea *m_sectionsView = nullptr;
    StructureColumnsSection *m_columns = nullptr;
    StructureIndexesSection *m_indexes = nullptr;
    StructureForeignKeysSection *m_foreignKeys = nullptr;
    StructureExtrasSections *m_extras = nullptr;
    QPointer<AlertBox> m_alert;
};

} // namespace pelidor
