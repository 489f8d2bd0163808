/*
 * Carries a DatabaseObject to JSON and back and hashes it, keeping absent identity arguments
 * distinct from empty ones on the way.
 */
#include "core/models/DatabaseObject.h"

#include "core/util/HashOptional.h"

namespace pelidor {

QJsonObject DatabaseObject::toJson() const
{
    QJsonObject json{{QStringLiteral("kind"), rawValue(kind)},
                     {QStringLiteral("schema"), schema},
                     {QStringLiteral("name"), name}};
    // The key is written only when there is a value: a function without arguments stores "", a
    // table has no such key.
    if (identityArguments)
        json.insert(QStringLiteral("identityArguments"), *identityArguments);
    return json;
}

DatabaseObject DatabaseObject::fromJson(const JsonReader &reader)
{
    const QString kindText = reader.string(QStringLiteral("kind"));
    const auto kind = databaseObjectKindFromRawValue(kindText);
    // The dereference of kind below relies on fail not returning.
    if (!kind)
        reader.fail(DecodingError::Kind::DataCorrupted, QStringLiteral("kind"),
                    QStringLiteral("Cannot initialize DatabaseObjectKind from invalid String value %1").arg(kindText));
    return DatabaseObject{*kind, reader.string(QStringLiteral("schema")), reader.string(QStringLiteral("name")),
                          reader.optionalString(QStringLiteral("identityArguments"))};
}

size_t qHash(const DatabaseObject &object, size_t seed) noexcept
{
    // Covers the same four fields that operator== compares, so equal objects get equal hashes.
    seed = qHashMulti(seed, object.kind, object.schema, object.name);
    return qHashOptional(object.identityArguments, seed);
}

} // namespace pelidor
