#pragma once

#include "app/kit/LayoutBuilder.h"
#include "core/models/DatabaseObjectKind.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pelidor {

class ConnectionWorkspace;
class StructureEditorStore;
class TableDataToolbar;
class TableStructureToolbar;
class TableTabStore;

// The table tab's header bar: the table's name (in structure mode the draft's schema and a field
// that renames the table as a staged edit), the tab's icon row (the data toolbar, or in
// structure mode the structure toolbar), and the mode switch: the Data/Structure segments, or
// for a view or materialized view its kind and "Edit Definition". Choosing a segment makes the
// tab's structure store first when structure is chosen, then sets the store's mode; the tab's
// view follows the store.
class TableTabHeader final : public QWidget
{
    Q_OBJECT
public:
    // `objectKind` is the catalog's kind of the table when the view was made; the segments show
    // unless it is a view or materialized view.
    TableTabHeader(ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID,
                   std::optional<DatabaseObjectKind> objectKind, QWidget *parent = nullptr);
    ~TableTabHeader() override;

    // False for a view or materialized view; true while the kind is unknown.
    static bool allowsStructureToggle(std::optional<DatabaseObjectKind> kind);

    // Shows the mode: the segments, the title and the icon row. `structure` is the tab's
    // structure store in structure mode once it exists; the name field and the structure
    // toolbar are made for it the first time.
    void showMode(bool structureMode, StructureEditorStore *structure);

    QLabel *titleLabel() const { return m_title; }
    QLineEdit *tableNameField() const { return m_nameField; } // structure mode with its store
    QAbstractButton *dataSegment() const { return m_dataSegment; }
    QAbstractButton *structureSegment() const { return m_structureSegment; }
    QLabel *kindLabel() const { return m_kindLabel; }
    QPushButton *editDefinitionButton() const { return m_editDefinition; }
    TableDataToolbar *dataToolbar() const { return m_dataToolbar; }
    TableStructureToolbar *structureToolbar() const { return m_structureToolbar; }

Q_SIGNALS:
    // The structure toolbar's reload, for the structure store it was made for.
    void structureReloadRequested(StructureEditorStore *structure);

private:
    // The mode control: the segments, or the view's kind and "Edit Definition".
    kit::LayoutItem makeModeSwitch();
    kit::LayoutItem makeViewKind();
    void chooseMode(bool structure);
    void showStructureTitle(StructureEditorStore *structure);
    void showStructureToolbar(StructureEditorStore *structure);

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<TableTabStore> m_store;
    const QUuid m_tabID;
    const std::optional<DatabaseObjectKind> m_objectKind;

    QHBoxLayout *m_titleRow = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_structureTitle = nullptr;
    QLineEdit *m_nameField = nullptr;
    QHBoxLayout *m_toolbarRow = nullptr;
    TableDataToolbar *m_dataToolbar = nullptr;
    TableStructureToolbar *m_structureToolbar = nullptr;
    QButtonGroup *m_modeGroup = nullptr;
    QAbstractButton *m_dataSegment = nullptr;
    QAbstractButton *m_structureSegment = nullptr;
    QLabel *m_kindLabel = nullptr;
    QPushButton *m_editDefinition = nullptr;
};

} // namespace pelidor
