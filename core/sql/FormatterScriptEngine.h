#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace pelidor {

// Runs the SQL formatter script ("sql-formatter.min.js" in the core bundle) in a JavaScriptCore
// context of its own. The script is evaluated once, at construction; every format() call then
// only builds the options object and calls sqlFormatter.format.
//
// Threads: an instance may be created, used and destroyed on any thread, but never by two
// threads at once. Give each worker thread its own instance (or confine one to a serial
// executor). Instances share nothing, so instances on different threads run in parallel.
// Formatting takes about 1 ms per line of SQL: keep it off the GUI thread.
//
// Every failure throws FormatterScriptError.
class FormatterScriptEngine
{
public:
    // Loads the script from the core bundle.
    FormatterScriptEngine();
    // Loads the given script text instead; it must define a global sqlFormatter.format.
    explicit FormatterScriptEngine(const QByteArray &script);
    ~FormatterScriptEngine();

    FormatterScriptEngine(FormatterScriptEngine &&) noexcept;
    FormatterScriptEngine &operator=(FormatterScriptEngine &&) noexcept;

    // The bundled script, or nothing when the bundle does not hold it.
    static std::optional<QByteArray> bundledScript();

    // Calls sqlFormatter.format(sql, options), options given as a JSON object such as
    // {"language": "postgresql", "keywordCase": "upper", "tabWidth": 2}. A failed call
    // leaves the engine usable.
    QString format(const QString &sql, const QJsonObject &options);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace pelidor
