/*
 * Sorts the kinds read from a dump's content into the four that restore and those that are
 * refused.
 */
#include "core/externaltools/DumpKind.h"

namespace pelidor {

std::optional<DumpFormat> restoredFormat(DumpKind kind)
{
    switch (kind) {
    case DumpKind::CustomArchive:
        return DumpFormat::Custom;
    case DumpKind::TarArchive:
        return DumpFormat::Tar;
    case DumpKind::DirectoryArchive:
        return DumpFormat::Directory;
    case DumpKind::PlainScript:
        return DumpFormat::Plain;
    // Listed by name, without a default label, so a compiler's enum switch check can report a
    // newly added kind.
    case DumpKind::Empty:
    case DumpKind::Gzip:
    case DumpKind::Bzip2:
    case DumpKind::Xz:
    case DumpKind::Zstd:
    case DumpKind::Lz4:
    case DumpKind::Zip:
    case DumpKind::OtherTar:
    case DumpKind::Utf16Text:
    case DumpKind::FolderWithoutArchive:
    case DumpKind::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace pelidor
