#include "core/externaltools/DumpReading.h"

#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"
#include "core/util/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace pelidor {

namespace {

constexpr QByteArrayView archiveMagic("PGDMP");
const QString tableOfContents = QStringLiteral("toc.dat");
// The format byte of a custom archive's header; the tables of contents of the tar and the
// directory format name another.
constexpr uchar customFormatByte = 1;

// The format byte of a pg_dump archive header: "PGDMP", the major and minor version, the
// revision from version 1.1, the size of an integer, the size of an offset from version 1.7,
// then the format. None when the header is cut short.
std::optional<uchar> archiveFormatByte(QByteArrayView start)
{
    qsizetype at = archiveMagic.size();
    if (start.size() < at + 2)
        return std::nullopt;
    const auto major = uchar(start[at]);
    const auto minor = uchar(start[at + 1]);
    at += 2;
    if (major > 1 || (major == 1 && minor > 0))
        ++at; // the revision
    ++at;     // the size of an integer
    if (major > 1 || (major == 1 && minor >= 7))
        ++at; // the size of an offset
    if (start.size() <= at)
        return std::nullopt;
    return uchar(start[at]);
}

struct FileStart {
    QByteArray start;
    DumpFileStatus status;
};

// The first bytes of a regular file, with its size and time of change; nothing when it is not
// a regular file. Throws FileSystemError when it is one and cannot be read.
std::optional<FileStart> openAndRead(const QString &path, bool throwWhenMissing)
{
    const auto opened = openRegularFile(path);
    if (opened.isFailure()) {
        if (!throwWhenMissing)
            return std::nullopt;
        throw FileSystemError(QStringLiteral("Could not open \"%1\": %2").arg(path, opened.error()));
    }
    QFile &file = *opened.value();
    FileStart read;
    read.start = file.read(DumpReading::prefixLength);
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Could not read \"%1\": %2").arg(path, file.errorString()));
    struct stat status {};
    if (::fstat(file.handle(), &status) != 0)
        throw FileSystemError(QStringLiteral("Could not read \"%1\": %2").arg(path, systemErrorText(errno)));
    read.status.size = status.st_size;
    read.status.modified = file.fileTime(QFileDevice::FileModificationTime);
    read.status.device = status.st_dev;
    read.status.inode = status.st_ino;
    read.status.statusChangedNs = qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
    return read;
}

} // namespace

DumpKind DumpReading::kindOf(QByteArrayView start, const QString &fileName)
{
    if (start.isEmpty())
        return DumpKind::Empty;
    if (start.startsWith(archiveMagic)) {
        // A directory archive's table of contents names the folder as the archive.
        const std::optional<uchar> format = archiveFormatByte(start);
        if (fileName == tableOfContents && format && *format != customFormatByte)
            return DumpKind::DirectoryArchive;
        return DumpKind::CustomArchive;
    }
    // A tar header: the member's name in its first 100 bytes, "ustar" at 257.
    if (start.size() >= 512 && start.sliced(257).startsWith("ustar")) {
        const QByteArrayView name = start.first(100);
        const qsizetype end = name.indexOf('\0');
        return (end < 0 ? name : name.first(end)) == "toc.dat" ? DumpKind::TarArchive : DumpKind::OtherTar;
    }
    // Zip: a member's header, or the end of an empty archive; UTF-16: either byte order.
    const struct {
        QByteArrayView magic;
        DumpKind kind;
    } magics[] = {
        {"\x1f\x8b", DumpKind::Gzip},         {QByteArrayView("\xfd\x37\x7a\x58\x5a\x00", 6), DumpKind::Xz},
        {"\x28\xb5\x2f\xfd", DumpKind::Zstd}, {"\x04\x22\x4d\x18", DumpKind::Lz4},
        {"PK\x03\x04", DumpKind::Zip},        {"PK\x05\x06", DumpKind::Zip},
        {"\xff\xfe", DumpKind::Utf16Text},    {"\xfe\xff", DumpKind::Utf16Text},
    };
    for (const auto &[magic, kind] : magics) {
        if (start.startsWith(magic))
            return kind;
    }
    // "BZh" and the block size, a digit from 1 to 9.
    if (start.startsWith("BZh") && start.size() > 3 && start[3] >= '1' && start[3] <= '9')
        return DumpKind::Bzip2;
    return start.first(std::min<qsizetype>(start.size(), prefixLength)).contains('\0') ? DumpKind::Unknown
                                                                                       : DumpKind::PlainScript;
}

DumpReading DumpReading::read(const QString &path)
{
    requireNoNulCharacter(path);
    DumpReading reading;
    reading.path = path;
    reading.contentFile = path;
    if (QFileInfo(path).isDir()) {
        // A directory archive is the folder holding its table of contents.
        reading.kind = DumpKind::FolderWithoutArchive;
        const QString contents = QDir(path).filePath(tableOfContents);
        const std::optional<FileStart> toc = openAndRead(contents, false);
        if (toc && toc->start.startsWith(archiveMagic)) {
            reading.kind = DumpKind::DirectoryArchive;
            reading.contentFile = contents;
            reading.status = toc->status;
        }
        return reading;
    }
    const FileStart file = *openAndRead(path, true);
    reading.kind = kindOf(file.start, QFileInfo(path).fileName());
    reading.status = file.status;
    if (reading.kind == DumpKind::DirectoryArchive)
        reading.path = QFileInfo(path).absolutePath();
    return reading;
}

} // namespace pelidor
