#pragma once

#include "core/models/DBValue.h"
#include "core/util/Graphemes.h"

namespace pelidor {

// A value prepared for a grid: long text and long binary values are cut, and the cell
// remembers that it was cut (the full value is fetched again when it is needed).
struct GridCell {
    static constexpr int textCap = 1024; // user-perceived characters
    static constexpr int byteCap = 512;

    DBValue value;
    bool isTruncated = false;
    // Of a cut value only: what tells it from another that begins alike, so that a value read
    // again can be judged to be the one the cell was cut from. Its whole length (UTF-16 units of a
    // text, bytes; a field holds at most 1 GB) and a digest of all of it, seeded per process. Both
    // are 0 in a cell that holds its whole value, and in one cut from a value as typed rather than
    // as received, of whose stored form only the part shown is known.
    quint32 wholeLength = 0;
    quint64 wholeDigest = 0;

    static GridCell make(const DBValue &value, int textCap, int byteCap);

    bool isNull() const { return value.isNull(); }
    QString displayText() const { return value.displayString(); }

    friend bool operator==(const GridCell &, const GridCell &) = default;
};

size_t qHash(const GridCell &cell, size_t seed = 0) noexcept;

} // namespace pelidor
