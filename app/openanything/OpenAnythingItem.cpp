#include "app/openanything/OpenAnythingItem.h"

namespace pelidor {

QString OpenAnythingItem::text() const
{
    if (const SavedQueryNode *node = savedQuery())
        return node->name;
    const DatabaseObject &object = std::get<DatabaseObject>(value);
    return object.schema + QLatin1Char('.') + object.name;
}

QString OpenAnythingItem::symbolName() const
{
    if (savedQuery())
        return QStringLiteral("doc.text");
    switch (std::get<DatabaseObject>(value).kind) {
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
