#include "app/base/DialogReturnKeys.h"

#include "app/base/TextFieldKeys.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>

namespace pelidor {

namespace {

// The keypad's own modifier is no modifier the user holds: keypad Enter is Return. AltGr is one:
// X11 reports it as the group switch, and the key a US keyboard calls Right Alt (Alt, taken here)
// is AltGr on a French or German one, so Return with it held answers on no keyboard.
constexpr Qt::KeyboardModifiers heldModifiers = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier
                                                | Qt::MetaModifier | Qt::GroupSwitchModifier;

} // namespace

void DialogReturnKeys::install(QCoreApplication &application)
{
    application.installEventFilter(new DialogReturnKeys(&application));
}

bool DialogReturnKeys::goesNowhere(const QWidget &receiver, const QKeyEvent &key)
{
    if ((key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) || !(key.modifiers() & heldModifiers))
        return false;
    if (!qobject_cast<const QDialog *>(receiver.window()))
        return false;
    return TextFieldKeys::of(&receiver) != TextFieldKeys::Field::TextArea;
}

bool DialogReturnKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!goesNowhere(*static_cast<QWidget *>(watched), *key))
        return false;
    // Taken, so the press goes on to no parent either.
    key->accept();
    return true;
}

} // namespace pelidor
