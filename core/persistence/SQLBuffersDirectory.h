#pragma once

#include "core/persistence/UnreadableFile.h"

#include <QString>

#include <optional>

namespace pelidor {

// The folder of the SQL tabs' buffer files (AppSupportPaths::sqlBuffersDirectory()), made
// usable once at start-up. Anything else in its place (a file, a link to a device or to
// nothing) would make every buffer write of the run fail, so it is moved aside like any
// stored file that cannot be used (UnreadableFile::keepAside) and a new folder is made. When
// there is still no folder, SQL text lives in memory only, and notice() says so at once.
struct SQLBuffersDirectory {
    // Finds or makes the folder, moving aside what stands in its place. Blocking: call it off
    // the GUI thread.
    static SQLBuffersDirectory prepare();

    // For a write into `folder` that failed while the program runs: when the folder is gone or
    // something else stands in its place, moves that aside as prepare() does and makes the
    // folder again (with any missing folder above it, each 0700). True when there is a folder
    // once it returns (made now, by another caller meanwhile, or there all along), so the write
    // is worth one more try; false when none could be made (logged). Blocking; callers on
    // several threads are served one at a time.
    static bool remake(const QString &folder);

    // The usable folder; none when there is none.
    std::optional<QString> path;
    // What stood in the folder's place, and where it went.
    std::optional<UnreadableFile> keptAside;
    // Why there is no folder.
    QString failure;

    // The line the user is shown: where what stood in the way went, or that the SQL tabs' texts
    // are not kept. None when the folder was usable as it was.
    std::optional<QString> notice() const;

    bool operator==(const SQLBuffersDirectory &) const = default;
};

} // namespace pelidor
