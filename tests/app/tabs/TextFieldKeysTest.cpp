// The keys a focused text field keeps over the window's commands, in the key scheme of the
// platform the test runs on: offscreen (Windows' scheme) here, and X11's on Xvfb, where Delete is
// also Ctrl+D and Ctrl+K deletes to the end of the line (tests/CMakeLists.txt runs both).

#include "app/base/TextFieldKeys.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextEdit>

#include <memory>

using namespace pelidor;

namespace {

using Field = TextFieldKeys::Field;

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

TEST(TextFieldKeysTest, AFieldKeepsTheKeysItEditsWithInThePlatformsScheme)
{
    // Which kinds keep a key: line edits only, both kinds of field, or neither.
    enum Kept { Neither, LineEdits, Both };
    struct Case {
        QKeyCombination key;
        Kept onX11;
        Kept elsewhere;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const QList<Case> cases{
        // Keys the scheme gives editing that are also commands' keys.
        {Qt::CTRL | Qt::Key_D, Both, Neither},                 // Delete; Duplicate Rows
        {Qt::CTRL | Qt::Key_K, Both, Neither},                 // Delete to End of Line; Focus Database Picker
        {ctrlShift | Qt::Key_Backspace, LineEdits, LineEdits}, // the previous word; Discard Staged Edits
        // Keys of the scheme no command has.
        {Qt::CTRL | Qt::Key_Backspace, Both, Both},
        {Qt::CTRL | Qt::Key_Delete, Both, Both},
        {Qt::SHIFT | Qt::Key_Delete, Both, Both},
        {Qt::KeypadModifier | Qt::Key_Delete, Both, Both},
        {Qt::CTRL | Qt::Key_U, LineEdits, Neither}, // X11's Delete Complete Line, Underline elsewhere
        {Qt::CTRL | Qt::Key_E, Both, Neither},      // X11's End of Line
        {Qt::CTRL | Qt::Key_Y, Neither, Both},      // Redo outside X11
        {ctrlShift | Qt::Key_Z, Both, Both},
        {Qt::CTRL | Qt::Key_A, Both, Both},
        {Qt::CTRL | Qt::Key_V, Both, Both},
        {ctrlShift | Qt::Key_Right, Both, Both},
        {Qt::SHIFT | Qt::Key_End, Both, Both},
        // Commands' keys no field edits with.
        {Qt::CTRL | Qt::Key_W, Neither, Neither},
        {Qt::CTRL | Qt::Key_Return, Neither, Neither},
        {Qt::CTRL | Qt::Key_S, Neither, Neither},
        {Qt::CTRL | Qt::Key_Slash, Neither, Neither},
        {Qt::CTRL | Qt::Key_P, Neither, Neither},
        {ctrlShift | Qt::Key_V, Neither, Neither},
        {ctrlShift | Qt::Key_P, Neither, Neither},
        {Qt::CTRL | Qt::Key_Period, Neither, Neither},
    };
    const bool x11 = onX11();
    for (const Case &c : cases) {
        const QKeyEvent press(QEvent::KeyPress, c.key.key(), c.key.keyboardModifiers());
        const Kept kept = x11 ? c.onX11 : c.elsewhere;
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        EXPECT_EQ(TextFieldKeys::keeps(Field::LineEdit, press), kept != Neither);
        EXPECT_EQ(TextFieldKeys::keeps(Field::TextArea, press), kept == Both);
        EXPECT_FALSE(TextFieldKeys::keeps(Field::None, press));
    }
}

// Only a field that can be edited keeps keys; a read-only one, a browser or a button keep none.
TEST(TextFieldKeysTest, OnlyEditableTextFieldsAreFields)
{
    auto readOnly = [](auto *field) {
        field->setReadOnly(true);
        return field;
    };
    const QList<std::pair<QWidget *, Field>> widgets{
        {new QLineEdit, Field::LineEdit},      {readOnly(new QLineEdit), Field::None},
        {new QPlainTextEdit, Field::TextArea}, {readOnly(new QPlainTextEdit), Field::None},
        {new QTextEdit, Field::TextArea},      {readOnly(new QTextEdit), Field::None},
        {new QTextBrowser, Field::None},       {new QPushButton, Field::None},
    };
    for (const auto &[widget, field] : widgets) {
        EXPECT_EQ(TextFieldKeys::of(widget), field) << widget->metaObject()->className();
        delete widget;
    }
    EXPECT_EQ(TextFieldKeys::of(nullptr), Field::None);
}
