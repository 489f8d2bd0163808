/*
 * Wraps a Scintilla editor for callers that count in UTF-16 units, translating offsets to and from
 * Scintilla's byte positions. A key press passes through a fixed chain: the open popup, this
 * class's own commands, the bindings it drops, and Scintilla last. Keys used by the first two are
 * also claimed in handlesShortcut, which has to stay in step with that chain. Completion runs
 * through two callbacks set from outside, one supplying the popup's items and the other inserting
 * the chosen one.
 */
#include "app/sqleditor/SQLTextView.h"

#include "app/sqleditor/SQLCompletionItem.h"
#include "app/sqleditor/SQLCompletionPopup.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace pelidor {

namespace {

using Base = QsciScintillaBase;

// Looks at one UTF-16 unit, not a whole character. Both halves of a surrogate pair are above 0x80,
// so a word never ends in the middle of one. The price is that non-ASCII spaces and punctuation
// count too, such as the no-break space, 0xA0.
bool isWordUnit(QChar unit)
{
    const char16_t value = unit.unicode();
    return value >= 0x80 || value == u'_' || (value >= u'0' && value <= u'9') || (value >= u'a' && value <= u'z')
           || (value >= u'A' && value <= u'Z');
}

// Scintilla's own bindings that would take keys the editor or the application's menus use.
bool isRemovedBinding(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers()
                                            & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier
                                               | Qt::MetaModifier);
    // Ctrl with Alt is let through because Windows reports AltGr that way, and on some layouts
    // AltGr types brackets or the backslash.
    if (!(modifiers & Qt::ControlModifier) || (modifiers & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    switch (event->key()) {
    case Qt::Key_D:           // duplicate selection; Ctrl+D is ours, Ctrl+Shift+D is left to others
    case Qt::Key_T:           // transpose and copy lines
    case Qt::Key_BracketLeft: // paragraph up and down
    case Qt::Key_BracketRight:
    // With Shift held, Qt reports the shifted symbol as the key: on a US layout Ctrl+Shift+[
    // arrives as the left brace. The question mark and the bar are listed for the same reason.
    case Qt::Key_BraceLeft:
    case Qt::Key_BraceRight:
    case Qt::Key_Slash: // word parts
    case Qt::Key_Question:
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return true;
    default:
        return false;
    }
}

bool isCompletionKey(const QKeyEvent *event)
{
    return (event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_Space;
}

// Shift must be up. Ctrl+Shift+D fails this test and is then ignored as a removed binding, which
// leaves it to the parent widgets.
bool isNextOccurrenceKey(const QKeyEvent *event)
{
    return (event->modifiers() & Qt::ControlModifier) && !(event->modifiers() & Qt::ShiftModifier)
           && event->key() == Qt::Key_D;
}

} // namespace

SQLTextView::SQLTextView(QWidget *parent) : QsciScintilla(parent), m_popup(new SQLCompletionPopup(this))
{
    // The position conversions and the bytes passed by replaceRange rely on the text being held as
    // UTF-8.
    setUtf8(true);
    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, true);
    // Leaves room for line numbers of five digits; the next margin is closed.
    setMarginWidth(0, QStringLiteral("00000"));
    setMarginWidth(1, 0);
    send(Base::SCI_SETUNDOCOLLECTION, 1);
    // The first message allows several selections, the second makes typing go to all of them
    // instead of the main one, and the third makes a paste go into each.
    send(Base::SCI_SETMULTIPLESELECTION, 1);
    send(Base::SCI_SETADDITIONALSELECTIONTYPING, 1);
    send(Base::SCI_SETMULTIPASTE, Base::SC_MULTIPASTE_EACH);
    // The conversions below ask Scintilla for line indexes in UTF-16 units, which it can answer
    // only while this index is allocated.
    send(Base::SCI_ALLOCATELINECHARACTERINDEX, Base::SC_LINECHARACTERINDEX_UTF16);
    // The horizontal scroll bar follows the widest line drawn so far instead of a fixed 2,000
    // pixels, so a short script shows none.
    send(Base::SCI_SETSCROLLWIDTH, 1);
    send(Base::SCI_SETSCROLLWIDTHTRACKING, 1);
    setAutoCompletionSource(QsciScintilla::AcsNone);
    setAccessibleName(tr("SQL editor"));
    connect(m_popup, &SQLCompletionPopup::chosen, this, &SQLTextView::choose);
}

SQLTextView::~SQLTextView() = default;

void SQLTextView::showDocument(const QsciDocument &document)
{
    setDocument(document);
    // The UTF-16 index is the document's, counted by the views that ask for it.
    send(Base::SCI_ALLOCATELINECHARACTERINDEX, Base::SC_LINECHARACTERINDEX_UTF16);
}

long SQLTextView::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return SendScintilla(message, wParam, lParam);
}

