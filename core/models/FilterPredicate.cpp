/*
 * Stores a row filter as JSON, restores it with its operator checked, and hashes it.
 */
#include "core/models/FilterPredicate.h"

namespace pelidor {

QJsonObject FilterPredicate::toJson() const
{
    // The value is written even for IS NULL, since fromJson asks for it whatever the operator.
    return QJsonObject{{QStringLiteral("column"), column},
                       {QStringLiteral("op"), rawValue(op)},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("isEnabled"), isEnabled}};
}

FilterPredicate FilterPredicate::fromJson(const JsonReader &reader)
{
    const QString column = reader.string(QStringLiteral("column"));
    const QString opText = reader.string(QStringLiteral("op"));
    const auto op = filterOperatorFromRawValue(opText);
    // An unknown operator is reported before value and isEnabled are read; fail must not return,
    // as op is dereferenced next.
    if (!op)
        reader.fail(DecodingError::Kind::DataCorrupted, QStringLiteral("op"),
                    QStringLiteral("Cannot initialize FilterOperator from invalid String value %1").arg(opText));
    return FilterPredicate{column, *op, reader.string(QStringLiteral("value")),
                           reader.boolean(QStringLiteral("isEnabled"))};
}

size_t qHash(const FilterPredicate &predicate, size_t seed) noexcept
{
    // A disabled filter hashes as a different predicate from its enabled twin, in line with
    // operator==.
    return qHashMulti(seed, predicate.column, predicate.op, predicate.value, predicate.isEnabled);
}

} // namespace pelidor
