/*
 * Reads and replaces plain text on the desktop's clipboard, asking Qt for the clipboard at each
 * call and keeping no copy.
 */
#include "app/base/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelidor {

QString SystemClipboard::text() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void SystemClipboard::setText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

} // namespace pelidor
