/*
 * Works out where the application keeps its files and creates the folders on the way. Each look-up
 * goes through appDirectory(), which creates the user's data folder and the application's folder
 * in it; the subfolder look-ups then add one level, while the file look-ups only append a name.
 * The socket is the exception: its path lies in the runtime folder and is merely derived from the
 * application folder. Nothing is cached, so a folder deleted while the program runs is created
 * again by the next look-up.
 */
#include "core/persistence/AppSupportPaths.h"

#include "core/util/FileSystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#include <sys/un.h>

namespace pelidor::AppSupportPaths {

namespace {

std::filesystem::path fsPath(const QString &path)
{
    // encodeName gives the bytes Qt itself uses for file names, so both libraries address the same
    // file.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

[[noreturn]] void fail(const QString &path, const std::error_code &error)
{
    throw FileSystemError(QStringLiteral("Could not create the folder \"%1\": %2")
                              .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(error.message())));
}

// Creates `path` (its parent must exist) with owner-only permissions when it is missing; an
// existing directory keeps its permissions.
QString ensurePrivateDirectory(const QString &path)
{
    std::error_code error;
    // Returns false without an error when the directory already exists; such a directory skips
    // both branches and is returned as it is.
    if (std::filesystem::create_directory(fsPath(path), error)) {
        // A new directory gets its mode from the process's umask, so the permissions are replaced
        // outright, not added to.
        std::filesystem::permissions(fsPath(path), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        if (error)
            fail(path, error);
    } else if (error) {
        fail(path, error);
    }
    return path;
}

QString subdirectory(const QString &name)
{
    return ensurePrivateDirectory(appDirectory() + QLatin1Char('/') + name);
}

} // namespace

QString appDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw FileSystemError(QStringLiteral("Could not find the user's data folder"));
    std::error_code error;
    // Creates missing parents too. The base is shared with other programs, so its permissions are
    // not narrowed as those of the application's own folder are.
    std::filesystem::create_directories(fsPath(base), error);
    if (error)
        fail(base, error);
    return ensurePrivateDirectory(base + QStringLiteral("/pelidor"));
}

QString historyDirectory()
{
    return subdirectory(QStringLiteral("History"));
}

QString savedQueriesDirectory()
{
    return subdirectory(QStringLiteral("SavedQueries"));
}

QString toolLogsDirectory()
{
    return subdirectory(QStringLiteral("ToolLogs"));
}

QString sqlBuffersDirectory()
{
    return subdirectory(QStringLiteral("Buffers"));
}

QString sessionFileURL()
{
    // A plain file path, not a URL.
    return appDirectory() + QStringLiteral("/session.json");
}

QString knownHostsFile()
{
    return appDirectory() + QStringLiteral("/known_hosts");
}

QString lockFile()
{
    return appDirectory() + QStringLiteral("/pelidor.lock");
}

QString handOverSocket()
{
    // Not inside the data folder: a local socket's path has room for 107 bytes, and the data
    // folder's path may be longer. The runtime folder is the user's own (0700), its path short;
    // Qt makes a private one in the temporary folder when the session names none.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        throw FileSystemError(QStringLiteral("there is no runtime folder of this user (XDG_RUNTIME_DIR) to hold "
                                             "its socket"));
    const QString folder = appDirectory();
    // Resolves symbolic links, so different routes to one folder give the same key. appDirectory()
    // has to run first, because the canonical path of a missing folder is empty.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // Keeps 32 of the 64 hex digits. The name then adds 48 bytes to the runtime folder:
    // "/run/user/1000" with its 14 bytes gives a path of 62.
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(canonical.isEmpty() ? folder : canonical),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(32);
    const QString path = runtime + QStringLiteral("/pelidor-") + QString::fromLatin1(key) + QStringLiteral(".socket");
    // Counts encoded bytes, not characters. The test is >= because sun_path also needs room for
    // the terminating zero.
    if (static_cast<size_t>(QFile::encodeName(path).size()) >= sizeof(sockaddr_un::sun_path))
        throw FileSystemError(QStringLiteral("its socket's path \"%1\" is longer than a local socket's path can be")
                                  .arg(QDir::toNativeSeparators(path)));
    return path;
}

} // namespace pelidor::AppSupportPaths
