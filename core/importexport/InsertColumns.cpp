/*
 * Picks the columns that an INSERT names in one pass, filling names and positions in step, so that
 * the same index in both gives a column and its place in the row.
 */
#include "core/importexport/InsertColumns.h"

namespace pelidor {

InsertColumns InsertColumns::of(const QList<ColumnInfo> &columns)
{
    InsertColumns insert;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnInfo &column = columns[i];
        switch (column.generation) {
        case ColumnInfo::Generation::Expression:
        case ColumnInfo::Generation::VirtualExpression:
            continue;
        case ColumnInfo::Generation::AlwaysIdentity:
            insert.overridingSystemValue = true;
            break;
        case ColumnInfo::Generation::None:
        case ColumnInfo::Generation::ByDefaultIdentity:
            break;
        }
        // Names compare case-sensitively: a, b, a gives positions 0 and 1.
        if (insert.names.contains(column.name))
            continue;
        insert.names.append(column.name);
        insert.positions.append(i);
    }
    return insert;
}

} // namespace pelidor