// Adds the units before the last line, taken from the line index, to those counted within it, so
// only one line is scanned. For "é\nab", 5 bytes long, the last line starts at byte 3 with index
// 2, and its 2 units make 4.
qsizetype SQLTextView::utf16Length() const
{
    const long length = send(Base::SCI_GETLENGTH);
    const long lastLine = send(Base::SCI_LINEFROMPOSITION, length);
    const long lastLineStart = send(Base::SCI_POSITIONFROMLINE, lastLine);
    return send(Base::SCI_INDEXPOSITIONFROMLINE, lastLine, Base::SC_LINECHARACTERINDEX_UTF16)
           + send(Base::SCI_COUNTCODEUNITS, lastLineStart, length);
}

long SQLTextView::positionFromUTF16(qsizetype offset) const
{
    // Clamping comes first because Scintilla answers 0 when a relative step leaves the document,
    // which would send an offset past the end to the start of the text.
    offset = std::clamp<qsizetype>(offset, 0, utf16Length());
    const long line = send(Base::SCI_LINEFROMINDEXPOSITION, offset, Base::SC_LINECHARACTERINDEX_UTF16);
    const long lineStart = send(Base::SCI_POSITIONFROMLINE, line);
    const long lineOffset = send(Base::SCI_INDEXPOSITIONFROMLINE, line, Base::SC_LINECHARACTERINDEX_UTF16);
    if (offset == lineOffset)
        return lineStart;
    // Steps from the line's start by the units left over. In "é\nab", offset 3 is on the line with
    // index 2 and start byte 3, so one unit further gives byte 4.
    return send(Base::SCI_POSITIONRELATIVECODEUNITS, lineStart, long(offset - lineOffset));
}

// The reverse of positionFromUTF16: in "é\nab", byte 4 is one unit past the start of a line with
// index 2, giving 3.
qsizetype SQLTextView::utf16FromPosition(long position) const
{
    position = std::clamp(position, 0L, send(Base::SCI_GETLENGTH));
    const long line = send(Base::SCI_LINEFROMPOSITION, position);
    const long lineStart = send(Base::SCI_POSITIONFROMLINE, line);
    return send(Base::SCI_INDEXPOSITIONFROMLINE, line, Base::SC_LINECHARACTERINDEX_UTF16)
           + send(Base::SCI_COUNTCODEUNITS, lineStart, position);
}

UTF16Range SQLTextView::primarySelection() const
{
    // Scintilla returns the smaller position as the start even when the selection was made
    // backwards, so the range is never inverted.
    return {utf16FromPosition(send(Base::SCI_GETSELECTIONSTART)), utf16FromPosition(send(Base::SCI_GETSELECTIONEND))};
}

void SQLTextView::setPrimarySelection(UTF16Range range)
{
    // Unlike setting the selection list, this claims the selection: assistive technology and the
    // desktop's primary selection learn of it as they do of one made with the mouse.
    send(Base::SCI_SETSEL, positionFromUTF16(range.lowerBound), positionFromUTF16(range.upperBound));
    Q_EMIT caretMayHaveMoved();
}

QList<UTF16Range> SQLTextView::selections() const
{
    QList<UTF16Range> ranges;
    // A bare caret counts as an empty selection, so there is an entry for each caret.
    const long count = send(Base::SCI_GETSELECTIONS);
    for (long i = 0; i < count; ++i) {
        ranges.append({utf16FromPosition(send(Base::SCI_GETSELECTIONNSTART, i)),
                       utf16FromPosition(send(Base::SCI_GETSELECTIONNEND, i))});
    }
    return ranges;
}

