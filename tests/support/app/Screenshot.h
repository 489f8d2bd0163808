#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pelidor::test {

// The build directory: test programs are built into "<build dir>/bin".
inline QString buildDirectory()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

// Where the picture `name` goes, "<build dir>/screenshots/<name>.png", with its folder made;
// empty when the folder cannot be made.
inline QString screenshotFile(const QString &name)
{
    const QString folder = buildDirectory() + QStringLiteral("/screenshots");
    if (!QDir().mkpath(folder))
        return QString();
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Saves a picture of the widget as it is drawn now to screenshotFile(name), for looking at a
// view's states as a user would (CI keeps the folder). Pending events are handled first, so
// layouts settle as they would before the next paint. True when it was written.
inline bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString file = screenshotFile(name);
    if (file.isEmpty())
        return false;
    QCoreApplication::processEvents();
    return widget->grab().save(file);
}

} // namespace pelidor::test
