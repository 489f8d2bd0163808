// A chord with Ctrl types into no control of the program: each kind of control that takes typed
// text, each press as X11 delivers it, with its character as the press's text.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>

namespace {

// A control as the press finds it, and what it then shows.
struct Control {
    const char *name;
    std::function<QWidget *(QWidget &parent)> make;
    std::function<QString(QWidget *)> shows;
    // What it shows after a press that types `text`; the empty text is what it shows untouched.
    std::function<QString(const QString &text)> typed;
};

template <typename Field>
Control field(const char *name)
{
    return {name, [](QWidget &parent) { return new Field(&parent); },
            [](QWidget *widget) {
                if constexpr (std::is_same_v<Field, QLineEdit>)
                    return static_cast<QLineEdit *>(widget)->text();
                else
                    return static_cast<QPlainTextEdit *>(widget)->toPlainText();
            },
            [](const QString &text) { return text; }};
}

} // namespace

TEST(CtrlChordKeysTest, AChordTypesIntoNoControl)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const struct {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool types;
    } presses[] = {
        {"Ctrl+;", Qt::Key_Semicolon, ctrl, QStringLiteral(";"), false},
        {"Ctrl+Shift+.", Qt::Key_Greater, ctrl | Qt::ShiftModifier, QStringLiteral(">"), false},
        {"Ctrl+keypad +", Qt::Key_Plus, ctrl | Qt::KeypadModifier, QStringLiteral("+"), false},
        {"Ctrl+Alt+;", Qt::Key_Semicolon, ctrl | Qt::AltModifier, QStringLiteral(";"), false},
        {"Ctrl+Meta+.", Qt::Key_Greater, ctrl | Qt::MetaModifier | Qt::ShiftModifier, QStringLiteral(">"), false},
        // What still types: no Ctrl, or AltGr's level (with Ctrl too)
        {"Shift+.", Qt::Key_Greater, Qt::ShiftModifier, QStringLiteral(">"), true},
        {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"), true},
        {"AltGr+e", Qt::Key(0x20ac), Qt::GroupSwitchModifier, QStringLiteral("€"), true},
        {"Ctrl+AltGr+e", Qt::Key(0x20ac), ctrl | Qt::GroupSwitchModifier, QStringLiteral("€"), true},
    };
    const Control controls[] = {
        field<QLineEdit>("line edit"),
        field<QPlainTextEdit>("multi-line field"),
        // A choice picks the item its typed text begins.
        {"choice",
         [](QWidget &parent) {
             auto *choice = new QComboBox(&parent);
             choice->addItems({QStringLiteral("="), QStringLiteral(">"), QStringLiteral("+"), QStringLiteral("€")});
             return choice;
         },
         [](QWidget *widget) { return static_cast<QComboBox *>(widget)->currentText(); },
         [](const QString &text) { return text.isEmpty() ? QStringLiteral("=") : text; }},
    };
    for (const Control &control : controls) {
        for (const auto &press : presses) {
            QWidget parent;
            QWidget *widget = control.make(parent);
            QTest::sendKeyEvent(QTest::Click, widget, press.key, press.text, press.modifiers);
            EXPECT_EQ(control.shows(widget), control.typed(press.types ? press.text : QString()))
                << control.name << ", " << press.what;
        }
    }
}

TEST(CtrlChordKeysTest, AFieldStillEditsWithItsChords)
{
    const QString text = QStringLiteral("SELECT 1");
    QLineEdit line(text);
    QPlainTextEdit area(text);
    area.moveCursor(QTextCursor::End);
    const std::pair<QWidget *, std::function<QString()>> fields[] = {
        {&line, [&line] { return line.text(); }},
        {&area, [&area] { return area.toPlainText(); }},
    };
    for (const auto &[widget, shows] : fields) {
        const char *name = widget->metaObject()->className();
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_Backspace, QStringLiteral("\b"), Qt::ControlModifier);
        EXPECT_EQ(shows(), QStringLiteral("SELECT ")) << name << ": Ctrl+Backspace deletes the word before";
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_Z, QStringLiteral("\x1a"), Qt::ControlModifier);
        EXPECT_EQ(shows(), text) << name << ": Ctrl+Z undoes";
    }
}
