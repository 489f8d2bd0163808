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
