#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QCoreApplication;
class QKeyEvent;

namespace pelidor {

// A chord with Ctrl types nothing, whichever control has the keyboard. X11 gives Ctrl with most
// symbol and digit keys their character as the press's text (Ctrl+; is ";", Ctrl+é on a French
// keyboard "é"; letters give control characters), and a control that takes typed text would use
// it: Scintilla inserts it wherever its command table has no binding for the chord, Qt's fields
// refuse it only with Ctrl or Ctrl+Shift alone (Ctrl with a keypad key, Alt or Meta typed there),
// and a choice picks the item the text begins. The press reaches its receiver without its text,
// so the control runs its own binding of the chord (undo, word moves, zooming) or nothing. AltGr
// is no Ctrl+Alt on X11 but a level of its own (reported as the group switch): what a layout types
// with AltGr, Ctrl held or not, still types. Nor does a chord take part in a dead key's
// composition: Qt's own composing (the input method when no other is chosen) reads every press
// before any widget or filter, so a dead key and then Ctrl+A typed "á" in place of selecting all,
// and Ctrl with a dead key made the next key typed an accented one. One rule for the whole
// program, made beside the application object.
class CtrlChordKeys final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // Watches the application's key presses until it goes, and on X11, when Qt composes dead keys
    // itself, the X server's.
    static void install(QCoreApplication &application);

    // Whether `key` is pressed with Ctrl, AltGr's level aside: a chord, which types nothing.
    static bool isChord(const QKeyEvent &key);

    // Before Qt composes: a chord, and the press after one, start the composing afresh, so a
    // pending dead key is dropped and one pressed with Ctrl starts nothing.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;

    bool m_afterChord = false;
};

} // namespace pelidor
