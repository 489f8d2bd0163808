/*
 * Turns the focused control of a window into a record of edit actions, and signals when that
 * record may be out of date. actionsOf() picks a builder by the control's class; the builder reads
 * the control's state once into flags and binds each action to the control through a guarded
 * pointer. The flags are therefore a snapshot, and a listener has to call actions() again after
 * each changed(). follow() keeps the signal connections on the one control that has the focus. A
 * new kind of control needs a branch in both actionsOf() and follow(), or its menu state would not
 * be refreshed as it is edited.
 */
#include "app/shell/EditTarget.h"

#include "app/grid/DataGridView.h"
#include "app/sqleditor/ScintillaIncludes.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace pelidor {

namespace {

// Only text counts: with just an image on the clipboard this is false, and the controls that rely
// on it offer no paste.
bool clipboardHasText()
{
    return !QGuiApplication::clipboard()->text().isEmpty();
}

// Each action finds the control again when it runs.
template <typename Control>
std::function<void()> on(Control *control, void (*act)(Control &))
{
    // The QPointer turns null when the control is destroyed, so an action kept longer than its
    // control does nothing. Callers name the template argument because a lambda converts to the
    // function pointer only once the parameter type is fixed.
    return [control = QPointer<Control>(control), act] {
        if (control)
            act(*control);
    };
}

EditActions lineEditActions(QLineEdit *field)
{
    const bool writable = !field->isReadOnly();
    // A password's text is never handed out.
    const bool shownText = field->echoMode() == QLineEdit::Normal;
    // A selection in a writable password field gives canCut and canCopy false but canDelete true,
    // since deleting puts no text on the clipboard.
    const bool selection = field->hasSelectedText();
    return EditActions{
        .canUndo = writable && field->isUndoAvailable(),
        .canRedo = writable && field->isRedoAvailable(),
        .canCut = writable && selection && shownText,
        .canCopy = selection && shownText,
        .canPaste = writable && clipboardHasText(),
        .canDelete = writable && selection,
        .canSelectAll = !field->text().isEmpty(),
        .undo = on<QLineEdit>(field, [](QLineEdit &f) { f.undo(); }),
        .redo = on<QLineEdit>(field, [](QLineEdit &f) { f.redo(); }),
        .cut = on<QLineEdit>(field, [](QLineEdit &f) { f.cut(); }),
        .copy = on<QLineEdit>(field, [](QLineEdit &f) { f.copy(); }),
        .paste = on<QLineEdit>(field, [](QLineEdit &f) { f.paste(); }),
        .deleteSelection = on<QLineEdit>(field, [](QLineEdit &f) { f.del(); }),
        .selectAll = on<QLineEdit>(field, [](QLineEdit &f) { f.selectAll(); }),
    };
}

// QTextEdit and QPlainTextEdit alike.
template <typename TextArea>
EditActions textAreaActions(TextArea *area)
{
    const bool writable = !area->isReadOnly();
    const bool selection = area->textCursor().hasSelection();
    // The undo history belongs to the document, so its availability is asked there and not of the
    // widget.
    const QTextDocument *document = area->document();
    // Paste is left to the control's own canPaste(), as a text area may accept more than plain
    // text.
    return EditActions{
        .canUndo = writable && document->isUndoAvailable(),
        .canRedo = writable && document->isRedoAvailable(),
        .canCut = writable && selection,
        .canCopy = selection,
        .canPaste = writable && area->canPaste(),
        .canDelete = writable && selection,
        .canSelectAll = !document->isEmpty(),
        .undo = on<TextArea>(area, [](TextArea &a) { a.undo(); }),
        .redo = on<TextArea>(area, [](TextArea &a) { a.redo(); }),
        .cut = on<TextArea>(area, [](TextArea &a) { a.cut(); }),
        .copy = on<TextArea>(area, [](TextArea &a) { a.copy(); }),
        .paste = on<TextArea>(area, [](TextArea &a) { a.paste(); }),
        .deleteSelection = on<TextArea>(area,
                                        [](TextArea &a) {
                                            // textCursor() returns a copy. Removing through it
                                            // edits the document, and setting it back makes the
                                            // widget's cursor the one left after the removal, with
                                            // no selection.
                                            QTextCursor cursor = a.textCursor();
                                            cursor.removeSelectedText();
                                            a.setTextCursor(cursor);
                                        }),
        .selectAll = on<TextArea>(area, [](TextArea &a) { a.selectAll(); }),
    };
}

EditActions scintillaActions(QsciScintilla *editor)
{
    const bool writable = !editor->isReadOnly();
    const bool selection = editor->hasSelectedText();
    // SCI_CANPASTE speaks for the editor, so the clipboard is checked separately. The argument of
    // selectAll(true) means select; false would clear the selection.
    return EditActions{
        .canUndo = writable && editor->isUndoAvailable(),
        .canRedo = writable && editor->isRedoAvailable(),
        .canCut = writable && selection,
        .canCopy = selection,
        .canPaste = writable && editor->SendScintilla(QsciScintillaBase::SCI_CANPASTE) != 0 && clipboardHasText(),
        .canDelete = writable && selection,
        .canSelectAll = editor->length() > 0,
        .undo = on<QsciScintilla>(editor, [](QsciScintilla &e) { e.undo(); }),
        .redo = on<QsciScintilla>(editor, [](QsciScintilla &e) { e.redo(); }),
        .cut = on<QsciScintilla>(editor, [](QsciScintilla &e) { e.cut(); }),
        .copy = on<QsciScintilla>(editor, [](QsciScintilla &e) { e.copy(); }),
        .paste = on<QsciScintilla>(editor, [](QsciScintilla &e) { e.paste(); }),
        .deleteSelection = on<QsciScintilla>(editor, [](QsciScintilla &e) { e.removeSelectedText(); }),
        .selectAll = on<QsciScintilla>(editor, [](QsciScintilla &e) { e.selectAll(true); }),
    };
}

EditActions gridActions(DataGridView *grid)
{
    // One selected row is enough for copying. The actions not named here keep the defaults of
    // EditActions.
    return EditActions{
        .canCopy = !grid->selectedRowList().isEmpty(),
        .copy = on<DataGridView>(grid, [](DataGridView &g) { g.copySelectedRows(); }),
    };
}

} // namespace

