#include "core/sql/FormatterScriptEngine.h"

#include "core/sql/FormatterScriptError.h"

#include <QFile>
#include <QJsonDocument>

// JavaScriptCore comes with glib, whose headers clash with Qt's keyword macros; it stays here.
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <glib.h>

namespace pelidor {

namespace {

// JavaScriptCore is a large library whose loading (relocations, initialisers) costs tens of
// milliseconds; the program would pay that at every start, before its window shows, for a formatter
// that is used later if at all. So it is opened on the first engine and never closed, and its
// functions are called through this table. The table is made once, whatever the thread.
struct JavaScriptCore {
#define PELIDOR_JSC_FUNCTIONS(X) \
    X(JSContextGetGlobalObject) \
    X(JSEvaluateScript) \
    X(JSGlobalContextCreate) \
    X(JSGlobalContextRelease) \
    X(JSObjectCallAsFunction) \
    X(JSObjectGetProperty) \
    X(JSObjectIsFunction) \
    X(JSStringCreateWithCharacters) \
    X(JSStringCreateWithUTF8CString) \
    X(JSStringGetCharactersPtr) \
    X(JSStringGetLength) \
    X(JSStringRelease) \
    X(JSValueIsObject) \
    X(JSValueIsString) \
    X(JSValueMakeFromJSONString) \
    X(JSValueMakeString) \
    X(JSValueProtect) \
    X(JSValueToStringCopy) \
    X(JSValueUnprotect)
#define PELIDOR_JSC_POINTER(name) decltype(&::name) name = nullptr;
    PELIDOR_JSC_FUNCTIONS(PELIDOR_JSC_POINTER)
#undef PELIDOR_JSC_POINTER

    // The loaded library, or nothing when it or one of its functions is missing.
    static const JavaScriptCore *get()
    {
        static const std::optional<JavaScriptCore> loaded = load();
        return loaded ? &*loaded : nullptr;
    }

private:
    static std::optional<JavaScriptCore> load()
    {
        void *library = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        JavaScriptCore functions;
        bool complete = true;
#define PELIDOR_JSC_RESOLVE(name) \
    functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    complete = complete && functions.name;
        PELIDOR_JSC_FUNCTIONS(PELIDOR_JSC_RESOLVE)
#undef PELIDOR_JSC_RESOLVE
#undef PELIDOR_JSC_FUNCTIONS
        if (!complete)
            return std::nullopt;
        return functions;
    }
};

// The library's functions; only called once an engine has loaded it.
const JavaScriptCore &jsc()
{
    return *JavaScriptCore::get();
}

struct JSStringReleaser {
    void operator()(OpaqueJSString *string) const noexcept { jsc().JSStringRelease(string); }
};
using JSStringPtr = std::unique_ptr<OpaqueJSString, JSStringReleaser>;

// constData(), not utf16(): on a string over static data (a literal) utf16() reallocates to add a
// terminator, which races when threads share the string; the length is passed anyway.
JSStringPtr jsString(const QString &text)
{
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    return JSStringPtr(jsc().JSStringCreateWithCharacters(reinterpret_cast<const JSChar *>(text.constData()),
                                                          static_cast<size_t>(text.size())));
}

// `utf8` must be NUL-terminated, as every QByteArray is.
JSStringPtr jsStringFromUtf8(const QByteArray &utf8)
{
    return JSStringPtr(jsc().JSStringCreateWithUTF8CString(utf8.constData()));
}

QString toQString(JSStringRef string)
{
    return QString(reinterpret_cast<const QChar *>(jsc().JSStringGetCharactersPtr(string)),
                   static_cast<qsizetype>(jsc().JSStringGetLength(string)));
}

// A JavaScript value as text, the way String(value) shows it; empty when converting throws.
QString valueText(JSContextRef context, JSValueRef value)
{
    if (!value)
        return {};
    JSValueRef nested = nullptr;
    const JSStringPtr text(jsc().JSValueToStringCopy(context, value, &nested));
    if (!text || nested)
        return {};
    return toQString(text.get());
}

using Kind = FormatterScriptError::Kind;

// JavaScriptCore schedules its collector's timers on the GLib main context that is the calling
// thread's default when the engine first runs there. Qt's event loop iterates that context on
// every thread, and a collector timer fired from it crashes: its callback needs the main run
// loop that only a whole WebKit process sets up. So the engine always runs with a context of
// its own pushed as the default, which nothing iterates: the collector then runs only while a
// script allocates, never from a timer.
class PrivateMainContext
{
public:
    PrivateMainContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
    ~PrivateMainContext()
    {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    PrivateMainContext(const PrivateMainContext &) = delete;
    PrivateMainContext &operator=(const PrivateMainContext &) = delete;

private:
    GMainContext *m_context;
};

} // namespace

struct FormatterScriptEngine::Context {
    JSGlobalContextRef global = nullptr;
    // Protected from the collector for as long as the engine lives.
    JSObjectRef formatFunction = nullptr;

