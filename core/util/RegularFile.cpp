#include "core/util/RegularFile.h"

#include "core/util/FileDescriptor.h"
#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RetryingOnSignal.h"
#include "core/util/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidor {

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw FileSystemError(QStringLiteral("Could not read \"%1\": %2").arg(QDir::toNativeSeparators(path), reason),
                          reason);
}

[[noreturn]] void failWithErrno(const QString &path, int error)
{
    fail(path, systemErrorText(error));
}

std::optional<QString> irregularity(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("it is a folder");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    return std::nullopt;
}

void requireRegular(const QString &path, const struct stat &status, qint64 maxSize)
{
    if (const auto reason = irregularity(status))
        fail(path, *reason);
    if (status.st_size > maxSize)
        fail(path, QStringLiteral("it is larger than %1 bytes").arg(maxSize));
}

// Whether the folder holds a file whose name's bytes are not UTF-8 text and read as the last part
// of `path` (each such byte as U+FFFD), as a file chooser that lists such names passes them on.
// Qt reads a file name as UTF-8 (and its own listings leave such names out), so that file cannot
// be opened through the name given.
bool namedInAnotherEncoding(const QString &path)
{
    const QFileInfo info(path);
    if (!info.fileName().contains(QChar::ReplacementCharacter))
        return false;
    const std::unique_ptr<DIR, int (*)(DIR *)> folder(::opendir(QFile::encodeName(info.path()).constData()), ::closedir);
    if (!folder)
        return false;
    while (const dirent *entry = ::readdir(folder.get())) {
        if (QFile::decodeName(entry->d_name) == info.fileName())
            return true;
    }
    return false;
}

int openForReading(const QByteArray &native)
{
    return retryingOnSignal([&] { return ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
}

} // namespace

Result<std::shared_ptr<QFile>, QString> openRegularFile(const QString &path)
{
    using Opened = Result<std::shared_ptr<QFile>, QString>;
    const auto systemReason = [](int error) { return Opened::failure(systemErrorText(error)); };
    if (holdsNulCharacter(path))
        return Opened::failure(QStringLiteral("the path holds a NUL character"));
    const QByteArray native = QFile::encodeName(path);
    // Looked at before it is opened: opening a pipe waits for a writer.
    struct stat status {};
    if (::stat(native.constData(), &status) != 0) {
        if (errno == ENOENT && namedInAnotherEncoding(path))
            return Opened::failure(QStringLiteral("its name is not UTF-8 text — rename the file to open it"));
        return systemReason(errno);
    }
    if (const auto reason = irregularity(status))
        return Opened::failure(*reason);
    FileDescriptor file(openForReading(native));
    if (file.get() < 0)
        return systemReason(errno);
    // The name may have been pointed elsewhere in between: what counts is what was opened.
    if (::fstat(file.get(), &status) != 0)
        return systemReason(errno);
    if (const auto reason = irregularity(status))
        return Opened::failure(*reason);
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    auto opened = std::make_shared<QFile>();
    if (!opened->open(file.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return Opened::failure(opened->errorString());
    file.release();
    return Opened::success(opened);
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize)
{
    requireNoNulCharacter(path);
    const QByteArray native = QFile::encodeName(path);

    // Looked at before it is opened: opening a pipe waits for a writer, and opening a device
    // may act on it.
    struct stat status = {};
    if (::stat(native.constData(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failWithErrno(path, errno);
    }
    requireRegular(path, status, maxSize);

    const int fd = openForReading(native);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failWithErrno(path, errno);
    }
    const FileDescriptor file(fd);
    // The name may have been pointed elsewhere in between: what counts is what was opened.
    if (::fstat(file.get(), &status) != 0)
        failWithErrno(path, errno);
    requireRegular(path, status, maxSize);

    QByteArray content;
    content.reserve(qsizetype(status.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWithErrno(path, errno);
        }
        if (got == 0)
            break;
        if (content.size() + got > maxSize) // grew while being read
            fail(path, QStringLiteral("it is larger than %1 bytes").arg(maxSize));
        content.append(buffer, qsizetype(got));
    }
    return content;
}

} // namespace pelidor
