#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// The comparison of one row filter. The raw text is the operator's SQL text and also its
// stored form.
enum class FilterOperator {
    Equals,         // "="
    NotEquals,      // "<>"
    LessThan,       // "<"
    LessOrEqual,    // "<="
    GreaterThan,    // ">"
    GreaterOrEqual, // ">="
    Like,           // "LIKE"
    NotLike,        // "NOT LIKE"
    Ilike,          // "ILIKE"
    IsNull,         // "IS NULL"
    IsNotNull,      // "IS NOT NULL"
};

// Also the order of the filter bar's operator picker.
inline constexpr std::array allFilterOperators{
    FilterOperator::Equals,      FilterOperator::NotEquals,      FilterOperator::LessThan,  FilterOperator::LessOrEqual,
    FilterOperator::GreaterThan, FilterOperator::GreaterOrEqual, FilterOperator::Like,      FilterOperator::NotLike,
    FilterOperator::Ilike,       FilterOperator::IsNull,         FilterOperator::IsNotNull,
};

QString rawValue(FilterOperator op);
// Exact match: same letter case, single blanks between words.
std::optional<FilterOperator> filterOperatorFromRawValue(const QString &raw);
// False for the two NULL tests, which compare with nothing.
bool needsValue(FilterOperator op);

inline size_t qHash(FilterOperator op, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(op), seed);
}

} // namespace pelidor
