#pragma once

#include <QtGlobal>

#include <optional>

namespace pelidor {

// How far an import run has got.
struct ImportProgress {
    qint64 rowsImported = 0;          // data rows inserted so far
    qint64 bytesRead = 0;             // bytes of the file read so far
    std::optional<qint64> totalBytes; // the file's size; none when it cannot be read

    friend bool operator==(const ImportProgress &, const ImportProgress &) = default;
};

} // namespace pelidor
