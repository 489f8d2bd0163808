#include "app/base/TextFieldKeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <array>

namespace pelidor {

namespace {

using StandardKey = QKeySequence::StandardKey;

// The standard keys both Qt's line edit and its text control edit or move with. They are read
// from the platform's key scheme when a key is matched, as the fields match them.
constexpr std::array fieldEditingKeys{
    StandardKey::Undo,
    StandardKey::Redo,
    StandardKey::Cut,
    StandardKey::Copy,
    StandardKey::Paste,
    StandardKey::SelectAll,
    StandardKey::Delete,
    StandardKey::Backspace,
    StandardKey::DeleteStartOfWord,
    StandardKey::DeleteEndOfWord,
    StandardKey::DeleteEndOfLine,
    StandardKey::MoveToNextChar,
    StandardKey::MoveToPreviousChar,
    StandardKey::MoveToNextWord,
    StandardKey::MoveToPreviousWord,
    StandardKey::MoveToNextLine,
    StandardKey::MoveToPreviousLine,
    StandardKey::MoveToNextPage,
    StandardKey::MoveToPreviousPage,
    StandardKey::MoveToStartOfLine,
    StandardKey::MoveToEndOfLine,
    StandardKey::MoveToStartOfBlock,
    StandardKey::MoveToEndOfBlock,
    StandardKey::MoveToStartOfDocument,
    StandardKey::MoveToEndOfDocument,
    StandardKey::SelectNextChar,
    StandardKey::SelectPreviousChar,
    StandardKey::SelectNextWord,
    StandardKey::SelectPreviousWord,
    StandardKey::SelectNextLine,
    StandardKey::SelectPreviousLine,
    StandardKey::SelectNextPage,
    StandardKey::SelectPreviousPage,
    StandardKey::SelectStartOfLine,
    StandardKey::SelectEndOfLine,
    StandardKey::SelectStartOfBlock,
    StandardKey::SelectEndOfBlock,
    StandardKey::SelectStartOfDocument,
    StandardKey::SelectEndOfDocument,
};

} // namespace

TextFieldKeys::Field TextFieldKeys::of(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return line->isReadOnly() ? Field::None : Field::LineEdit;
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return plain->isReadOnly() ? Field::None : Field::TextArea;
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return rich->isReadOnly() ? Field::None : Field::TextArea;
    return Field::None;
}

bool TextFieldKeys::keeps(Field field, const QKeyEvent &key)
{
    if (field == Field::None)
        return false;
    for (const StandardKey standard : fieldEditingKeys) {
        if (key.matches(standard))
            return true;
    }
    if (field != Field::LineEdit)
        return false;
    // The line edit also clears its whole line (X11's Ctrl+U), and deletes the previous word on
    // Backspace with Ctrl and any other modifiers, beyond the scheme's Delete Start of Word.
    return key.matches(StandardKey::DeleteCompleteLine)
           || (key.key() == Qt::Key_Backspace && key.modifiers().testFlag(Qt::ControlModifier));
}

} // namespace pelidor
