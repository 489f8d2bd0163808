#include "app/base/CtrlChordKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace pelidor {

namespace {

// Qt offers no setter for a key event's text; its subclasses may name the member.
struct KeyText : QKeyEvent {
    static void clear(QKeyEvent &key) { (key.*(&KeyText::m_text)).clear(); }
};

} // namespace

void CtrlChordKeys::install(QCoreApplication &application)
{
    application.installEventFilter(new CtrlChordKeys(&application));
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
