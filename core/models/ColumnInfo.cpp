/*
 * Hashes a column, tells from its type and collation whether it compares by form, and words the
 * reason why a generated column refuses edits. The three work apart from each other and read
 * nothing but the column's own fields.
 */
#include "core/models/ColumnInfo.h"

#include "core/models/DBValueInput.h"
#include "core/util/HashOptional.h"

namespace pelidor {

size_t qHash(const ColumnInfo &column, size_t seed) noexcept
{
    seed = qHashMulti(seed, column.name, column.typeName, column.isNullable);
    seed = qHashOptional(column.defaultExpression, seed);
    seed = qHashOptional(column.generationExpression, seed);
    return qHashMulti(seed, column.ordinal, int(column.generation), column.identityOptions,
                      column.deterministicCollation);
}

bool ColumnInfo::comparesByForm() const
{
    // Tested before the collation, so a decimal column answers true whatever its collation flag
    // says; the text types below also need a deterministic collation.
    if (DBValueInput::family(typeName) == DBValueInput::Family::Decimal)
        return true;
    if (!deterministicCollation)
        return false;
    // As the catalog spells the types (format_type): no aliases, a length in parentheses.
    const QString type = typeName.toLower();
    // An array such as "character varying(40)[]" would pass the prefix tests below, so it has to
    // be turned away first.
    if (type.endsWith(QLatin1String("[]")))
        return false;
    return type == QLatin1String("text") || type == QLatin1String("bpchar") || type == QLatin1String("character")
           || type.startsWith(QLatin1String("character(")) || type == QLatin1String("character varying")
           || type.startsWith(QLatin1String("character varying("));
}

std::optional<QString> ColumnInfo::readOnlyReason() const
{
    switch (generation) {
    case Generation::None:
    case Generation::ByDefaultIdentity:
        return std::nullopt;
    case Generation::Expression:
    case Generation::VirtualExpression:
        return QStringLiteral("“%1” is a generated column: the server computes its values").arg(name);
    case Generation::AlwaysIdentity:
        return QStringLiteral("“%1” is an identity column GENERATED ALWAYS: the server assigns its values").arg(name);
    }
    Q_UNREACHABLE();
}

} // namespace pelidor
