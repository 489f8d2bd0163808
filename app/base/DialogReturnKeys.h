#pragma once

#include <QObject>

class QCoreApplication;
class QKeyEvent;
class QWidget;

namespace pelidor {

// Return and the keypad's Enter answer a dialog (an alert, a sheet, a panel) only when pressed
// alone: with Ctrl, Shift, Alt, Meta or AltGr held they do nothing there. Qt's own push button clicks
// itself on Return whatever is held, and a line edit reports Return whatever is held, so without
// this a command's key pressed again over its question (Ctrl+Return, the run key, over "Run
// against a production database?") would answer the question unread. The dialog's own handling
// of Return already asks for no modifiers. A multi-line text field in a dialog keeps its keys:
// Shift+Return there is a line break. One rule for the whole program, made beside the
// application object.
class DialogReturnKeys final : public QObject
{
    Q_OBJECT
public:
    // Watches the application's key presses until it goes.
    static void install(QCoreApplication &application);

    // Whether a press that reaches `receiver` is a Return held with a modifier in a dialog, which
    // goes nowhere.
    static bool goesNowhere(const QWidget &receiver, const QKeyEvent &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace pelidor
