/*
 * Builds a table's label, JSON form and hash from its schema and name.
 */
#include "core/models/TableIdentifier.h"

namespace pelidor {

QString TableIdentifier::displayName() const
{
    return schema + QLatin1Char('.') + name;
}

QJsonObject TableIdentifier::toJson() const
{
    return QJsonObject{{QStringLiteral("schema"), schema}, {QStringLiteral("name"), name}};
}

TableIdentifier TableIdentifier::fromJson(const JsonReader &reader)
{
    // Filled by position: both parts are QStrings, so reordering the fields of the struct would
    // swap them without an error.
    return TableIdentifier{reader.string(QStringLiteral("schema")), reader.string(QStringLiteral("name"))};
}

size_t qHash(const TableIdentifier &table, size_t seed) noexcept
{
    return qHashMulti(seed, table.schema, table.name);
}

} // namespace pelidor
