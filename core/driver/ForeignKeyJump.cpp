/*
 * Picks the key a column belongs to, then turns that key and the row's values into filters, all or
 * nothing.
 */
#include "core/driver/ForeignKeyJump.h"

#include <algorithm>

namespace pelidor::ForeignKeyJump {

std::optional<ForeignKeyInfo> foreignKey(const QString &column, const TableInfo &info)
{
    for (const ForeignKeyInfo &fk : info.foreignKeys) {
        if (fk.columns.contains(column))
            return fk;
    }
    return std::nullopt;
}

std::optional<QList<FilterPredicate>> predicates(const ForeignKeyInfo &fk, const QHash<QString, DBValue> &localValues)
{
    QList<FilterPredicate> result;
    // Columns pair by position and a surplus on either side is ignored: 3 local and 2 referenced
    // columns give 2 filters.
    const qsizetype pairs = std::min(fk.columns.size(), fk.referencedColumns.size());
    for (qsizetype i = 0; i < pairs; ++i) {
        const auto value = localValues.constFind(fk.columns.at(i));
        if (value == localValues.cend())
            return std::nullopt;
        auto text = value->filterText();
        if (!text)
            return std::nullopt;
        result.append(FilterPredicate{fk.referencedColumns.at(i), FilterOperator::Equals, std::move(*text), true});
    }
    // Also reached when just one side lists no columns; an empty filter list would not narrow the
    // referenced table.
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace pelidor::ForeignKeyJump
