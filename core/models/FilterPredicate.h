#pragma once

#include "core/models/FilterOperator.h"
#include "core/util/JsonReader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

namespace pelidor {

// One row filter of a table view. A disabled filter stays in its list (shown unticked) but
// filters nothing.
struct FilterPredicate {
    QString column{}; // the catalog's name, unquoted
    FilterOperator op = FilterOperator::Equals;
    // Exactly as entered. Kept, though unused, while the operator takes no value, so switching
    // back to a comparison brings it back.
    QString value{};
    bool isEnabled = true;

    // {"column": …, "op": operator text, "value": …, "isEnabled": …}; all four keys required.
    QJsonObject toJson() const;
    static FilterPredicate fromJson(const JsonReader &reader);

    friend bool operator==(const FilterPredicate &, const FilterPredicate &) = default;
};

size_t qHash(const FilterPredicate &predicate, size_t seed = 0) noexcept;

} // namespace pelidor
