#include "app/sqleditor/SQLCompletionItem.h"

namespace pelidor {

namespace {

QString kindName(SQLCompletionEngine::Candidate::Kind kind)
{
    using Kind = SQLCompletionEngine::Candidate::Kind;
    switch (kind) {
    case Kind::Keyword:
        return QStringLiteral("keyword");
    case Kind::Table:
        return QStringLiteral("table");
    case Kind::View:
        return QStringLiteral("view");
    case Kind::Function:
        return QStringLiteral("function");
    case Kind::Sequence:
        return QStringLiteral("sequence");
    }
    return {};
}

} // namespace

QString SQLCompletionItem::symbolNameOf(SQLCompletionEngine::Candidate::Kind kind)
{
    using Kind = SQLCompletionEngine::Candidate::Kind;
    switch (kind) {
    case Kind::Keyword:
        return QStringLiteral("textformat.abc");
    case Kind::Table:
        return QStringLiteral("tablecells");
    case Kind::View:
        return QStringLiteral("rectangle.on.rectangle");
    case Kind::Function:
        return QStringLiteral("function");
    case Kind::Sequence:
        return QStringLiteral("number");
    }
    return {};
}

SQLCompletionItem SQLCompletionItem::fromCandidate(const SQLCompletionEngine::Candidate &candidate)
{
    return SQLCompletionItem{
        .id = kindName(candidate.kind) + QLatin1Char('-') + candidate.text,
        .label = candidate.text,
        .detail = candidate.detail,
        .symbolName = symbolNameOf(candidate.kind),
        .insertText = candidate.text,
    };
}

} // namespace pelidor
