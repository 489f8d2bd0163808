#include "app/grid/DataGridView.h"

#include "app/base/CommandDefinition.h"
#include "app/grid/GridAccessibleTable.h"
#include "app/grid/GridCellText.h"
#include "app/grid/GridDelegate.h"
#include "app/grid/GridFonts.h"
#include "app/grid/GridModel.h"
#include "app/grid/GridSource.h"
#include "app/grid/TypedHeaderView.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/RefusalNote.h"
#include "app/kit/RowHeight.h"
#include "core/util/GridColumnWidth.h"
#include "core/util/LineBreaks.h"
#include "core/util/NameForDisplay.h"

#include <QAccessible>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace pelidor {

namespace {

// The Save command's key, which the grid takes for its host's staged edits.
bool isPersistKey(const QKeyEvent *event)
{
    return CommandDefinition::of(AppCommands::Command::Save).matches(*event);
}

// The width of a cell's text in the cell font, measured only as far as needed to tell that it
// is at least `enough`: a long text is measured by a prefix first.
int cellTextWidth(const QFontMetrics &metrics, const GridCell &cell, int enough)
{
    constexpr qsizetype prefix = 64;
    const QString text = cell.displayText();
    if (text.size() > prefix) {
        const int width = metrics.horizontalAdvance(lineBreaksCollapsed(text.left(prefix)));
        if (width >= enough)
            return width;
    }
    return metrics.horizontalAdvance(GridCellText::measured(cell));
}

} // namespace

DataGridView::DataGridView(GridSource *source, AppSeams seams, QWidget *parent)
    : QTableView(parent)
    , m_seams(std::move(seams))
    , m_model(new GridModel(source, this))
    , m_delegate(new GridDelegate(m_model, this))
    , m_header(new TypedHeaderView(this))
{
    GridAccessibleTable::install();
    // Before the model: setting it lays out the editors, and the note beside them.
    m_refusalNote = new kit::RefusalNote(viewport());
    setHorizontalHeader(m_header);
    setModel(m_model);
    setItemDelegate(m_delegate);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers); // double clicks and "Edit Cell" only
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFont(GridFonts::mono());
    setFrameShape(QFrame::NoFrame); // its hosts draw dividers around it
    m_header->setMinimumSectionSize(int(GridColumnWidth::defaultMin) + intercellSpacing);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Measured against the grid's interface font: its fonts are sized in pixels, so a row is as
    // high at any font setting of the desktop.
    const int rowHeight = kit::rowHeight(kit::RowKind::Grid, GridFonts::uiSemibold());
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);

    const QPointer<DataGridView> self(this);
    m_delegate->onEditorOpened = [self](QWidget *editor, const QModelIndex &index) {
        if (self)
            self->editorOpened(editor, index);
    };
    m_delegate->onSubmit = [self](QWidget *editor) {
        if (self && editor == self->m_editor && self->handOverEdit(true))
            self->closeEditor(editor, QAbstractItemDelegate::NoHint);
    };

    m_delegate->onJump = [self](const QModelIndex &index) {
        if (self && index.isValid() && self->m_actions.fkJump)
            self->m_actions.fkJump(index.row(), self->columnName(index.column()));
    };

    connect(m_header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < m_model->columns().size() && m_actions.cycleSort)
            m_actions.cycleSort(m_model->columns()[section].name);
    });
    // An open menu belongs to the page it was opened on: a new page closes it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (m_menu)
            m_menu->close();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        autosizeColumns();
        updateSortIndicator();
    });
    // An editor goes with its row (a new page, a staged insert removed): nothing of it is left
    // to hand over.
    const auto forgetGoneEdit = [this] {
        if (m_editor && !m_editIndex.isValid())
            forgetEdit();
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, forgetGoneEdit);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, forgetGoneEdit);
    connect(m_model, &GridModel::sortChanged, this, &DataGridView::updateSortIndicator);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &DataGridView::reportSelection);

    autosizeColumns();
    updateSortIndicator();
}

