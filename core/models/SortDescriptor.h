#pragma once

#include "core/util/JsonReader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

namespace pelidor {

// The one sort column of a table page.
struct SortDescriptor {
    QString column{}; // unquoted
    bool ascending = true;

    // {"column": …, "ascending": …}; both keys required.
    QJsonObject toJson() const;
    static SortDescriptor fromJson(const JsonReader &reader);

    friend bool operator==(const SortDescriptor &, const SortDescriptor &) = default;
};

size_t qHash(const SortDescriptor &sort, size_t seed = 0) noexcept;

} // namespace pelidor
