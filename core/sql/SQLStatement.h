#pragma once

#include "core/sql/UTF16Range.h"

#include <QHashFunctions>
#include <QString>

namespace pelidor {

// One statement of a SQL text as the statement splitter cuts it.
struct SQLStatement {
    // Exactly the units of `range`: leading comments and everything inside included, without
    // surrounding whitespace or the terminating ";".
    QString text{};
    // Where the statement stands in the whole text.
    UTF16Range range{};

    friend bool operator==(const SQLStatement &, const SQLStatement &) = default;
};

inline size_t qHash(const SQLStatement &statement, size_t seed = 0) noexcept
{
    return qHashMulti(seed, statement.text, statement.range);
}

} // namespace pelidor