QMenu *DataGridView::openMenu() const
{
    return m_menu;
}

QFrame *DataGridView::inspectorPopup() const
{
    return m_popup;
}

QString DataGridView::columnName(int column) const
{
    if (column < 0 || column >= m_model->columns().size())
        return {};
    return m_model->columns()[column].name;
}

bool DataGridView::isEditableColumn(int column) const
{
    return column >= 0 && column < m_model->columns().size() && m_model->columns()[column].isEditable;
}

QList<int> DataGridView::selectedRowList() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<int> DataGridView::targetRows(int clickedRow) const
{
    if (selectionModel()->isRowSelected(clickedRow, {}))
        return selectedRowList();
    return {clickedRow};
}

// The table view would name the cell by a child index that counts its vertical header, which the
// grid hides; the grid's accessible table has no such children (GridAccessibleTable), so these
// events name the cell by its index there. The rest is the item view's own.
void DataGridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(GridAccessibleTable::childIndex(this, current));
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void DataGridView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (QAccessible::isActive()) {
        const auto announce = [this](const QItemSelection &selection, QAccessible::Event type) {
            const QModelIndex first = selection.indexes().value(0);
            if (!first.isValid())
                return;
            QAccessibleEvent event(this, type);
            event.setChild(GridAccessibleTable::childIndex(this, first));
            QAccessible::updateAccessibility(&event);
        };
        announce(selected, QAccessible::SelectionAdd);
        announce(deselected, QAccessible::SelectionRemove);
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

void DataGridView::reportSelection()
{
    if (!m_actions.selectionChanged)
        return;
    const QList<int> rows = selectedRowList();
    m_actions.selectionChanged(QSet<int>(rows.cbegin(), rows.cend()));
}

void DataGridView::updateSortIndicator()
{
    const std::optional<SortDescriptor> sort = m_model->sortDescriptor();
    const int section = sort ? m_model->columnIndex(sort->column) : -1;
    if (section < 0) {
        m_header->setSort(std::nullopt, -1);
        return;
    }
    m_header->setSort(sort->ascending ? Qt::AscendingOrder : Qt::DescendingOrder, section);
}

void DataGridView::autosizeColumns()
{
    const QList<GridColumn> &columns = m_model->columns();
    const QFontMetrics metrics(GridFonts::mono());
    const int sampled = std::min(m_model->rowCount(), GridColumnWidth::sampleRowCap);
    for (int c = 0; c < columns.size(); ++c) {
        int widest = TypedHeaderView::headerWidth(nameForDisplay(columns[c].name), nameForDisplay(columns[c].typeName));
        const int extra = columns[c].hasForeignKey ? 22 : 8;
        const int widestShown = int(GridColumnWidth::defaultMax);
        // Rows are measured until one needs the widest column there is.
        for (int r = 0; r < sampled && widest < widestShown; ++r) {
            if (const GridCell *cell = m_model->cell(r, c))
                widest = std::max(widest, cellTextWidth(metrics, *cell, widestShown - extra) + extra);
        }
        const double width = GridColumnWidth::resolve(widest, GridColumnWidth::defaultMin, GridColumnWidth::defaultMax);
        setColumnWidth(c, int(width) + intercellSpacing);
    }
}

bool DataGridView::event(QEvent *event)
{
    // Only while the table itself has the focus: an editor's keys that reach it are not its own.
    if (event->type() == QEvent::ShortcutOverride && hasFocus()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPersistKey(key)) {
            // Handled here only when the host takes it; otherwise it goes on to the menus.
            if (handleCommandKey(*key)) {
                event->accept();
                return true;
            }
            return QTableView::event(event);
        }
        if (key->matches(QKeySequence::Copy) || key->key() == Qt::Key_Space || key->key() == Qt::Key_Backspace) {
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

bool DataGridView::handleCommandKey(const QKeyEvent &key)
{
    if (!isPersistKey(&key) || !m_actions.persistShortcut)
        return false;
    if (m_editor && m_editor->hasFocus()) {
        // The key is the grid's in its editor: the typed text goes with what is staged, and a
        // text the host refuses stays in the editor with nothing persisted.
        if (!takeEdit())
            m_actions.persistShortcut();
        return true;
    }
    if (!hasFocus() || !m_actions.persistShortcut())
        return false;
    m_persistKeyTaken = true;
    return true;
}

void DataGridView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        if (m_actions.toggleRowDetail)
            m_actions.toggleRowDetail();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        setLastClickedColumnNull();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelectedRows();
        event->accept();
        return;
    }
    if (isPersistKey(event)) {
        if (std::exchange(m_persistKeyTaken, false))
            event->accept();
        else
            event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DataGridView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // A right click leaves the selection alone: its menu acts on the clicked row or on the
        // selection holding it.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_lastClickedColumn = columnAt(event->position().toPoint().x());
    QTableView::mousePressEvent(event);
}

void DataGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    if (m_delegate->showsJumpButton(index)
        && GridDelegate::jumpButtonRect(visualRect(index)).contains(event->position().toPoint()))
        return; // the button's own second click
    cellDoubleClicked(index);
}

void DataGridView::cellDoubleClicked(const QModelIndex &index)
{
    const int row = index.row();
    const int column = index.column();
    bool editable = isEditableColumn(column);
    if (m_model->rowState(row) == RowEditState::Deleted)
        editable = false;
    const GridCell *cell = m_model->cell(row, column);
    if ((cell && cell->isTruncated) || !editable) {
        presentInspector(row, columnName(column));
        return;
    }
    beginEdit(index);
}

void DataGridView::beginEdit(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // One edit at a time: an editor holding a refused text is shown again rather than left.
    if (m_editor) {
        m_editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    setCurrentIndex(index);
    edit(index);
}

QLineEdit *DataGridView::cellEditor() const
{
    return m_editor;
}

void DataGridView::editorOpened(QWidget *editor, const QModelIndex &index)
{
    forgetEdit();
    m_editor = qobject_cast<QLineEdit *>(editor);
    if (!m_editor)
        return;
    m_editIndex = index;
    m_editColumn = columnName(index.column());
    const QPointer<DataGridView> self(this);
    const QPointer<QLineEdit> line(m_editor);
    connect(m_editor, &QLineEdit::textChanged, this, [this, line](const QString &text) {
        // The note is about the text refused: once that changes, the next hand-over judges the
        // new one.
        if (line == m_editor && m_refusal && text != m_refusedText) {
            m_refusal.reset();
            m_refusalNote->clear();
        }
        if (m_actions.openInputs)
            m_actions.openInputs->noteChanged();
    });
    if (m_actions.openInputs)
        m_editInput = m_actions.openInputs->add({
            .isChanged = [line] { return line && line->text() != GridDelegate::startText(line); },
            .take = [self]() -> std::optional<QString> { return self ? self->takeEdit() : std::nullopt; },
        });
}

bool DataGridView::handOverEdit(bool again)
{
    if (!m_editor || !m_editIndex.isValid()) {
        forgetEdit();
        return true;
    }
    const QString text = m_editor->text();
    // An edit that ends with the text it started with changes nothing: NULL stays NULL, a cut or
    // multi-line value stays whole.
    if (text == GridDelegate::startText(m_editor)) {
        m_refusal.reset();
        m_refusalNote->clear();
        return true;
    }
    // Leaving the cell again (a click, then a new current cell) asks nothing new.
    if (m_refusal && !again && text == m_refusedText)
        return false;
    std::optional<QString> refusal = QStringLiteral("the grid cannot be edited");
    if (m_actions.commitCellEdit)
        refusal = m_actions.commitCellEdit(m_editIndex.row(), m_editColumn, text);
    if (!refusal) {
        m_refusal.reset();
        m_refusalNote->clear();
        return true;
    }
    m_refusal = std::move(refusal);
    m_refusedText = text;
    m_refusalNote->tell(*m_refusal);
    placeRefusalNote();
    m_seams.beeper->beep();
    return false;
}

std::optional<QString> DataGridView::takeEdit()
{
    if (!m_editor)
        return std::nullopt;
    if (!handOverEdit(true)) {
        // The action waits for this text: the keyboard goes back to it from wherever the click
        // that asked took it (a header), so that the next key edits the text, not the grid.
        m_editor->setFocus(Qt::OtherFocusReason);
        return m_refusal;
    }
    if (m_editor)
        closeEditor(m_editor, QAbstractItemDelegate::NoHint);
    return std::nullopt;
}

void DataGridView::forgetEdit()
{
    m_editor = nullptr;
    m_editIndex = QPersistentModelIndex();
    m_editColumn.clear();
    m_refusal.reset();
    m_refusedText.clear();
    m_refusalNote->clear();
    m_editInput.reset();
}

void DataGridView::commitData(QWidget *editor)
{
    if (editor && editor == m_editor) {
        handOverEdit(false);
        return;
    }
    QTableView::commitData(editor);
}

void DataGridView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor && editor == m_editor) {
        // A text the host refused stays where the user typed it; Escape drops it.
        if (m_refusal && hint != QAbstractItemDelegate::RevertModelCache)
            return;
        forgetEdit();
    }
    QTableView::closeEditor(editor, hint);
}

