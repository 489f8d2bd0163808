#include "core/externaltools/DumpReading.h"
#include "core/util/FileSystemError.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

// A tar member's header as tar and pg_dump write it: the name, then "ustar" at byte 257.
QByteArray tarHeader(const QByteArray &memberName)
{
    QByteArray header(512, '\0');
    header.replace(0, memberName.size(), memberName);
    header.replace(257, 8,
                   QByteArray("ustar\0"
                              "00",
                              8));
    return header;
}

// The start of pg_dump's archive header: "PGDMP", version 1.14.0, the sizes of an integer and
// an offset, then the format byte (1 for a custom archive; 3 in the table of contents of a tar
// or a directory archive).
QByteArray archiveHeader(char format)
{
    return QByteArray("PGDMP\x01\x0e\x00\x04\x08", 10) + format + QByteArray("\x01\x01\x00\x00\x00", 5);
}

} // namespace

// What a file or folder is taken for comes from its content alone; the path a restore program
// is given is a directory archive's folder however it was chosen.
TEST(DumpReading, TellsEachKindByItsContent)
{
    QTemporaryDir dir;
    const QString archiveFolder = dir.filePath("shop.dir");
    ASSERT_TRUE(QDir().mkpath(archiveFolder));
    test::writeAll(archiveFolder + "/toc.dat", archiveHeader('\x03'));
    test::writeAll(archiveFolder + "/3346.dat.gz", "\x1f\x8b");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("photos")));
    test::writeAll(dir.filePath("photos/toc.txt"), "not a dump");
    // A folder whose toc.dat is some other file.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("notes")));
    test::writeAll(dir.filePath("notes/toc.dat"), "contents\n");
    QByteArray lateNul = QByteArray(DumpReading::prefixLength, 'x') + QByteArray(1, '\0');
    QByteArray binary(4096, '\x07');
    binary[100] = '\0';

    const struct {
        const char *name; // written with `content` unless it is a folder made above
        QByteArray content;
        DumpKind kind;
        QString path = {}; // given to the program, when not the file itself
    } cases[] = {
        {"archive.sql", archiveHeader('\x01'), DumpKind::CustomArchive},
        {"exact.bin", "PGDMP", DumpKind::CustomArchive},
        // Only a table of contents named so stands for its folder; a custom archive may be named so.
        {"shop.dir/toc.dat", {}, DumpKind::DirectoryArchive, archiveFolder},
        {"shop.dir", {}, DumpKind::DirectoryArchive, archiveFolder},
        {"toc.dat", archiveHeader('\x01'), DumpKind::CustomArchive},
        {"renamed.dat", archiveHeader('\x03'), DumpKind::CustomArchive},
        {"photos", {}, DumpKind::FolderWithoutArchive},
        {"notes", {}, DumpKind::FolderWithoutArchive},
        {"shop.tar", tarHeader("toc.dat") + archiveHeader('\x03'), DumpKind::TarArchive},
        {"backups.tar", tarHeader("shop.sql") + "CREATE TABLE t ();\n", DumpKind::OtherTar},
        {"shop.sql.gz", QByteArray("\x1f\x8b\x08\x00", 4), DumpKind::Gzip},
        {"shop.sql.bz2", "BZh91AY&SY", DumpKind::Bzip2},
        {"shop.sql.xz", QByteArray("\xfd\x37\x7a\x58\x5a\x00\x00", 7), DumpKind::Xz},
        {"shop.sql.zst", "\x28\xb5\x2f\xfd\x04", DumpKind::Zstd},
        {"shop.sql.lz4", "\x04\x22\x4d\x18\x64", DumpKind::Lz4},
        {"shop.zip", "PK\x03\x04\x14", DumpKind::Zip},
        {"wide.sql",
         QByteArray("\xff\xfe"
                    "C\0R\0",
                    6),
         DumpKind::Utf16Text},
        {"random.bin", binary, DumpKind::Unknown},
        {"empty.dump", "", DumpKind::Empty},
        {"short.dump", "PGDM", DumpKind::PlainScript},
        {"lower.dump", "pgdmp123", DumpKind::PlainScript},
        {"script.dump", "-- PostgreSQL database dump\n", DumpKind::PlainScript},
        {"bzh.sql", "BZh is not bzip2 here;\n", DumpKind::PlainScript},
        // Text in any client encoding, a byte-order mark that psql skips, control characters
        // that COPY data holds as they are.
        {"bom.sql", "\xef\xbb\xbfSELECT 1;\n", DumpKind::PlainScript},
        {"latin1.sql", "INSERT INTO t VALUES ('caf\xe9');\n", DumpKind::PlainScript},
        {"controls.sql", "COPY t FROM stdin;\nbell\x07tab\x01\n\\.\n", DumpKind::PlainScript},
        // Only the start is judged here; the whole script is read before its review
        // (PsqlScriptReader::nulAt).
        {"late-nul.sql", lateNul, DumpKind::PlainScript},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        if (!QFileInfo::exists(path))
            test::writeAll(path, c.content);
        const DumpReading reading = DumpReading::read(path);
        EXPECT_EQ(reading.kind, c.kind);
        EXPECT_EQ(reading.path, c.path.isEmpty() ? path : c.path);
    }
    // A directory archive's encoding and changes are read from its table of contents.
    const DumpReading folder = DumpReading::read(archiveFolder);
    EXPECT_EQ(folder.contentFile, archiveFolder + "/toc.dat");
    EXPECT_EQ(folder.status.size, 16);

    // Another file put in its place, of the same size and time of change, is told apart.
    const QString script = dir.filePath("script.dump");
    const DumpReading before = DumpReading::read(script);
    const QString swapped = dir.filePath("swapped.dump");
    test::writeAll(swapped, QByteArray(before.status.size, '-'));
    QFile swappedFile(swapped);
    ASSERT_TRUE(swappedFile.open(QIODevice::ReadWrite)
                && swappedFile.setFileTime(before.status.modified, QFileDevice::FileModificationTime));
    swappedFile.close();
    ASSERT_TRUE(::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(script).constData()) == 0);
    const DumpReading after = DumpReading::read(script);
    EXPECT_EQ(after.status.size, before.status.size);
    EXPECT_EQ(after.status.modified, before.status.modified);
    EXPECT_NE(after, before);

    EXPECT_THROW(DumpReading::read(dir.filePath("missing.dump")), FileSystemError);
    // A pipe is never opened, a device never read.
    for (const test::NonRegularFile &kind : {test::nonRegularFiles[0], test::nonRegularFiles[1]}) {
        SCOPED_TRACE(kind.label);
        const QString path = dir.filePath(test::fileNameFor(kind));
        ASSERT_TRUE(kind.place(path));
        EXPECT_THROW(DumpReading::read(path), FileSystemError);
    }
    EXPECT_EQ(restoredFormat(DumpKind::DirectoryArchive), DumpFormat::Directory);
    EXPECT_EQ(restoredFormat(DumpKind::Gzip), std::nullopt);
    EXPECT_EQ(toolName(DumpFormat::Tar), ExternalTool::PgRestore);
    EXPECT_EQ(toolName(DumpFormat::Plain), ExternalTool::Psql);
}
