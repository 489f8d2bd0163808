#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pelidor::test {

// Saves a picture of the widget as it is drawn now to "<build dir>/screenshots/<name>.png", for
// looking at a view's states as a user would (CI keeps the folder). True when it was written.
inline bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString binaryDir = qEnvironmentVariable("PELIDOR_BINARY_DIR");
    // Test programs are built into "<build dir>/bin".
    const QString folder = (binaryDir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                                                : binaryDir)
                           + QStringLiteral("/screenshots");
    if (!QDir().mkpath(folder))
        return false;
    return widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace pelidor::test
