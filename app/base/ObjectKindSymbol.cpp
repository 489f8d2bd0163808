/*
 * Turns an object kind into a symbol name, passing each literal through SymbolName.
 */
#include "app/base/ObjectKindSymbol.h"

#include "app/base/SymbolName.h"

namespace pelidor {

QString objectKindSymbol(DatabaseObjectKind kind)
{
    switch (kind) {
    case DatabaseObjectKind::Table:
        return SymbolName("tablecells").name();
    case DatabaseObjectKind::View:
    case DatabaseObjectKind::MaterializedView:
        return SymbolName("rectangle.on.rectangle").name();
    case DatabaseObjectKind::Sequence:
        return SymbolName("number").name();
    case DatabaseObjectKind::Function:
        return SymbolName("function").name();
    }
    // A kind without a case above yields a null string.
    return {};
}

} // namespace pelidor
