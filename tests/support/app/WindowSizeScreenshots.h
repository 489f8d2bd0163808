#pragma once

#include "support/app/Screenshot.h"
#include "support/app/ShortOfContent.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

namespace pelidor::test {

// The window sizes every view is looked at in: a laptop's and a desktop monitor's.
inline constexpr std::array<QSize, 2> screenshotWindowSizes{QSize(1280, 800), QSize(1920, 1080)};

inline QString sizedName(const QString &name, QSize size)
{
    return name + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
}

// Saves "<name>-1280x800.png" and "<name>-1920x1080.png": the window resized to each size, laid
// out and drawn there (`settle` runs after each resize, for views that make their content when
// first drawn), then given back its own size. True when every picture was written.
inline bool saveAtWindowSizes(QWidget *window, const QString &name, const std::function<void()> &settle = {})
{
    const QSize own = window->size();
    bool saved = true;
    for (const QSize size : screenshotWindowSizes) {
        window->resize(size);
        QCoreApplication::processEvents();
        if (settle)
            settle();
        saved = saveScreenshot(window, sizedName(name, size)) && saved;
    }
    window->resize(own);
    QCoreApplication::processEvents();
    return saved;
}

// Saves a sheet (a dialog sized by its own content) as it stands over a window of each size: at
// the top of the window, centred, so that a picture shows whether the sheet fits the window. The
// window is the sheet's own (resized to each size and drawn behind it) or, for a sheet without
// one, an empty window.
inline bool saveSheetAtWindowSizes(QWidget *sheet, const QString &name)
{
    QCoreApplication::processEvents();
    const QPixmap drawn = sheet->grab();
    QWidget *host = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
    const QSize own = host ? host->size() : QSize();
    bool saved = true;
    for (const QSize size : screenshotWindowSizes) {
        QPixmap window(size);
        window.fill(sheet->palette().color(QPalette::Window).darker(115));
        if (host) {
            host->resize(size);
            QCoreApplication::processEvents();
            window = host->grab();
        }
        QPainter painter(&window);
        const QPoint at((size.width() - drawn.width()) / 2, 0);
        painter.drawPixmap(at, drawn);
        painter.setPen(sheet->palette().color(QPalette::Mid));
        painter.drawRect(QRect(at, drawn.size()).adjusted(-1, -1, 0, 0));
        painter.end();
        const QString file = screenshotFile(sizedName(name, size));
        saved = !file.isEmpty() && window.save(file) && saved;
    }
    if (host) {
        host->resize(own);
        QCoreApplication::processEvents();
    }
    return saved;
}

// A sheet's picture as it is, and over a window of each size; a sheet smaller than its content
// fails the test.
inline bool saveSheetScreenshots(QWidget *sheet, const QString &name)
{
    // A change deep in a sheet reaches its window's layout one parent per turn of the event loop,
    // and a sheet that fits itself to its content does so when it arrives there.
    for (int depth = 0; depth < 8; ++depth)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const bool plain = saveScreenshot(sheet, name);
    if (const QString shortBy = shortOfContent(sheet); !shortBy.isEmpty())
        ADD_FAILURE() << name.toStdString() << ": " << shortBy.toStdString();
    return saveSheetAtWindowSizes(sheet, name) && plain;
}

} // namespace pelidor::test
