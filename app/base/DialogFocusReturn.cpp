#include "app/base/DialogFocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace pelidor {

DialogFocusReturn::DialogFocusReturn(QWidget *window) : QObject(window), m_window(window)
{
    qApp->installEventFilter(this);
}

QWidget *DialogFocusReturn::windowUnder(const QWidget *dialog) const
{
    if (!dialog->isWindow() || (dialog->windowType() != Qt::Dialog && dialog->windowType() != Qt::Sheet)
        || !dialog->parentWidget())
        return nullptr;
    QWidget *under = dialog->parentWidget()->window();
    // Over this window, or over one of its dialogs.
    for (const QWidget *w = under; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w == m_window)
            return under;
    }
    return nullptr;
}

bool DialogFocusReturn::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        if (auto *widget = qobject_cast<QWidget *>(watched))
            m_lastInputWindow = widget->window();
        return false;
    case QEvent::Show:
    case QEvent::Hide:
        break;
    default:
        return false;
    }
    auto *dialog = qobject_cast<QWidget *>(watched);
    if (!dialog || !dialog->isWindow())
        return false;
    if (event->type() == QEvent::Show) {
        if (QWidget *under = windowUnder(dialog)) {
            if (!m_before.contains(dialog))
                connect(dialog, &QObject::destroyed, this, [this, dialog] { m_before.remove(dialog); });
            m_before.insert(dialog, Before{under, under->focusWidget()});
        }
        return false;
    }
    const auto found = m_before.find(dialog);
    if (found == m_before.end())
        return false;
    const Before before = *found;
    m_before.erase(found);
    // The user closed it, or was in it: without a window manager a dialog is used without ever
    // being the active window.
    if (QApplication::activeWindow() != dialog && m_lastInputWindow != dialog)
        return false;
    // Once the dialog is gone; the focus first, so that the window's activation restores it.
    QTimer::singleShot(0, this, [before] {
        if (!before.window || !before.window->isVisible())
            return;
        if (before.focus && before.focus->isVisible() && before.focus->window() == before.window)
            before.focus->setFocus(Qt::ActiveWindowFocusReason);
        before.window->activateWindow();
    });
    return false;
}

} // namespace pelidor
