#pragma once

#include "app/base/AppSeams.h"
#include "app/base/CommandKeyResponder.h"
#include "app/grid/GridActions.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

#include <functional>

class QFrame;
class QLineEdit;
class QMenu;

namespace pelidor {

class GridDelegate;
class GridModel;
class GridSource;
class TypedHeaderView;

namespace kit {
class RefusalNote;
}

// The one spreadsheet grid: a page of cells from a GridSource under typed headers, rows tinted by
// their staged state, the host's sort marked. It changes nothing itself: what the user asks for
// goes to the host through GridActions, and the host answers through the source's signals.
//
// Columns are sized from their header and the first rows whenever the page is replaced; between
// pages the widths the user dragged stay. A right click on a cell opens a menu made for that cell
// at that moment, which acts on that row wherever it moves and closes when the page is replaced;
// double clicks edit a cell in place or open the host's inspector in a popup.
//
// A cell edited in place hands its text to the host (commitCellEdit) when the user ends the edit
// (Return, Tab, a click elsewhere) and whenever the host takes what is typed (GridActions::
// openInputs: a save, a reload, another page, closing). Where the host refuses the text, the
// editor stays open with it and says why under the cell; only Escape drops it.
class DataGridView final : public QTableView, public CommandKeyResponder
{
    Q_OBJECT
public:
    // The content of the inspector popup for a row and column; the popup owns it.
    using InspectorFactory = std::function<QWidget *(int row, const QString &column)>;

    // The room between two cells' contents, which a section's width includes: a column sized to
    // 60–400 for its content is a section 8 wider.
    static constexpr int intercellSpacing = 8;
    static constexpr int inspectorWidth = 460;
    static constexpr int inspectorHeight = 320;

    DataGridView(GridSource *source, AppSeams seams, QWidget *parent = nullptr);

    void setActions(GridActions actions) { m_actions = std::move(actions); }
    const GridActions &actions() const { return m_actions; }
    void setInspector(InspectorFactory factory) { m_inspector = std::move(factory); }

    GridModel *gridModel() const { return m_model; }
    TypedHeaderView *typedHeader() const { return m_header; }

    // The column last clicked with the primary button in the body, or -1.
    int lastClickedColumn() const { return m_lastClickedColumn; }
    // The open context menu and inspector popup, if any.
    QMenu *openMenu() const;
    QFrame *inspectorPopup() const;
    // An in-place edit is open.
    bool isEditing() const { return state() == EditingState; }
    // The open in-place editor, if any, and what it says while the host refuses its text.
    QLineEdit *cellEditor() const;
    kit::RefusalNote *refusalNote() const { return m_refusalNote; }

    // The rows a menu action on a row applies to: every selected row (ascending) when the row is
    // selected, otherwise that row alone.
    QList<int> targetRows(int clickedRow) const;
    // Ascending.
    QList<int> selectedRowList() const;

    // Opens the host's inspector for a cell in a popup below it, closing the one open before.
    void presentInspector(int row, const QString &column);
    // Shows an inspector's content in a popup of the inspector's size at `globalTopLeft`; the
    // popup owns the content and goes when it closes.
    static QFrame *showInspectorPopup(QWidget *content, QWidget *parent, const QPoint &globalTopLeft);
    // Sizes every column from its header and the first rows.
    void autosizeColumns();
    // Copies the selected rows as tab-separated text; nothing without a selection.
    void copySelectedRows();

    // Stages the open editor's text and closes it; the refusal when the host refuses it, which the
    // editor then shows. Nothing without an open editor.
    std::optional<QString> takeEdit();

    // The Save command's key (Ctrl+S) while the table itself has the focus, when the host
    // persists; in an open cell editor always: its text is staged first, then what is staged is
    // persisted (a refused text stays in the editor and nothing is persisted).
    bool handleCommandKey(const QKeyEvent &key) override;

protected Q_SLOTS:
    // Every road out of an in-place edit (the delegate's focus loss, a new current cell, Escape)
    // comes through these two.
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

protected:
    bool event(QEvent *event) override;
    void updateEditorGeometries() override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    QMenu *buildMenu(int row, int column);
    void cellDoubleClicked(const QModelIndex &index);
    void beginEdit(const QModelIndex &index);
    void editorOpened(QWidget *editor, const QModelIndex &index);
    // Hands the open editor's text to the host; false while the host refuses it (the editor then
    // keeps it and the note says why). An unchanged text is nothing to hand over. `again` asks the
    // host again about a text it refused before, and beeps when it refuses once more.
    bool handOverEdit(bool again);
    void forgetEdit();
    void placeRefusalNote();
    void setLastClickedColumnNull();
    void updateSortIndicator();
    void reportSelection();
    QString columnName(int column) const;
    bool isEditableColumn(int column) const;

    AppSeams m_seams;
    GridModel *m_model;
    GridDelegate *m_delegate;
    TypedHeaderView *m_header;
    GridActions m_actions;
    InspectorFactory m_inspector;
    int m_lastClickedColumn = -1;
    bool m_persistKeyTaken = false;
    // The open in-place edit: its editor, cell and column, the host's refusal of its text (and
    // the text refused), and its place among the host's open inputs.
    QPointer<QLineEdit> m_editor;
    QPersistentModelIndex m_editIndex;
    QString m_editColumn;
    std::optional<QString> m_refusal;
    QString m_refusedText;
    OpenInputs::Handle m_editInput;
    kit::RefusalNote *m_refusalNote = nullptr;
    QPointer<QMenu> m_menu;
    QPointer<QFrame> m_popup;
};

} // namespace pelidor
