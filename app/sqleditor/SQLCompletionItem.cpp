#include "app/sqleditor/SQLCompletionItem.h"

namespace pelidor {

namespace {

struct KindNames {
    QLatin1StringView kind;   // the case name, which starts an item's id
    QLatin1StringView symbol; // the symbol drawn for it
};

KindNames namesOf(SQLCompletionEngine::Candidate::Kind kind)
{
    using Kind = SQLCompletionEngine::Candidate::Kind;
    switch (kind) {
    case Kind::Keyword:
        return {QLatin1StringView("keyword"), QLatin1StringView("textformat.abc")};
    case Kind::Table:
        return {QLatin1StringView("table"), QLatin1StringView("tablecells")};
    case Kind::View:
        return {QLatin1StringView("view"), QLatin1StringView("rectangle.on.rectangle")};
    case Kind::Function:
        return {QLatin1StringView("function"), QLatin1StringView("function")};
    case Kind::Sequence:
        return {QLatin1StringView("sequence"), QLatin1StringView("number")};
    }
    return {};
}

} // namespace

QString SQLCompletionItem::symbolNameOf(SQLCompletionEngine::Candidate::Kind kind)
{
    return QString(namesOf(kind).symbol);
}

SQLCompletionItem SQLCompletionItem::fromCandidate(const SQLCompletionEngine::Candidate &candidate)
{
    return SQLCompletionItem{
        .id = QString(namesOf(candidate.kind).kind) + QLatin1Char('-') + candidate.text,
        .label = candidate.text,
        .detail = candidate.detail,
        .symbolName = symbolNameOf(candidate.kind),
        .insertText = candidate.text,
    };
}

} // namespace pelidor
