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

    static GridCell make(const DBValue &value, int textCap, int byteCap);

    bool isNull() const { return value.isNull(); }
    QString displayText() const { return value.displayString(); }

    friend bool operator==(const GridCell &, const GridCell &) = default;
};

size_t qHash(const GridCell &cell, size_t seed = 0) noexcept;

} // namespace pelidor
