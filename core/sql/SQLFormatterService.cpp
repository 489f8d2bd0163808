/*
 * Formats SQL by running the script engine on the service's own actor thread. format() hands its
 * arguments to the actor, where formatOnActor() loads the engine if there is none yet, builds the
 * script options and turns script failures into DBError. The shared instance takes the same path
 * and is deleted by a Qt post routine.
 */
#include "core/sql/SQLFormatterService.h"

#include "core/models/DBError.h"
#include "core/sql/FormatterScriptError.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace pelidor {

namespace {

DBError dbError(const FormatterScriptError &error)
{
    // The engine's description is the message; loading failures are the bundle's fault.
    const DBError::Stage stage = error.isCallFailure() ? DBError::Stage::Sql : DBError::Stage::Persistence;
    return DBError(stage, QString::fromStdString(error.what()));
}

} // namespace

SQLFormatterService::SQLFormatterService() : SQLFormatterService(&FormatterScriptEngine::bundledScript) {}

SQLFormatterService::SQLFormatterService(ScriptSource scriptSource, ActorThread::Lifetime lifetime)
    : m_scriptSource(std::move(scriptSource))
    , m_actor(QStringLiteral("pelidor formatter"), lifetime)
{}

SQLFormatterService::~SQLFormatterService() = default;

SQLFormatterService &SQLFormatterService::shared()
{
    // The actor's thread must stop while Qt still runs, so the instance goes with the
    // application object rather than with the other statics.
    static SQLFormatterService *const instance = [] {
        auto *created = new SQLFormatterService(&FormatterScriptEngine::bundledScript, ActorThread::Lifetime::Program);
        // A post routine is a plain function pointer, so the lambda cannot capture the instance;
        // it reaches it through shared(), whose static is set by then.
        qAddPostRoutine([] { delete &shared(); });
        return created;
    }();
    return *instance;
}

QCoro::Task<QString> SQLFormatterService::format(QString sql, FormatterOptions options)
{
    // The closure owns the SQL text and the options, because the work runs on another thread; only
    // the service is captured by pointer.
    co_return co_await m_actor.call([this, sql = std::move(sql), options] { return formatOnActor(sql, options); });
}

QString SQLFormatterService::formatOnActor(const QString &sql, const FormatterOptions &options)
{
    try {
        if (!m_engine) {
            const std::optional<QByteArray> script = m_scriptSource();
            if (!script)
                throw FormatterScriptError(FormatterScriptError::Kind::ResourceMissing);
            // If the engine's constructor throws, emplace() leaves the optional empty, so the next
            // call fetches the script again.
            m_engine.emplace(*script);
        }
        const QJsonObject scriptOptions{
            {QStringLiteral("language"), QStringLiteral("postgresql")},
            {QStringLiteral("keywordCase"), FormatterOptions::rawValue(options.keywordCase)},
            {QStringLiteral("tabWidth"), options.indentWidth},
        };
        return m_engine->format(sql, scriptOptions);
    } catch (const FormatterScriptError &error) {
        throw dbError(error);
    }
}

} // namespace pelidor
