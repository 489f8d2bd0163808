/*
 * Pure functions from a dump's format or kind, a program's name or a path to a switch state or a
 * text; they share no state and do not call one another.
 */
#include "app/backup/ToolSheetRules.h"

#include <QFileInfo>

namespace pelidor::ToolSheetRules {

// True only for a known format other than Plain; while the format is unknown the switches stay
// off.
bool restoreArchiveSwitchesEnabled(const std::optional<DumpFormat> &format)
{
    return format && *format != DumpFormat::Plain;
}

QString dumpKindText(const std::optional<DumpKind> &kind)
{
    // No value and DumpKind::Unknown differ: the first gives an empty text, the second reaches the
    // last return and is described as nothing to restore.
    if (!kind)
        return {};
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added without a text.
    switch (*kind) {
    case DumpKind::CustomArchive:
        return QStringLiteral("Custom-format dump — restores with pg_restore");
    case DumpKind::TarArchive:
        return QStringLiteral("Tar-format dump — restores with pg_restore");
    case DumpKind::DirectoryArchive:
        return QStringLiteral("Directory-format dump — restores with pg_restore");
    case DumpKind::PlainScript:
        return QStringLiteral("Plain SQL dump — restores with psql");
    case DumpKind::Empty:
        return QStringLiteral("Empty file — nothing to restore");
    case DumpKind::Gzip:
        return QStringLiteral("Gzip-compressed file — decompress it first");
    case DumpKind::Bzip2:
        return QStringLiteral("Bzip2-compressed file — decompress it first");
    case DumpKind::Xz:
        return QStringLiteral("Xz-compressed file — decompress it first");
    case DumpKind::Zstd:
        return QStringLiteral("Zstandard-compressed file — decompress it first");
    case DumpKind::Lz4:
        return QStringLiteral("LZ4-compressed file — decompress it first");
    case DumpKind::Zip:
        return QStringLiteral("Zip archive — extract the dump from it first");
    case DumpKind::OtherTar:
        return QStringLiteral("Tar archive not written by pg_dump — extract the dump from it first");
    case DumpKind::Utf16Text:
        return QStringLiteral("UTF-16 text — psql reads no UTF-16: save it as UTF-8 first");
    case DumpKind::FolderWithoutArchive:
        return QStringLiteral("Folder without a toc.dat — not a directory-format dump");
    case DumpKind::Unknown:
        break;
    }
    return QStringLiteral("Not a SQL script or a pg_dump archive — nothing to restore");
}

QString restoreCustomFlagsTip(const QString &toolDisplayName)
{
    // An empty name gives "Extra tool flags, …", and "psql" gives "Extra psql flags, …".
    const QString tool = toolDisplayName.isEmpty() ? QStringLiteral("tool") : toolDisplayName;
    return QStringLiteral("Extra ") + tool + QStringLiteral(" flags, shell-style quoting supported");
}

QString fileName(const QString &path)
{
    // A trailing slash leaves no last component: "/a/b.dump" gives "b.dump", "/a/b/" an empty
    // text.
    return QFileInfo(path).fileName();
}

} // namespace pelidor::ToolSheetRules
