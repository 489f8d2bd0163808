#pragma once

#include "core/sql/UTF16Range.h"

#include <QHashFunctions>

#include <optional>

namespace pelidor {

// Where the editor marks the last statement that failed. Offsets are UTF-16 offsets into the
// whole editor text.
struct SQLErrorHighlight {
    UTF16Range statementRange{};
    // The token at the position the server reported; absent without a position or when it lies
    // outside the statement.
    std::optional<UTF16Range> tokenRange{};
    // Numbers the highlights, so that two of the same ranges still differ and the editor applies
    // each anew.
    qint64 generation = 0;

    friend bool operator==(const SQLErrorHighlight &, const SQLErrorHighlight &) = default;
};

inline size_t qHash(const SQLErrorHighlight &highlight, size_t seed = 0) noexcept
{
    seed = qHashMulti(seed, highlight.statementRange, highlight.tokenRange.has_value(), highlight.generation);
    return highlight.tokenRange ? qHash(*highlight.tokenRange, seed) : seed;
}

} // namespace pelidor
