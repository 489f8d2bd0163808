#include "app/openanything/OpenAnythingItem.h"

#include "app/sidebar/ObjectBrowserRow.h"

namespace pelidor {

// Objects read as the object list's search results show them.
QString OpenAnythingItem::text() const
{
    if (const SavedQueryNode *node = savedQuery())
        return node->name;
    return ObjectBrowserRow::objectRow(std::get<DatabaseObject>(value), true).text();
}

QString OpenAnythingItem::symbolName() const
{
    if (savedQuery())
        return QStringLiteral("doc.text");
    return ObjectBrowserRow::objectRow(std::get<DatabaseObject>(value), true).symbol();
}

} // namespace pelidor
