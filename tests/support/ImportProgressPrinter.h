#pragma once

#include "core/importexport/ImportProgress.h"

#include <ostream>

namespace pelidor {

// Lets GoogleTest print an import's progress as "{stored 300 of read 450, bytes 2890 of 2890}",
// with ", rule" when a rule replaces the table's inserts.
inline void PrintTo(const ImportProgress &progress, std::ostream *out)
{
    *out << "{stored " << progress.rowsImported << " of read " << progress.rowsRead << ", bytes " << progress.bytesRead
         << " of ";
    if (progress.totalBytes)
        *out << *progress.totalBytes;
    else
        *out << "?";
    *out << (progress.insertsReplacedByRule ? ", rule}" : "}");
}

} // namespace pelidor
