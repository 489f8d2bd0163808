#pragma once

#include "core/util/JsonReader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

namespace pelidor {

// Names one table-like relation. Both parts are the unquoted catalog names; SQL text names a
// relation only through the dialect, which quotes each part.
struct TableIdentifier {
    QString schema{};
    QString name{};

    // "schema.name" without quoting, for titles and labels. Ambiguous when a part holds a full
    // stop, so it is never parsed back.
    QString displayName() const;

    QJsonObject toJson() const;
    static TableIdentifier fromJson(const JsonReader &reader);

    friend bool operator==(const TableIdentifier &, const TableIdentifier &) = default;
};

size_t qHash(const TableIdentifier &table, size_t seed = 0) noexcept;

} // namespace pelidor
