#include "core/persistence/AppSupportPaths.h"

#include "core/util/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace pelidor::AppSupportPaths {

namespace {

std::filesystem::path fsPath(const QString &path)
{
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
    if (std::filesystem::create_directory(fsPath(path), error)) {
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
    return appDirectory() + QStringLiteral("/pelidor.socket");
}

} // namespace pelidor::AppSupportPaths
