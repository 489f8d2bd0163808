/*
 * Derives a row's key, text and symbol from its kind, reading only the fields that kind fills in.
 */
#include "app/sidebar/ObjectBrowserRow.h"

#include "app/base/ObjectKindSymbol.h"
#include "app/base/SymbolName.h"

namespace pelidor {

QString ObjectBrowserRow::key() const
{
    // Schema public gives "schema:public" and its table users gives "public.users", whether or not
    // the row shows its schema. Objects with equal schema and name, such as overloaded functions,
    // share a key.
    switch (kind) {
    case Kind::Schema:
        return QStringLiteral("schema:") + schema;
    case Kind::GroupHeading:
        return {};
    case Kind::Object:
        return objectKey(object.schema, object.name);
    }
    return {};
}

QString ObjectBrowserRow::text() const
{
    switch (kind) {
    case Kind::Schema:
        return schema;
    case Kind::GroupHeading:
        return label;
    case Kind::Object:
        return showsSchema ? objectKey(object.schema, object.name) : object.name;
    }
    return {};
}

QString ObjectBrowserRow::symbol() const
{
    if (kind == Kind::Schema)
        return SymbolName("folder").name();
    if (kind == Kind::GroupHeading)
        return {};
    return objectKindSymbol(object.kind);
}

} // namespace pelidor
