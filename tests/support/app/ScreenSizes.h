#pragma once

#include "support/app/Screenshot.h"
#include "support/WaitUntil.h"

#include <QPainter>
#include <QSize>

#include <array>
#include <functional>

namespace pelidor::test {

// The two screens every view is looked at on: a small laptop's and a full-HD desktop's.
inline constexpr std::array screenSizes{QSize(1280, 800), QSize(1920, 1080)};

// "<name>-1280x800".
inline QString nameAtSize(const QString &name, QSize size)
{
    return QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height());
}

// Where a dialog of the window stands in the pictures: centred over the window, as the desktop
// puts a sheet, or where it was shown (a popover beside its control).
enum class DialogPlacement { Centred, AsShown };

// Saves the window filling each screen as "<name>-<width>x<height>.png", with `dialog` (a
// sheet, a popover of the window) drawn over it, framed, where it stands. `settled` is waited
// for after each resize, for views that follow the size in steps. True when every picture was
// written.
inline bool saveAtScreenSizes(QWidget *window, const QString &name, QWidget *dialog = nullptr,
                              DialogPlacement placement = DialogPlacement::Centred,
                              const std::function<bool()> &settled = {})
{
    const QString folder = buildDirectory() + QStringLiteral("/screenshots");
    if (!QDir().mkpath(folder))
        return false;
    bool written = true;
    for (const QSize size : screenSizes) {
        window->resize(size);
        QCoreApplication::processEvents();
        if (settled && !waitUntil(settled))
            written = false;
        QCoreApplication::processEvents();
        QPixmap picture = window->grab();
        if (dialog) {
            const QPixmap over = dialog->grab();
            const QPoint at = placement == DialogPlacement::Centred
                                  ? QPoint((size.width() - over.width()) / 2, (size.height() - over.height()) / 3)
                                  : dialog->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint());
            QPainter painter(&picture);
            painter.drawPixmap(at, over);
            painter.setPen(window->palette().color(QPalette::Mid));
            painter.drawRect(QRect(at, over.deviceIndependentSize().toSize()).adjusted(-1, -1, 0, 0));
        }
        written = picture.save(folder + QLatin1Char('/') + nameAtSize(name, size) + QStringLiteral(".png")) && written;
    }
    return written;
}

} // namespace pelidor::test
