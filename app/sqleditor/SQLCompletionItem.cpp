/*
 * Turns a candidate of the completion engine into a popup row. One switch by kind gives both the
 * id's prefix and the symbol, so the two stay in step.
 */
#include "app/sqleditor/SQLCompletionItem.h"

#include "app/base/SymbolName.h"

namespace pelidor {

namespace {

struct KindNames {
    QLatin1StringView kind; // the case name, which starts an item's id
    SymbolName symbol;      // the symbol drawn for it
};

KindNames namesOf(SQLCompletionEngine::Candidate::Kind kind)
{
    using Kind = SQLCompletionEngine::Candidate::Kind;
    switch (kind) {
    case Kind::Keyword:
        return {QLatin1StringView("keyword"), "textformat.abc"};
    case Kind::Table:
        return {QLatin1StringView("table"), "tablecells"};
    case Kind::View:
        return {QLatin1StringView("view"), "rectangle.on.rectangle"};
    case Kind::Function:
        return {QLatin1StringView("function"), "function"};
    case Kind::Sequence:
        return {QLatin1StringView("sequence"), "number"};
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    Q_UNREACHABLE();
}

} // namespace

QString SQLCompletionItem::symbolNameOf(SQLCompletionEngine::Candidate::Kind kind)
{
    return namesOf(kind).symbol.name();
}

SQLCompletionItem SQLCompletionItem::fromCandidate(const SQLCompletionEngine::Candidate &candidate)
{
    // The kind in the id keeps a table and a view of one name apart: "table-orders" and
    // "view-orders".
    return SQLCompletionItem{
        .id = QString(namesOf(candidate.kind).kind) + QLatin1Char('-') + candidate.text,
        .label = candidate.text,
        .detail = candidate.detail,
        .symbolName = symbolNameOf(candidate.kind),
        .insertText = candidate.text,
    };
}

} // namespace pelidor
