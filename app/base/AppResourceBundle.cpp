/*
 * Finds the resource folder on disk and loads the engine icon from the compiled-in resources or
 * that folder. The icon look-up goes through url() to the folder only when the compiled-in file is
 * absent. Folder and icon are each looked up once, and a failed look-up is kept too.
 */
#include "app/base/AppResourceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>

namespace pelidor {

namespace {

const QString mainEngineIcon = QStringLiteral(":/pelidor_Pelidor.bundle/postgres.svg");

std::optional<QIcon> loadIcon(const QString &path)
{
    // A pixmap proves the file renders; a QIcon alone would accept any path.
    const QPixmap pixmap(path);
    if (pixmap.isNull())
        return std::nullopt;
    QIcon icon(path);
    icon.setIsMask(true);
    return icon;
}

} // namespace

std::optional<QString> AppResourceBundle::locate(const QString &applicationDirectory)
{
    const QDir programDirectory(applicationDirectory);
    const QStringList candidates{
        programDirectory.filePath(QStringLiteral("../share/pelidor/") + folderName),
        programDirectory.filePath(folderName),
    };
    for (const QString &candidate : candidates) {
        // A plain file of that name does not count. For "/usr/bin" the first candidate cleans to
        // "/usr/share/pelidor/pelidor_Pelidor.bundle".
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

const std::optional<QString> &AppResourceBundle::bundle()
{
    // The directory comes from the application object, so that must exist before the first call.
    static const std::optional<QString> found = locate(QCoreApplication::applicationDirPath());
    return found;
}

std::optional<QString> AppResourceBundle::url(const QString &name, const QString &extension)
{
    if (!bundle())
        return std::nullopt;
    const QString file = QDir(*bundle()).filePath(name + QLatin1Char('.') + extension);
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

std::optional<QIcon> loadPostgresElephant(const QString &mainResource, const std::optional<QString> &bundleFile)
{
    std::optional<QString> path;
    if (QFileInfo(mainResource).isFile())
        path = mainResource;
    else
        path = bundleFile;
    if (!path)
        return std::nullopt;
    return loadIcon(*path);
}

const std::optional<QIcon> &postgresElephant()
{
    // Loading builds a QPixmap, so the first call must come after the GUI application object is
    // made.
    static const std::optional<QIcon> icon = [] {
        const bool inMainBundle = QFileInfo(mainEngineIcon).isFile();
        return loadPostgresElephant(mainEngineIcon, inMainBundle ? std::nullopt
                                                                 : AppResourceBundle::url(QStringLiteral("postgres"),
                                                                                          QStringLiteral("svg")));
    }();
    return icon;
}

} // namespace pelidor
