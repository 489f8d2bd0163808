#pragma once

class QKeyEvent;
class QWidget;

namespace pelidor {

// The keys a focused text field edits with, which it keeps over the window's commands: the
// editing keys Qt's own fields answer in the running platform's key scheme. Where the scheme gives
// a command's key to editing (X11's Delete is also Ctrl+D, its Delete to End of Line Ctrl+K) or a
// field answers it beyond the standard keys (a line edit deletes the previous word on
// Ctrl+Shift+Backspace), the user pressing it in a field means the edit, never the command.
class TextFieldKeys
{
public:
    // The kinds that edit differently: a line edit answers more of the keys than the multi-line
    // fields (QPlainTextEdit, QTextEdit), which share Qt's text control.
    enum class Field { None, LineEdit, TextArea };

    // The kind of text field `widget` is; None for any other widget and for a read-only field,
    // which edits nothing.
    static Field of(const QWidget *widget);
    // Whether a field of that kind edits with the key (matched as the field matches it).
    static bool keeps(Field field, const QKeyEvent &key);
};

} // namespace pelidor
