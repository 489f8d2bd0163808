/*
 * Maps a kind of database object to the name of its symbol; views and materialized views share
 * one, and a value outside the listed kinds gives an empty string.
 */
#include "app/sidebar/ObjectKindSymbol.h"

namespace pelidor {

QString objectKindSymbol(DatabaseObjectKind kind)
{
    switch (kind) {
    case DatabaseObjectKind::Table:
        return QStringLiteral("tablecells");
    case DatabaseObjectKind::View:
    case DatabaseObjectKind::MaterializedView:
        return QStringLiteral("rectangle.on.rectangle");
    case DatabaseObjectKind::Sequence:
        return QStringLiteral("number");
    case DatabaseObjectKind::Function:
        return QStringLiteral("function");
    }
    return {};
}

} // namespace pelidor
