#pragma once

#include <QHashFunctions>
#include <QString>

namespace pelidor {

// One schema of a database.
struct SchemaInfo {
    QString name{};
    bool isSystem = false; // the server's own: "information_schema" or a "pg_" name

    friend bool operator==(const SchemaInfo &, const SchemaInfo &) = default;
};

inline size_t qHash(const SchemaInfo &schema, size_t seed = 0) noexcept
{
    return qHashMulti(seed, schema.name, schema.isSystem);
}

} // namespace pelidor
