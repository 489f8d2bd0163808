/*
 * Turns a failure kind and the thrown JavaScript text into the message that what() returns, and
 * keeps both apart for callers that decide by kind.
 */
#include "core/sql/FormatterScriptError.h"

namespace pelidor {

namespace {

QString describe(FormatterScriptError::Kind kind, const QString &exceptionText)
{
    using Kind = FormatterScriptError::Kind;
    switch (kind) {
    case Kind::ResourceMissing:
        return QStringLiteral("sql-formatter.min.js resource missing");
    case Kind::ContextUnavailable:
        return QStringLiteral("JavaScriptCore context unavailable");
    case Kind::LoadFailed:
        return QStringLiteral("sql-formatter failed to load: ")
               + (exceptionText.isEmpty() ? QStringLiteral("unknown") : exceptionText);
    case Kind::FunctionMissing:
        return QStringLiteral("sqlFormatter.format not found in bundle");
    case Kind::CallFailed:
        return exceptionText.isEmpty() ? QStringLiteral("SQL formatter error") : exceptionText;
    case Kind::NoResult:
        return QStringLiteral("SQL formatter returned no result");
    }
    // Reached only by a value outside the enumerators; each listed kind returns above.
    return exceptionText;
}

} // namespace

// The base class is initialized before the members, so describe() reads exceptionText before the
// last initializer moves it away.
FormatterScriptError::FormatterScriptError(Kind kind, QString exceptionText)
    : std::runtime_error(describe(kind, exceptionText).toStdString())
    , m_kind(kind)
    , m_exceptionText(std::move(exceptionText))
{}

} // namespace pelidor
