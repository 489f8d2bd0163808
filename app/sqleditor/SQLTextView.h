#pragma once

#include "app/base/CommandKeyResponder.h"
#include "app/sqleditor/SQLCompletionItem.h"
#include "app/sqleditor/ScintillaIncludes.h"
#include "core/sql/UTF16Range.h"

#include <QList>
#include <QString>

#include <functional>

namespace pelidor {

class SQLCompletionPopup;

// The text view of the SQL editor: a Scintilla editor with a line-number gutter, undo and
// several carets, which adds
// - Ctrl+click: adds a caret after the existing ones;
// - Ctrl+D: selects the word at the caret, then adds the next occurrence of the last selection;
// - Ctrl+Space: asks for completion at once;
// - Escape with several carets: keeps only the oldest one;
// and shows the completion popup, which leaves the keyboard focus here. A chord with Ctrl (AltGr's
// level aside) reaches it without its text (CtrlChordKeys), so it does Scintilla's own binding of
// it, or nothing. Ctrl+D is the key of a window command as well: the view takes it for itself
// (CommandKeyResponder).
//
// Scintilla counts positions in UTF-8 bytes; everything this class offers counts UTF-16 units
// of the text, as the store and the text tools do.
class SQLTextView : public QsciScintilla, public CommandKeyResponder
{
    Q_OBJECT
public:
    explicit SQLTextView(QWidget *parent = nullptr);
    bool handleCommandKey(const QKeyEvent &key) override;
    ~SQLTextView() override;

    // Asked for the items to offer at the caret; an empty list shows no popup.
    std::function<QList<SQLCompletionItem>()> completionItems;
    // Called with the item the user chose from the popup.
    std::function<void(const SQLCompletionItem &)> insertCompletion;

    // Shows the document (with its text, undo history and indicators) instead of the view's own;
    // the view keeps its selections, scrolling and styles.
    void showDocument(const QsciDocument &document);

    // Position conversions; offsets and positions are clamped to the text.
    long positionFromUTF16(qsizetype offset) const;
    qsizetype utf16FromPosition(long position) const;
    qsizetype utf16Length() const;

    // The main selection (where typing goes) in UTF-16 units.
    UTF16Range primarySelection() const;
    // Leaves a single selection: the range, the caret at its end.
    void setPrimarySelection(UTF16Range range);
    // Every selection, in the order they were made (the oldest first).
    QList<UTF16Range> selections() const;
    // Replaces a range with a text as one undoable edit.
    void replaceRange(UTF16Range range, const QString &replacement);
    void scrollRangeIntoView(UTF16Range range);
    // Scrolls back to the lines' start, and lets the horizontal scroll bar span only the lines
    // drawn from now on: after the text was replaced, the view would otherwise stay scrolled to
    // where a longer line of the old text was.
    void scrollToLineStarts();

    // Ctrl+D.
    void selectNextOccurrence();
    // Asks for the completion items at the caret and shows them, or hides the popup when there
    // are none.
    void complete();
    SQLCompletionPopup *completionPopup() const { return m_popup; }

    // The word around a UTF-16 offset: the run of word units (ASCII letters and digits, "_", any
    // unit from 0x80 up) that reaches the offset from either side; empty between two other units.
    static UTF16Range wordRange(qsizetype offset, const QString &text);

Q_SIGNALS:
    // A key, an input method, a click or drag, or a selection change made through this class
    // has been handled: the carets may stand elsewhere. (Scintilla's own notice of that comes
    // only with the next repaint.)
    void caretMayHaveMoved();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
    bool handlesShortcut(const QKeyEvent *event) const;
    void handleKey(QKeyEvent *event);
    bool popupKey(QKeyEvent *event);
    void showPopup(QList<SQLCompletionItem> items);
    void choose(const SQLCompletionItem &item);

    SQLCompletionPopup *m_popup = nullptr;
};

} // namespace pelidor
