#pragma once

#include "core/models/FormatterOptions.h"
#include "core/sql/FormatterScriptEngine.h"
#include "core/util/ActorThread.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace pelidor {

// Re-formats SQL text with the bundled formatter script ("sql-formatter.min.js"). An actor: the
// script's JavaScript context lives on the service's own thread and runs one format at a time
// there, never on the caller's thread. The script is loaded on first use and kept; a failed load
// keeps nothing, so the next call tries again.
//
// The application uses `shared()`; tests make their own instances over a script source of
// their choice.
class SQLFormatterService
{
public:
    // The script's text, or none when it is not there.
    using ScriptSource = std::function<std::optional<QByteArray>()>;

    // Over the core bundle's script.
    SQLFormatterService();
    explicit SQLFormatterService(ScriptSource scriptSource,
                                 ActorThread::Lifetime lifetime = ActorThread::Lifetime::Owned);
    ~SQLFormatterService(); // finishes the calls already made, then stops the thread

    SQLFormatterService(const SQLFormatterService &) = delete;
    SQLFormatterService &operator=(const SQLFormatterService &) = delete;

    // Created on first use; it lives until the application object ends.
    static SQLFormatterService &shared();

    // The formatted text. Throws DBError: of stage persistence when the script cannot be
    // loaded ("sql-formatter.min.js resource missing", "JavaScriptCore context unavailable",
    // "sql-formatter failed to load: …", "sqlFormatter.format not found in bundle"), of stage
    // sql when the call fails (the script's own error text, "SQL formatter error" when it has
    // none, "SQL formatter returned no result").
    QCoro::Task<QString> format(QString sql, FormatterOptions options);

private:
    QString formatOnActor(const QString &sql, const FormatterOptions &options);

    ScriptSource m_scriptSource;
    // Touched only on the actor's thread; set by the first successful load.
    std::optional<FormatterScriptEngine> m_engine;
    // Last, so it is stopped (and its calls finished) before the engine goes.
    ActorThread m_actor;
};

} // namespace pelidor
