#include "core/persistence/DataFolderLock.h"

#include "core/util/RetryingOnSignal.h"
#include "core/util/SystemErrorText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidor {

namespace {

// A holder locks and writes its lock file within moments of creating it; a file naming nobody
// that was not changed within this long was cut short (a power loss).
constexpr std::chrono::seconds unfinishedFileAge{1};

// A file made or removed by another start between two steps is looked at again, this often.
constexpr int attempts = 3;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString userName(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// What QLockFile writes: process id, program, host, machine and boot, a line each.
QByteArray lockFileContent()
{
    const QByteArray program = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return QByteArray::number(::getpid()) + '\n' + program.mid(program.lastIndexOf('/') + 1) + '\n'
           + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId()
           + '\n';
}

bool writeAll(int descriptor, const QByteArray &data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t step = ::write(descriptor, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

std::optional<DataFolderLock::Holder> holderIn(const QByteArray &content)
{
    const QList<QByteArray> lines = content.split('\n');
    bool ok = false;
    const qint64 processID = lines.value(0).toLongLong(&ok);
    if (!ok || processID <= 0)
        return std::nullopt;
    return DataFolderLock::Holder{processID, QString::fromUtf8(lines.value(2))};
}

} // namespace

DataFolderLock::DataFolderLock(const QString &path) : m_path(path) {}

DataFolderLock::~DataFolderLock()
{
    release();
}

DataFolderLock::Outcome DataFolderLock::tryTake()
{
    if (isTaken()) {
        m_failure.clear();
        return Outcome::Taken;
    }
    if (m_path.isEmpty())
        return unusable(QStringLiteral("there is no folder for its lock file"));
    const QByteArray path = QFile::encodeName(m_path);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        FileDescriptor created(retryingOnSignal(
            [&] { return ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); }));
        if (created.get() < 0) {
            if (errno != EEXIST)
                return unusable(QStringLiteral("cannot be made: ") + systemErrorText(errno));
            if (const std::optional<Outcome> existing = judgeExistingFile())
                return *existing;
            continue; // it was left behind and is gone now, or was removed or replaced meanwhile
        }
        // Nobody else knows of the file yet but a start that looks at it this moment, which lets
        // it go at once. A file system without these locks leaves the file unlocked.
        if (retryingOnSignal([&] { return ::flock(created.get(), LOCK_EX); }) < 0 && errno != ENOLCK
            && errno != EOPNOTSUPP) {
            const int error = errno;
            ::unlink(path.constData());
            return unusable(QStringLiteral("cannot be locked: ") + systemErrorText(error));
        }
        if (!writeAll(created.get(), lockFileContent())) {
            const int error = errno;
            ::unlink(path.constData());
            return unusable(QStringLiteral("cannot be written: ") + systemErrorText(error));
        }
        m_descriptor = std::move(created);
        m_failure.clear();
        return Outcome::Taken;
    }
    return held();
}

// Held or unusable; none when the file was left behind and has been removed (or is gone or
// replaced already), for the caller to look again.
std::optional<DataFolderLock::Outcome> DataFolderLock::judgeExistingFile()
{
    const QByteArray path = QFile::encodeName(m_path);
    struct stat atPath {};
    if (::lstat(path.constData(), &atPath) < 0)
        return errno == ENOENT ? std::nullopt
                               : std::optional(unusable(QStringLiteral("cannot be read: ") + systemErrorText(errno)));
    if (S_ISDIR(atPath.st_mode))
        return unusable(QStringLiteral("is a folder"));
    if (!S_ISREG(atPath.st_mode))
        return unusable(QStringLiteral("is not a regular file"));
    // Its owner's to remove, whether or not this user could: a run of another user (sudo) may
    // hold it, and this run could not tell.
    if (atPath.st_uid != ::geteuid())
        return unusable(QStringLiteral("belongs to another user (%1)").arg(userName(atPath.st_uid)));
    FileDescriptor probe(retryingOnSignal([&] { return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
    if (probe.get() < 0)
        return errno == ENOENT ? std::nullopt
                               : std::optional(unusable(QStringLiteral("cannot be read: ") + systemErrorText(errno)));
    struct stat opened {};
    if (::fstat(probe.get(), &opened) < 0 || !sameFile(opened, atPath))
        return std::nullopt; // replaced meanwhile: looked at again
    if (retryingOnSignal([&] { return ::flock(probe.get(), LOCK_EX | LOCK_NB); }) < 0)
        return held(); // a running program's; or a file system without these locks, which cannot tell
    // Nobody holds it. A file naming nobody may be one a holder has only just made.
    QByteArray content(4096, Qt::Uninitialized);
    const ssize_t read = retryingOnSignal(
        [&] { return ::read(probe.get(), content.data(), static_cast<size_t>(content.size())); });
    content.truncate(read > 0 ? read : 0);
    if (!holderIn(content)) {
        // A time ahead of the clock (set back after a power loss) counts as old.
        const qint64 modified = static_cast<qint64>(opened.st_mtim.tv_sec) * 1000 + opened.st_mtim.tv_nsec / 1'000'000;
        const qint64 age = qAbs(QDateTime::currentMSecsSinceEpoch() - modified);
        if (age < std::chrono::milliseconds(unfinishedFileAge).count())
            return held();
    }
    // Left behind: removed while this start holds its kernel lock, so no other start takes the
    // same file for left behind and removes the one made in its place.
    struct stat again {};
    if (::lstat(path.constData(), &again) == 0 && sameFile(again, opened) && ::unlink(path.constData()) < 0
        && errno != ENOENT) {
        return unusable(QStringLiteral("cannot be removed: ") + systemErrorText(errno));
    }
    return std::nullopt;
}

DataFolderLock::Outcome DataFolderLock::keep()
{
    if (isTaken()) {
        struct stat atPath {};
        struct stat held {};
        if (::lstat(QFile::encodeName(m_path).constData(), &atPath) == 0 && ::fstat(m_descriptor.get(), &held) == 0
            && sameFile(atPath, held)) {
            m_failure.clear();
            return Outcome::Taken;
        }
        // Removed, or another file in its place: that one is not this run's to remove.
        m_descriptor.reset();
    }
    return tryTake();
}

void DataFolderLock::release()
{
    if (!isTaken())
        return;
    const QByteArray path = QFile::encodeName(m_path);
    struct stat atPath {};
    struct stat held {};
    // Removed while still locked: a start waiting for the lock looks at the path again.
    if (::lstat(path.constData(), &atPath) == 0 && ::fstat(m_descriptor.get(), &held) == 0 && sameFile(atPath, held))
        ::unlink(path.constData());
    m_descriptor.reset();
}

std::optional<DataFolderLock::Holder> DataFolderLock::holder() const
{
    if (m_path.isEmpty())
        return std::nullopt;
    QFile file(m_path);
    if (!QFileInfo(m_path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return holderIn(file.read(4096));
}

DataFolderLock::Outcome DataFolderLock::unusable(const QString &reason)
{
    m_failure = QStringLiteral("its lock file \"%1\" %2").arg(QFileInfo(m_path).fileName(), reason);
    if (m_path.isEmpty())
        m_failure = reason;
    return Outcome::Unusable;
}

DataFolderLock::Outcome DataFolderLock::held()
{
    m_failure = QStringLiteral("another program holds its lock file \"%1\"").arg(QFileInfo(m_path).fileName());
    if (const std::optional<Holder> who = holder()) {
        m_failure += QStringLiteral(" (process ") + QString::number(who->processID);
        if (!who->hostName.isEmpty() && who->hostName != QSysInfo::machineHostName())
            m_failure += QStringLiteral(" on ") + who->hostName;
        m_failure += QLatin1Char(')');
    }
    return Outcome::Held;
}

} // namespace pelidor