    Context() = default;
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    ~Context()
    {
        if (formatFunction)
            jsc().JSValueUnprotect(global, formatFunction);
        if (global)
            jsc().JSGlobalContextRelease(global);
    }

    JSValueRef property(JSObjectRef object, const char *name) const
    {
        JSValueRef exception = nullptr;
        const JSStringPtr key(jsc().JSStringCreateWithUTF8CString(name));
        JSValueRef value = jsc().JSObjectGetProperty(global, object, key.get(), &exception);
        return exception ? nullptr : value;
    }

    void load(const QByteArray &script)
    {
        if (!JavaScriptCore::get())
            throw FormatterScriptError(Kind::ContextUnavailable);
        const PrivateMainContext mainContext;
        global = jsc().JSGlobalContextCreate(nullptr);
        if (!global)
            throw FormatterScriptError(Kind::ContextUnavailable);

        // The bundle is a UMD module; some builds look for `self` or `window` as the global.
        const JSStringPtr prelude(jsc().JSStringCreateWithUTF8CString("var self = this; var window = this;"));
        JSValueRef exception = nullptr;
        jsc().JSEvaluateScript(global, prelude.get(), nullptr, nullptr, 1, &exception);
        if (!exception) {
            const JSStringPtr source = jsStringFromUtf8(script);
            const JSStringPtr sourceURL(jsc().JSStringCreateWithUTF8CString("sql-formatter.min.js"));
            jsc().JSEvaluateScript(global, source.get(), nullptr, sourceURL.get(), 1, &exception);
        }
        if (exception)
            throw FormatterScriptError(Kind::LoadFailed, valueText(global, exception));

        JSValueRef formatter = property(jsc().JSContextGetGlobalObject(global), "sqlFormatter");
        if (!formatter || !jsc().JSValueIsObject(global, formatter))
            throw FormatterScriptError(Kind::FunctionMissing);
        JSValueRef format = property(const_cast<JSObjectRef>(formatter), "format");
        if (!format || !jsc().JSValueIsObject(global, format)
            || !jsc().JSObjectIsFunction(global, const_cast<JSObjectRef>(format))) {
            throw FormatterScriptError(Kind::FunctionMissing);
        }
        formatFunction = const_cast<JSObjectRef>(format);
        jsc().JSValueProtect(global, formatFunction);
    }
};

FormatterScriptEngine::FormatterScriptEngine() : m_context(std::make_unique<Context>())
{
    const std::optional<QByteArray> script = bundledScript();
    if (!script)
        throw FormatterScriptError(Kind::ResourceMissing);
    m_context->load(*script);
}

FormatterScriptEngine::FormatterScriptEngine(const QByteArray &script) : m_context(std::make_unique<Context>())
{
    m_context->load(script);
}

FormatterScriptEngine::~FormatterScriptEngine() = default;
FormatterScriptEngine::FormatterScriptEngine(FormatterScriptEngine &&) noexcept = default;
FormatterScriptEngine &FormatterScriptEngine::operator=(FormatterScriptEngine &&) noexcept = default;

std::optional<QByteArray> FormatterScriptEngine::bundledScript()
{
    QFile file(QStringLiteral(":/pelidor_PelidorCore.bundle/sql-formatter.min.js"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString FormatterScriptEngine::format(const QString &sql, const QJsonObject &options)
{
    const PrivateMainContext mainContext;
    const JSGlobalContextRef context = m_context->global;
    const JSStringPtr optionsJson = jsStringFromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact));
    const JSStringPtr sqlText = jsString(sql);
    const JSValueRef arguments[] = {
        jsc().JSValueMakeString(context, sqlText.get()),
        jsc().JSValueMakeFromJSONString(context, optionsJson.get()),
    };
    JSValueRef exception = nullptr;
    const JSValueRef result = jsc().JSObjectCallAsFunction(context, m_context->formatFunction, nullptr,
                                                           std::size(arguments), arguments, &exception);
    if (exception)
        throw FormatterScriptError(Kind::CallFailed, valueText(context, exception));
    if (!result || !jsc().JSValueIsString(context, result))
        throw FormatterScriptError(Kind::NoResult);
    return valueText(context, result);
}

} // namespace pelidor
