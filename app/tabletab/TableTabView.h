#pragma once

#include "app/base/AppSeams.h"
#include "app/base/TabViews.h"
#include "core/models/DatabaseObjectKind.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace pelidor {

class ConnectionWorkspace;
class StructureEditorStore;
class TableDataPane;
class TableTabHeader;
class TableTabQuestions;
class TableTabStore;

// The content of one table tab: the header (TableTabHeader) over either the data
// (TableDataPane) or the structure editor, as the store's mode says; the tab's questions and
// sheets (TableTabQuestions) are asked for by both. Thin over the table store, and over the
// structure store in structure mode. A view or materialized view always shows its data.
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

    TableTabHeader *header() const { return m_header; }
    TableDataPane *dataPane() const { return m_dataPane; }
    TableTabQuestions *questions() const { return m_questions; }
    // The structure editor, once the tab has a structure store.
    QWidget *structureEditor() const { return m_structureEditor; }

private:
    void updateMode();
    void showStructureContent();
    StructureEditorStore *structureStore() const;
    // Makes the grid or the structure editor the control the focus goes to, and hands the focus
    // on to it when the tab held it (`heldFocus`).
    void updateMainControl(bool heldFocus);
    // The focus is on this view itself, or (`orInside`) anywhere in it.
    bool holdsFocus(bool orInside) const;

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<TableTabStore> m_store;
    const QUuid m_tabID;
    AppSeams m_seams;
    TabViews::StructureEditor m_structureEditorFactory;
    const std::optional<DatabaseObjectKind> m_objectKind;

    TableTabQuestions *m_questions = nullptr;
    TableTabHeader *m_header = nullptr;
    QStackedWidget *m_modes = nullptr;
    TableDataPane *m_dataPane = nullptr;
    QWidget *m_structureHolder = nullptr;
    QWidget *m_structureEditor = nullptr;
};

} // namespace pelidor
