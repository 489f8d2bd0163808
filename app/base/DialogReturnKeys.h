#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <array>
#include <bitset>

class QCoreApplication;

namespace pelidor {

// Return and the keypad's Enter answer a dialog (an alert, a sheet, a panel) only when pressed
// alone and anew: with Ctrl, Shift, Alt, Meta or AltGr held, or repeated while held down, they do
// nothing there. Qt's own push button clicks itself on Return whatever is held or repeated, and a
// line edit reports Return whatever is held, so without this a command's key pressed again over
// its question (Ctrl+Return, the run key, over "Run against a production database?") would answer
// the question unread, and so would the run key held down with Ctrl let go first: the key repeats
// as plain Return over the question it opened. The dialog's own handling of Return already asks
// for no modifiers. A multi-line text field in a dialog keeps its keys: Shift+Return there is a
// line break. One rule for the whole program, made beside the application object.
class DialogReturnKeys final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Watches the application's key presses, and the X server's key events when it runs on X11,
    // until it goes.
    static void install(QCoreApplication &application);

    // Notes the X server's key events: X11 repeats a held key as a release and a press at the same
    // time, and Qt flags the press as a repeat only when it has come in by the time Qt reads the
    // release (under load it often has not, and with the accessibility bridge on, the press reaches
    // widgets later still, without its time).
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Per X keycode: when it was last let go, and whether it was last pressed at that time.
    std::array<quint32, 256> m_releasedAt{};
    std::bitset<256> m_repeated;
};

} // namespace pelidor
