#pragma once

#include "core/externaltools/DumpFormat.h"

#include <optional>

namespace pelidor {

// What a file or folder chosen for a restore holds, read from its content (DumpReading): one of
// the formats a restore takes, or what it looks like when neither pg_restore nor psql would
// restore it, so that it is refused before anything runs.
enum class DumpKind {
    CustomArchive,
    TarArchive,
    DirectoryArchive,
    PlainScript,
    Empty,
    Gzip,
    Bzip2,
    Xz,
    Zstd,
    Lz4,
    Zip,
    OtherTar,             // a tar archive whose first member is not pg_dump's toc.dat
    Utf16Text,            // psql reads no UTF-16
    FolderWithoutArchive, // a folder without pg_dump's toc.dat
    Unknown,              // binary: neither a script nor an archive
};

// The format the kind restores as; none for the kinds that are refused.
std::optional<DumpFormat> restoredFormat(DumpKind kind);

} // namespace pelidor
