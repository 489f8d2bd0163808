#include "core/persistence/SQLBuffersDirectory.h"

#include "core/persistence/AppSupportPaths.h"
#include "core/persistence/PersistenceLogging.h"
#include "core/util/FileSystemError.h"
#include "core/util/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <mutex>

#include <sys/stat.h>

namespace pelidor {

namespace {

// Something is at `path` and it is no folder, nor a link to one.
bool isInTheWay(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        return false;
    return ::stat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode);
}

} // namespace

SQLBuffersDirectory SQLBuffersDirectory::prepare()
{
    SQLBuffersDirectory result;
    try {
        result.path = AppSupportPaths::sqlBuffersDirectory();
        return result;
    } catch (const FileSystemError &error) {
        result.failure = error.description();
    }
    QString folder;
    try {
        folder = QDir(AppSupportPaths::appDirectory()).filePath(QStringLiteral("Buffers"));
    } catch (const FileSystemError &error) {
        result.failure = error.description();
        return result;
    }
    // Only what stands in the folder's place is moved; a folder that cannot be made for another
    // reason (no room, no permission) is left as the system reports it.
    if (!isInTheWay(folder))
        return result;
    result.keptAside = UnreadableFile::keepAside(folder, QStringLiteral("\"%1\" is not a folder")
                                                             .arg(QDir::toNativeSeparators(folder)));
    if (!result.keptAside->keptAs) {
        result.failure = QStringLiteral("\"%1\" is not a folder and could not be moved aside (%2)")
                             .arg(QDir::toNativeSeparators(folder), result.keptAside->keepFailure);
        return result;
    }
    try {
        result.path = AppSupportPaths::sqlBuffersDirectory();
        result.failure.clear();
    } catch (const FileSystemError &error) {
        result.failure = error.description();
    }
    return result;
}

bool SQLBuffersDirectory::remake(const QString &folder)
{
    // One at a time: two tabs failing together must not both move aside what is in the way,
    // the second taking the folder the first has just made.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const QByteArray native = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    if (isInTheWay(folder)) {
        const UnreadableFile kept = UnreadableFile::keepAside(folder, QStringLiteral("\"%1\" is not a folder")
                                                                          .arg(QDir::toNativeSeparators(folder)));
        if (!kept.keptAs)
            return false;
    }
    // The missing folders from the top down.
    QStringList missing;
    for (QString path = QDir::cleanPath(folder); !path.isEmpty() && !QFileInfo::exists(path);) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString &path : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) == 0)
            continue;
        if (const int error = errno; error != EEXIST) {
            qCWarning(lcPersistence).noquote() << QStringLiteral("Could not make the folder \"%1\" again: %2")
                                                      .arg(QDir::toNativeSeparators(path), systemErrorText(error));
            return false;
        }
    }
    return true;
}

std::optional<QString> SQLBuffersDirectory::notice() const
{
    if (!path)
        return QStringLiteral("The SQL tabs' texts cannot be saved in this session: %1. What you type in an SQL "
                              "tab is lost when the program ends; save it to a file to keep it.")
            .arg(failure);
    if (keptAside && keptAside->keptAs)
        return QStringLiteral("The folder for the SQL tabs' texts, \"%1\", was not a folder; what was there was kept "
                              "as \"%2\" and a new folder was made.")
            .arg(QDir::toNativeSeparators(*path), QDir::toNativeSeparators(*keptAside->keptAs));
    return std::nullopt;
}

} // namespace pelidor
