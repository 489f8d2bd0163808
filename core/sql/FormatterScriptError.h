#pragma once

#include <QString>

#include <stdexcept>

namespace pelidor {

// A failure of the formatter script engine: loading the script, finding its entry point or
// running it. The description (what()) is the complete message for the user.
class FormatterScriptError : public std::runtime_error
{
public:
    enum class Kind {
        ResourceMissing,    // the script is not in the core bundle
        ContextUnavailable, // the JavaScript engine could not create a context
        LoadFailed,         // evaluating the script threw
        FunctionMissing,    // the script defines no sqlFormatter.format function
        CallFailed,         // the format call threw
        NoResult,           // the format call returned something other than a string
    };

    FormatterScriptError(Kind kind, QString exceptionText = {});

    Kind kind() const { return m_kind; }
    // The thrown JavaScript value as text; empty when nothing was thrown or it has no text.
    const QString &exceptionText() const { return m_exceptionText; }
    // True for failures of a single call, after which the loaded script is still usable.
    bool isCallFailure() const { return m_kind == Kind::CallFailed || m_kind == Kind::NoResult; }

private:
    Kind m_kind;
    QString m_exceptionText;
};

} // namespace pelidor
