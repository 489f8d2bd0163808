#pragma once

#include "app/tabletab/StagedGroup.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

class TableTabStore;

// The icon row of a table tab showing data: Add row (editable tables only), the staged group
// (count, Preview, Discard, Persist and its spinner, only while edits are staged), Export,
// Filter, Columns, Reload and Row details. Add row and the staged group run the window's
// commands (CommandButton), which act on the window's active tab; Reload calls the store, and
// the buttons that open something of the tab ask the tab through the signals. No button has a
// shortcut of its own: the help texts name those of the commands.
class TableDataToolbar final : public QWidget
{
    Q_OBJECT
public:
    explicit TableDataToolbar(TableTabStore *store, QWidget *parent = nullptr);

    QToolButton *addRowButton() const { return m_addRow; }
    QLabel *stagedLabel() const { return m_staged.count; }
    QToolButton *previewButton() const { return m_staged.preview; }
    QToolButton *discardButton() const { return m_staged.discard; }
    QToolButton *persistButton() const { return m_staged.persist; }
    kit::BusyIndicator *persistProgress() const { return m_staged.progress; }
    QToolButton *exportButton() const { return m_export; }
    QToolButton *filterButton() const { return m_filter; }
    QToolButton *columnsButton() const { return m_columns; }
    QMenu *columnsMenu() const { return m_columnsMenu; }
    QToolButton *reloadButton() const { return m_reload; }
    QToolButton *rowDetailButton() const { return m_rowDetail; }

    // Makes the Columns menu's entries from the table's columns (done each time it opens).
    void rebuildColumnsMenu();

Q_SIGNALS:
    void exportRequested();
    void filterBarToggled();
    void rowDetailToggled();

private:
    void refresh();

    QPointer<TableTabStore> m_store;
    QToolButton *m_addRow;
    StagedGroup m_staged;
    QToolButton *m_export;
    QToolButton *m_filter;
    QToolButton *m_columns;
    QMenu *m_columnsMenu;
    QToolButton *m_reload;
    QToolButton *m_rowDetail;
};

} // namespace pelidor
