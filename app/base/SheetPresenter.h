#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

namespace pelidor {

// Shows a sheet window-modal over a window: the widget itself when it is a QDialog, otherwise
// a dialog holding it. `onDone` runs once when the sheet ends by any means (its buttons,
// Escape, the window manager's close, dismiss(), the window going away). The dialog is deleted
// afterwards, once nothing of its own runs (`deleteWhenFinished`).
class SheetPresenter
{
public:
    static QPointer<QDialog> present(QWidget *content, QWidget *window, std::function<void()> onDone);
    // Ends a sheet shown by present() (running its onDone); nothing when it is gone.
    static void dismiss(const QPointer<QDialog> &sheet);
};

} // namespace pelidor
