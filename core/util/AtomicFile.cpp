/*
 * Replaces a file or an empty folder in one step, so that a reader finds either the old content or
 * the complete new one. The constructor checks the destination and picks an unused name beside it.
 * The new content is written there, through write() or by another program, and commit() renames it
 * over the destination. Until then a failure or the destructor leads to discard(), which removes
 * the unfinished entry; m_done makes whichever of the two comes second do nothing.
 * writeFileAtomically() runs the whole sequence and turns its exceptions into a returned text.
 */
#include "core/util/AtomicFile.h"

#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RetryingOnSignal.h"
#include "core/util/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelidor {

namespace {

[[noreturn]] void fail(const char *action, const QString &path, const QString &reason)
{
    throw FileSystemError(QStringLiteral("%1 %2: %3").arg(QLatin1String(action), QFileInfo(path).fileName(), reason),
                          reason);
}

struct Target {
    QString path;               // what gets replaced
    std::optional<mode_t> mode; // the permissions of the file there, if any
};

bool isEmptyFolder(const QString &path)
{
    // Hidden and System are needed so that a folder holding only dot files or broken links does
    // not count as empty.
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

Target checkedTarget(const QString &destination, AtomicFile::Creation creation)
{
    requireNoNulCharacter(destination);
    const auto refuse = [&](const QString &reason) { fail("cannot create", destination, reason); };
    Target target{destination, std::nullopt};
    const QByteArray native = QFile::encodeName(destination);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        if (errno == ENOENT)
            return target; // a missing folder on the way shows when the new entry is made
        refuse(systemErrorText(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(native.constData(), resolved) || ::stat(resolved, &status) != 0)
            refuse(QStringLiteral("it is a link to nothing"));
        // Renaming onto the link would replace the link itself, so the file it leads to becomes
        // the target and the link stays. The status now describes that file too, and the checks
        // below judge it.
        target.path = QFile::decodeName(resolved);
    }
    if (S_ISDIR(status.st_mode)) {
        if (creation == AtomicFile::Creation::Now)
            refuse(QStringLiteral("it is a folder"));
        if (!isEmptyFolder(target.path))
            refuse(QStringLiteral("it is a folder that is not empty"));
        return target;
    }
    if (!S_ISREG(status.st_mode))
        refuse(QStringLiteral("it is not a regular file"));
    // Drops the file type and keeps the permission bits: 0100644 becomes 0644.
    target.mode = status.st_mode & 07777;
    return target;
}

// A name beside `target` that nothing has: hidden, and recognisable as unfinished.
QString siblingPath(const QString &target)
{
    // The name stays in the target's folder, and so normally on its file system, because rename()
    // cannot cross from one to another. For example, "report.csv" may give
    // ".report.csv.k3x9q0ab.part".
    const QFileInfo info(target);
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 8; ++i)
        suffix.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]));
    // Shortened, so that a name near the system's limit still leaves room for the additions.
    return info.dir().filePath(QLatin1Char('.') + info.fileName().left(100) + QLatin1Char('.') + suffix
                               + QStringLiteral(".part"));
}

bool exists(const QByteArray &native)
{
    struct stat status {};
    // Any error but ENOENT counts as taken, so a name that could not be checked is not used.
    // lstat() also sees a link that leads nowhere.
    return ::lstat(native.constData(), &status) == 0 || errno != ENOENT;
}

} // namespace