void SQLTextView::replaceRange(UTF16Range range, const QString &replacement)
{
    const QByteArray bytes = replacement.toUtf8();
    // Replacing the target removes the old text and inserts the new; the group makes one undo step
    // of both. Working on the target means the range need not be selected first.
    send(Base::SCI_BEGINUNDOACTION);
    send(Base::SCI_SETTARGETRANGE, positionFromUTF16(range.lowerBound), positionFromUTF16(range.upperBound));
    SendScintilla(Base::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
    send(Base::SCI_ENDUNDOACTION);
    Q_EMIT caretMayHaveMoved();
}

void SQLTextView::scrollRangeIntoView(UTF16Range range)
{
    send(Base::SCI_SCROLLRANGE, positionFromUTF16(range.lowerBound), positionFromUTF16(range.upperBound));
}

void SQLTextView::scrollToLineStarts()
{
    // A width of 1 restarts the width tracking that the constructor turned on.
    send(Base::SCI_SETSCROLLWIDTH, 1);
    send(Base::SCI_SETXOFFSET, 0);
}

// In "SELECT user_id, x", offset 10 gives 7 to 14, and so does offset 14, just behind the word.
// Offset 15, between the comma and the space, gives the empty range 15 to 15.
UTF16Range SQLTextView::wordRange(qsizetype offset, const QString &text)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    qsizetype start = offset;
    while (start > 0 && isWordUnit(text[start - 1]))
        --start;
    qsizetype end = offset;
    while (end < text.size() && isWordUnit(text[end]))
        ++end;
    return {start, end};
}

void SQLTextView::selectNextOccurrence()
{
    const QString content = text();
    if (content.isEmpty())
        return;
    QList<UTF16Range> ranges = selections();
    if (ranges.isEmpty())
        return;
    // The selections arrive in the order they were made. Sorting by position makes the search go
    // on from the one furthest down the text.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const UTF16Range &a, const UTF16Range &b) { return a.lowerBound < b.lowerBound; });
    const UTF16Range last = ranges.last();
    // With a bare caret, the first press only selects the word there and adds nothing. Other
    // carets are dropped by setPrimarySelection.
    if (last.isEmpty()) {
        const UTF16Range word = wordRange(last.lowerBound, content);
        if (!word.isEmpty())
            setPrimarySelection(word);
        return;
    }

    // Searches after the last selection, then wraps to the text before it. In "id, id, id" with
    // the first selected, the search from 2 finds 4; with only the third selected, nothing follows
    // and the wrap finds 0. Matching is by text alone, so "id" is also found inside "width".
    const QStringView needle = QStringView(content).mid(last.lowerBound, last.length());
    qsizetype found = QStringView(content).indexOf(needle, last.upperBound, Qt::CaseSensitive);
    if (found < 0)
        found = QStringView(content).left(last.lowerBound).indexOf(needle, 0, Qt::CaseSensitive);
    if (found < 0)
        return;
    const UTF16Range next{found, found + needle.size()};
    // This message takes the caret first and the anchor second, the reverse of SCI_SETSEL, so the
    // caret lands at the match's end.
    send(Base::SCI_ADDSELECTION, positionFromUTF16(next.upperBound), positionFromUTF16(next.lowerBound));
    scrollRangeIntoView(next);
    viewport()->update();
    Q_EMIT caretMayHaveMoved();
}

void SQLTextView::complete()
{
    if (!completionItems) {
        m_popup->hide();
        return;
    }
    showPopup(completionItems());
}

void SQLTextView::showPopup(QList<SQLCompletionItem> items)
{
    if (items.isEmpty()) {
        m_popup->hide();
        return;
    }
    m_popup->setFont(font());
    m_popup->setItems(std::move(items));
    const long caret = send(Base::SCI_GETCURRENTPOS);
    const long line = send(Base::SCI_LINEFROMPOSITION, caret);
    // The position goes in the second parameter; Scintilla ignores the first. Adding the line's
    // height to y places the popup under the caret's line rather than over it.
    const int x = int(send(Base::SCI_POINTXFROMPOSITION, 0, caret));
    const int y = int(send(Base::SCI_POINTYFROMPOSITION, 0, caret)) + int(send(Base::SCI_TEXTHEIGHT, line));
    m_popup->showAt(viewport()->mapToGlobal(QPoint(x, y)));
}

void SQLTextView::choose(const SQLCompletionItem &item)
{
    if (insertCompletion)
        insertCompletion(item);
}

// Only says that the key is wanted; the selecting is done when the key press reaches handleKey.
bool SQLTextView::handleCommandKey(const QKeyEvent &key)
{
    return isNextOccurrenceKey(&key);
}

