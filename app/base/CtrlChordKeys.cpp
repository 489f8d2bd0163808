#include "app/base/CtrlChordKeys.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>

#include <xcb/xproto.h>

namespace pelidor {

namespace {

// Qt offers no setter for a key event's text; its subclasses may name the member.
struct KeyText : QKeyEvent {
    static void clear(QKeyEvent &key) { (key.*(&KeyText::m_text)).clear(); }
};

// Whether Qt composes dead keys itself: no other input method is chosen (one of those handles
// the keys it is given, chords included, and keeps what it composes beyond a reset).
bool qtComposes()
{
    const QString chosen = qEnvironmentVariable("QT_IM_MODULE");
    return qEnvironmentVariableIsEmpty("QT_IM_MODULES") && (chosen.isEmpty() || chosen == QLatin1String("compose"));
}

} // namespace

void CtrlChordKeys::install(QCoreApplication &application)
{
    auto *keys = new CtrlChordKeys(&application);
    application.installEventFilter(keys);
    if (qtComposes())
        application.installNativeEventFilter(keys);
}

bool CtrlChordKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    // AltGr is the third level's shift, the fifth modifier of X11's keymaps.
    const uint16_t state = static_cast<const xcb_key_press_event_t *>(message)->state;
    const bool chord = (state & XCB_MOD_MASK_CONTROL) && !(state & XCB_MOD_MASK_5);
    if (chord || m_afterChord)
        QGuiApplication::inputMethod()->reset();
    m_afterChord = chord;
    return false;
}

bool CtrlChordKeys::isChord(const QKeyEvent &key)
{
    return key.modifiers().testFlag(Qt::ControlModifier) && !key.modifiers().testFlag(Qt::GroupSwitchModifier);
}

bool CtrlChordKeys::eventFilter(QObject *, QEvent *event)
{
    // The press itself goes on, as it came, only without its text: a copy sent in its place would
    // be no spontaneous press, which Qt matches against the shortcuts once more (a command's key
    // would run twice).
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty() && isChord(*key))
            KeyText::clear(*key);
    }
    return false;
}

} // namespace pelidor
