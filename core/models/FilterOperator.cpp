/*
 * Gives each filter operator its SQL text, finds the operator again from that text, and tells
 * which operators need a value.
 */
#include "core/models/FilterOperator.h"

namespace pelidor {

// The texts must stay distinct, as the lookup below returns the first match, and the header's
// qHash hashes them.
QString rawValue(FilterOperator op)
{
    switch (op) {
    case FilterOperator::Equals:
        return QStringLiteral("=");
    case FilterOperator::NotEquals:
        return QStringLiteral("<>");
    case FilterOperator::LessThan:
        return QStringLiteral("<");
    case FilterOperator::LessOrEqual:
        return QStringLiteral("<=");
    case FilterOperator::GreaterThan:
        return QStringLiteral(">");
    case FilterOperator::GreaterOrEqual:
        return QStringLiteral(">=");
    case FilterOperator::Like:
        return QStringLiteral("LIKE");
    case FilterOperator::NotLike:
        return QStringLiteral("NOT LIKE");
    case FilterOperator::Ilike:
        return QStringLiteral("ILIKE");
    case FilterOperator::IsNull:
        return QStringLiteral("IS NULL");
    case FilterOperator::IsNotNull:
        return QStringLiteral("IS NOT NULL");
    }
    Q_UNREACHABLE();
}

std::optional<FilterOperator> filterOperatorFromRawValue(const QString &raw)
{
    for (const FilterOperator op : allFilterOperators) {
        // Whole texts are compared, so "<=" is not taken for "<", which comes earlier in the list.
        if (rawValue(op) == raw)
            return op;
    }
    return std::nullopt;
}

bool needsValue(FilterOperator op)
{
    // An operator not named here counts as needing a value, so a new one without an operand must
    // be added.
    return op != FilterOperator::IsNull && op != FilterOperator::IsNotNull;
}

} // namespace pelidor