EditTarget::EditTarget(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
    // focusChanged comes for the whole application, so follow() also runs when the focus moves in
    // another window and has to sort those calls out itself.
    connect(qApp, &QApplication::focusChanged, this, &EditTarget::follow);
    // The clipboard decides whether paste is possible, so its changes are passed on even though
    // the focus stays where it is.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditTarget::changed);
    // Picks up a control that already had the focus before this object existed, for which no
    // focusChanged would come.
    follow();
}

std::optional<EditActions> EditTarget::actions() const
{
    // This is the window's own focus widget, not the application's, so it still names the control
    // while another window is active. m_window is used unchecked and has to be alive here.
    return actionsOf(m_window->focusWidget());
}

std::optional<EditActions> EditTarget::actionsOf(QWidget *control)
{
    // qobject_cast gives null for a null pointer, so a window without a focus widget falls through
    // to nullopt.
    if (auto *field = qobject_cast<QLineEdit *>(control))
        return lineEditActions(field);
    if (auto *area = qobject_cast<QTextEdit *>(control))
        return textAreaActions(area);
    if (auto *area = qobject_cast<QPlainTextEdit *>(control))
        return textAreaActions(area);
    if (auto *editor = qobject_cast<QsciScintilla *>(control))
        return scintillaActions(editor);
    if (auto *grid = qobject_cast<DataGridView *>(control))
        return gridActions(grid);
    return std::nullopt;
}

void EditTarget::follow()
{
    QWidget *focus = m_window->focusWidget();
    // The control is already connected; going on would only rebuild the same connections and send
    // a needless changed().
    if (focus == m_followed)
        return;
    // Without this the control that lost the focus would go on reporting, and each return to it
    // would add another set of connections.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_followed = focus;
    const auto tell = [this] { Q_EMIT changed(); };
    if (auto *field = qobject_cast<QLineEdit *>(focus)) {
        m_connections = {connect(field, &QLineEdit::textChanged, this, tell),
                         connect(field, &QLineEdit::selectionChanged, this, tell)};
    } else if (auto *area = qobject_cast<QTextEdit *>(focus)) {
        m_connections = {connect(area, &QTextEdit::textChanged, this, tell),
                         connect(area, &QTextEdit::selectionChanged, this, tell)};
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) {
        m_connections = {connect(plain, &QPlainTextEdit::textChanged, this, tell),
                         connect(plain, &QPlainTextEdit::selectionChanged, this, tell)};
    } else if (auto *editor = qobject_cast<QsciScintilla *>(focus)) {
        m_connections = {connect(editor, &QsciScintilla::textChanged, this, tell),
                         connect(editor, &QsciScintilla::selectionChanged, this, tell)};
    } else if (auto *grid = qobject_cast<DataGridView *>(focus); grid && grid->selectionModel()) {
        m_connections = {connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, tell)};
    }
    // Sent for an unsupported control or none as well, so that listeners drop the actions of the
    // control before.
    Q_EMIT changed();
}

} // namespace pelidor