AtomicFile::AtomicFile(const QString &destination, Creation creation, mode_t newFileMode) : m_creation(creation)
{
    const Target target = checkedTarget(destination, creation);
    m_destination = target.path;
    for (int attempt = 0;; ++attempt) {
        m_path = siblingPath(m_destination);
        const QByteArray native = QFile::encodeName(m_path);
        if (creation == Creation::ByProgram) {
            // The folder must be there to write in: the program's own error would come late.
            if (!QFileInfo(QFileInfo(m_path).path()).isDir())
                fail("cannot create", destination, systemErrorText(ENOENT));
            if (!exists(native))
                break;
            // Lets the test below treat a taken name like a failed exclusive open() and try
            // another.
            errno = EEXIST;
        } else {
            m_fd = retryingOnSignal([&] {
                // O_EXCL makes the call fail if the name exists, even as a link, so the descriptor
                // belongs to a newly made file.
                return ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, newFileMode);
            });
            if (m_fd >= 0)
                break;
        }
        // Only a taken name is worth another try, up to 21 names in all (attempts 0 to 20); other
        // errors end the loop at once.
        if (errno != EEXIST || attempt == 20)
            fail("cannot create", destination, systemErrorText(errno));
    }
    // The mode given to open() is cut by the umask, while fchmod() sets the old file's permissions
    // exactly.
    if (target.mode && m_fd >= 0 && ::fchmod(m_fd, *target.mode) != 0) {
        const int error = errno;
        // The destructor does not run when a constructor throws, so the new file must be removed
        // here. The error was saved first because these calls may change errno.
        discard();
        fail("cannot create", destination, systemErrorText(error));
    }
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::write(QByteArrayView data)
{
    const char *next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        // The system may take fewer bytes than offered: if 4096 of 10000 are written, the next
        // round offers the remaining 5904. Empty data makes no call.
        const ssize_t written = ::write(m_fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write", m_destination, systemErrorText(errno));
        }
        next += written;
        left -= written;
    }
}

void AtomicFile::commit()
{
    if (m_done)
        return;
    const auto failWith = [this](int error) {
        discard();
        fail("cannot write", m_destination, systemErrorText(error));
    };
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(m_destination);
    if (m_creation == Creation::Now) {
        // The content must reach the disk before the rename, or a crash could leave the
        // destination's name on incomplete data.
        if (::fdatasync(m_fd) != 0)
            failWith(errno);
        // The member is cleared before the close, so discard() cannot close the same number again
        // after a failure, when it may already belong to another file.
        if (::close(std::exchange(m_fd, -1)) != 0 && errno != EINTR)
            failWith(errno);
    } else {
        struct stat made {};
        struct stat there {};
        if (::lstat(from.constData(), &made) != 0) {
            m_done = true; // the program wrote nothing there
            return;
        }
        // A folder and a file cannot replace one another in one step; the new one is complete,
        // so the old one may go first.
        if (::stat(to.constData(), &there) == 0 && S_ISDIR(made.st_mode) != S_ISDIR(there.st_mode)) {
            // rmdir() removes only an empty folder, so anything put there since the constructor's
            // check makes the commit fail instead of being lost.
            if ((S_ISDIR(there.st_mode) ? ::rmdir(to.constData()) : ::unlink(to.constData())) != 0)
                failWith(errno);
        }
    }
    if (::rename(from.constData(), to.constData()) != 0)
        failWith(errno);
    m_done = true;
}

void AtomicFile::discard()
{
    if (m_done)
        return;
    m_done = true;
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    // isDir() follows links, so a link to a folder is told apart and only unlinked; the folder it
    // leads to keeps its content.
    if (QFileInfo(m_path).isDir() && !QFileInfo(m_path).isSymLink())
        QDir(m_path).removeRecursively();
    else
        ::unlink(QFile::encodeName(m_path).constData());
}

namespace {

mode_t modeOf(QFileDevice::Permissions permissions)
{
    // Only owner, group and other flags count: ReadOwner, WriteOwner and ReadGroup together give
    // 0640.
    static constexpr std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    mode_t mode = 0;
    for (const auto &[permission, bit] : bits) {
        if (permissions.testFlag(permission))
            mode |= bit;
    }
    return mode;
}

} // namespace

// Not QSaveFile: when a full disk cuts a buffered write short at its close, QSaveFile still
// commits the shortened file over the old one, and it gives "Unknown error" for a short write.
std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &content,
                                           QFileDevice::Permissions permissions)
{
    try {
        // These permissions matter only for a new file; one that is replaced passes on its own. If
        // a later step throws, the destructor removes the unfinished file before the handler runs.
        AtomicFile file(path, AtomicFile::Creation::Now, modeOf(permissions));
        file.write(content);
        file.commit();
        return std::nullopt;
    } catch (const FileSystemError &error) {
        return error.reason().isEmpty() ? error.description() : error.reason();
    }
}

} // namespace pelidor
