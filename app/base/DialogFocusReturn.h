#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace pelidor {

// Gives the keyboard back to where it was when a dialog over a window closes (a sheet, an alert,
// a file panel): the window under it becomes active again and its control that had the focus
// before the dialog opened has it again. A window manager hands the keyboard back to the window
// a dialog belongs to, but not to a control of it; without a window manager nothing would. Only
// a dialog the user was in when it closed (the active window, or the one the last key or click
// went to) hands it back: one closed by the program while the user is elsewhere takes nothing.
class DialogFocusReturn : public QObject
{
    Q_OBJECT
public:
    // For the dialogs over `window` (and over its dialogs); kept as its child.
    explicit DialogFocusReturn(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Before {
        QPointer<QWidget> window; // the window under the dialog
        QPointer<QWidget> focus;  // its focus widget when the dialog showed
    };

    // The window a dialog of this window stands over; null for other windows and non-dialogs.
    QWidget *windowUnder(const QWidget *dialog) const;

    QWidget *const m_window;
    QHash<const QObject *, Before> m_before;
    QPointer<QWidget> m_lastInputWindow; // the window of the last key or mouse button
};

} // namespace pelidor