bool SQLTextView::handlesShortcut(const QKeyEvent *event) const
{
    if (isCompletionKey(event) || isNextOccurrenceKey(event))
        return true;
    if (event->key() == Qt::Key_Escape && send(Base::SCI_GETSELECTIONS) > 1)
        return true;
    // Lists the keys popupKey uses up. Left, Right, Home and End are absent because they merely
    // close the popup and then act as usual.
    if (m_popup->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Escape:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool SQLTextView::event(QEvent *event)
{
    // Accepting this event makes Qt deliver the key as a normal key press instead of firing a
    // shortcut bound to it.
    if (event->type() == QEvent::ShortcutOverride && handlesShortcut(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QsciScintilla::event(event);
}

bool SQLTextView::popupKey(QKeyEvent *event)
{
    if (!m_popup->isVisible())
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
        m_popup->moveSelection(-1);
        return true;
    case Qt::Key_Down:
        m_popup->moveSelection(1);
        return true;
    case Qt::Key_PageUp:
        m_popup->moveSelection(-SQLCompletionPopup::visibleRows);
        return true;
    case Qt::Key_PageDown:
        m_popup->moveSelection(SQLCompletionPopup::visibleRows);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        m_popup->chooseCurrent();
        return true;
    case Qt::Key_Escape:
        m_popup->hide();
        return true;
    // Moving the caret sideways closes the popup, and false lets the key still move the caret.
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        m_popup->hide();
        return false;
    default:
        return false;
    }
}

// handleKey returns from several places, so the signal is sent here, once per key press, even if
// no caret moved.
void SQLTextView::keyPressEvent(QKeyEvent *event)
{
    handleKey(event);
    Q_EMIT caretMayHaveMoved();
}

void SQLTextView::inputMethodEvent(QInputMethodEvent *event)
{
    QsciScintilla::inputMethodEvent(event);
    Q_EMIT caretMayHaveMoved();
}

void SQLTextView::handleKey(QKeyEvent *event)
{
    // The popup goes first so that Escape closes it before it can drop extra carets, and Enter or
    // Tab chooses an item instead of editing the text.
    if (popupKey(event))
        return;
    if (isCompletionKey(event)) {
        complete();
        return;
    }
    if (isNextOccurrenceKey(event)) {
        selectNextOccurrence();
        return;
    }
    if (event->key() == Qt::Key_Escape && send(Base::SCI_GETSELECTIONS) > 1) {
        // Selection 0 is the oldest. Reading its caret and anchor separately keeps its direction
        // when it becomes the only one.
        const long caret = send(Base::SCI_GETSELECTIONNCARET, 0);
        const long anchor = send(Base::SCI_GETSELECTIONNANCHOR, 0);
        send(Base::SCI_SETSELECTION, caret, anchor);
        viewport()->update();
        return;
    }
    if (isRemovedBinding(event)) {
        // Ignoring the event passes the key on to the parent widget and keeps it from Scintilla.
        event->ignore();
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

void SQLTextView::mousePressEvent(QMouseEvent *event)
{
    m_popup->hide();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        const QPoint point = event->position().toPoint();
        int gutterWidth = 0;
        // The text begins after all the margins. A Ctrl+click left of that falls through to
        // Scintilla as an ordinary margin click.
        for (int margin = 0; margin < margins(); ++margin)
            gutterWidth += marginWidth(margin);
        if (point.x() >= gutterWidth) {
            const long position = send(Base::SCI_POSITIONFROMPOINT, point.x(), point.y());
            // Equal caret and anchor add an empty selection, which is a new caret. Scintilla's own
            // press handler is skipped on this path, so focus and repaint are seen to here.
            send(Base::SCI_ADDSELECTION, position, position);
            setFocus(Qt::MouseFocusReason);
            viewport()->update();
            event->accept();
            Q_EMIT caretMayHaveMoved();
            return;
        }
    }
    QsciScintilla::mousePressEvent(event);
    Q_EMIT caretMayHaveMoved();
}

void SQLTextView::mouseMoveEvent(QMouseEvent *event)
{
    QsciScintilla::mouseMoveEvent(event);
    // Moving the mouse with no button down cannot drag a selection, so it is not reported.
    if (event->buttons() != Qt::NoButton)
        Q_EMIT caretMayHaveMoved();
}

void SQLTextView::mouseReleaseEvent(QMouseEvent *event)
{
    QsciScintilla::mouseReleaseEvent(event);
    Q_EMIT caretMayHaveMoved();
}

void SQLTextView::focusOutEvent(QFocusEvent *event)
{
    // This works because the popup leaves the focus with the editor; if it took the focus, showing
    // it would close it at once.
    m_popup->hide();
    QsciScintilla::focusOutEvent(event);
}

} // namespace pelidor
