#include "app/base/DialogReturnKeys.h"

#include "app/base/TextFieldKeys.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>

#include <xcb/xproto.h>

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
    auto *keys = new DialogReturnKeys(&application);
    application.installEventFilter(keys);
    application.installNativeEventFilter(keys);
}

bool DialogReturnKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const int type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // A release has the press's layout.
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    if (type == XCB_KEY_RELEASE)
        m_releasedAt[key->detail] = key->time;
    else
        m_repeated[key->detail] = key->time == m_releasedAt[key->detail];
    return false;
}

bool DialogReturnKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // A repeat is the key held since before: it may have opened the dialog itself.
    const quint32 keycode = key->nativeScanCode();
    const bool repeat = key->isAutoRepeat() || (keycode < m_repeated.size() && m_repeated[keycode]);
    if (!(key->modifiers() & heldModifiers) && !repeat)
        return false;
    auto *receiver = static_cast<QWidget *>(watched);
    if (!qobject_cast<const QDialog *>(receiver->window())
        || TextFieldKeys::of(receiver) == TextFieldKeys::Field::TextArea)
        return false;
    // Taken, so the press goes on to no parent either.
    key->accept();
    return true;
}

} // namespace pelidor
