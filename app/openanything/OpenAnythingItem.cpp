/*
 * Derives a quick-open row's text and symbol from whichever alternative its variant holds, asking
 * for the saved query first.
 */
#include "app/openanything/OpenAnythingItem.h"

#include "app/base/ObjectKindSymbol.h"
#include "app/base/SymbolName.h"

namespace pelidor {

QString OpenAnythingItem::text() const
{
    if (const SavedQueryNode *node = savedQuery())
        return node->name;
    // std::get throws on the wrong alternative; savedQuery() was null above, so the value holds a
    // DatabaseObject.
    const DatabaseObject &object = std::get<DatabaseObject>(value);
    return object.schema + QLatin1Char('.') + object.name;
}

QString OpenAnythingItem::symbolName() const
{
    if (savedQuery())
        return SymbolName("doc.text").name();
    return objectKindSymbol(std::get<DatabaseObject>(value).kind);
}

} // namespace pelidor