void DataGridView::updateEditorGeometries()
{
    QTableView::updateEditorGeometries();
    placeRefusalNote();
}

void DataGridView::placeRefusalNote()
{
    // Beside its editor, which the view hides while its cell is scrolled away.
    const bool shows = m_editor && m_refusal && !m_editor->isHidden();
    m_refusalNote->setVisible(shows);
    if (!shows)
        return;
    const QRect cell = m_editor->geometry();
    QPoint at(cell.left(), cell.bottom() + 1);
    if (at.y() + m_refusalNote->height() > viewport()->height())
        at.setY(cell.top() - m_refusalNote->height() - 1);
    at.setX(std::clamp(at.x(), 0, std::max(0, viewport()->width() - m_refusalNote->width())));
    m_refusalNote->move(at);
    m_refusalNote->raise();
}

void DataGridView::setLastClickedColumnNull()
{
    const QList<int> rows = selectedRowList();
    if (rows.isEmpty() || m_lastClickedColumn < 0 || m_lastClickedColumn >= m_model->columnCount())
        return;
    if (!isEditableColumn(m_lastClickedColumn)) {
        m_seams.beeper->beep();
        return;
    }
    if (m_actions.setCellsNull)
        m_actions.setCellsNull(rows, columnName(m_lastClickedColumn));
}

void DataGridView::copySelectedRows()
{
    const QList<int> rows = selectedRowList();
    if (!rows.isEmpty() && m_actions.copyRows)
        m_actions.copyRows(rows, CopyFormat::Tsv);
}

void DataGridView::presentInspector(int row, const QString &column)
{
    const int position = m_model->columnIndex(column);
    if (position < 0 || !m_inspector)
        return;
    delete m_popup.data(); // one inspector per grid; its content stops what it was doing
    QWidget *content = m_inspector(row, column);
    if (!content)
        return;
    const QRect cell = visualRect(m_model->index(row, position));
    m_popup = showInspectorPopup(content, this, viewport()->mapToGlobal(cell.bottomLeft() + QPoint(0, 1)));
}

QFrame *DataGridView::showInspectorPopup(QWidget *content, QWidget *parent, const QPoint &globalTopLeft)
{
    auto *popup = new QFrame(parent, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    popup->setObjectName(QStringLiteral("inspectorPopup"));
    kit::Column{content}.attachTo(popup);
    popup->setFixedSize(inspectorWidth, inspectorHeight);
    popup->move(globalTopLeft);
    popup->show();
    return popup;
}

} // namespace pelidor
