#pragma once

#include "core/models/DatabaseObjectKind.h"
#include "core/util/JsonReader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace pelidor {

// One object of a schema as the object browser lists it.
struct DatabaseObject {
    DatabaseObjectKind kind = DatabaseObjectKind::Table;
    QString schema{};
    QString name{}; // for a function, the name without its arguments
    // Functions only: the argument list that tells overloads apart, as
    // pg_get_function_identity_arguments writes it ("" for no arguments). Absent for every
    // other kind; absent and empty are different values.
    std::optional<QString> identityArguments{};

    QJsonObject toJson() const;
    static DatabaseObject fromJson(const JsonReader &reader);

    friend bool operator==(const DatabaseObject &, const DatabaseObject &) = default;
};

size_t qHash(const DatabaseObject &object, size_t seed = 0) noexcept;

} // namespace pelidor
