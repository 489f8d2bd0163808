#pragma once

#include <QLayout>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace pelidor::test {

// How a window falls short of the room its layout needs at the window's width, as text ("" when
// it has that room). A window smaller than its content cuts off what lies at its bottom or right
// edge, such as a dialog's buttons.
inline QString shortOfContent(const QWidget *window)
{
    const QLayout *layout = window->layout();
    if (!layout)
        return QString();
    QSize needed = layout->totalMinimumSize();
    if (layout->hasHeightForWidth())
        needed.setHeight(std::max(needed.height(), layout->totalMinimumHeightForWidth(window->width())));
    if (window->width() >= needed.width() && window->height() >= needed.height())
        return QString();
    return QStringLiteral("%1 '%2' is %3×%4, its content needs %5×%6")
        .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle())
        .arg(window->width())
        .arg(window->height())
        .arg(needed.width())
        .arg(needed.height());
}

} // namespace pelidor::test
