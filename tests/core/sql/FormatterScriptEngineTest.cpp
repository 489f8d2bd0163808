/*
 * Runs a JavaScript SQL formatter through FormatterScriptEngine and checks its output, its errors
 * and its behaviour on threads. An engine loads its script when it is constructed, either the
 * bundled one or one passed as bytes, and format() then hands the SQL and a JSON object of options
 * to that script. Failures in both steps arrive as FormatterScriptError, whose kind tells loading
 * from calling. The bundled-script tests share one probe statement and its formatted text, so a
 * correct result also shows that an engine still works after an error or on another thread.
 */
#include "core/sql/FormatterScriptEngine.h"
#include "core/sql/FormatterScriptError.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <glib.h>

#include <array>
#include <thread>
#include <tuple>

using namespace pelidor;

namespace {

// The defaults, upper-case keywords and an indent of 2, are the ones probeFormatted is written
// for; a call with other values needs its own expected text.
QJsonObject postgresOptions(const char *keywordCase = "upper", int tabWidth = 2)
{
    return {{QStringLiteral("language"), QStringLiteral("postgresql")},
            {QStringLiteral("keywordCase"), QString::fromUtf8(keywordCase)},
            {QStringLiteral("tabWidth"), tabWidth}};
}

// Covers a list, an AND and a subquery, so the expected text reaches three levels of indentation:
// 2, 4 and 6 spaces at a tab width of 2.
const QString probeStatement = QStringLiteral("select a, b from t where x = 1 and y in (select 1)");
const QString probeFormatted = QStringLiteral("SELECT\n"
                                              "  a,\n"
                                              "  b\n"
                                              "FROM\n"
                                              "  t\n"
                                              "WHERE\n"
                                              "  x = 1\n"
                                              "  AND y IN (\n"
                                              "    SELECT\n"
                                              "      1\n"
                                              "  )");

} // namespace

TEST(FormatterScriptEngineTest, FormatsWithTheBundledScript)
{
    FormatterScriptEngine engine;
    EXPECT_EQ(engine.format(probeStatement, postgresOptions()), probeFormatted);
    // Options reach the script on every call, and text outside ASCII survives the round trip.
    EXPECT_EQ(engine.format(QStringLiteral("select a from t"), postgresOptions("lower", 4)),
              QStringLiteral("select\n    a\nfrom\n    t"));
    EXPECT_EQ(engine.format(QStringLiteral("select 'Grüße 🐘' from t"), postgresOptions()),
              QStringLiteral("SELECT\n  'Grüße 🐘'\nFROM\n  t"));
}

TEST(FormatterScriptEngineTest, ScriptErrorsAreThrownAndLeaveTheEngineUsable)
{
    // One engine serves all the cases, so the state a failed call leaves behind is what the next
    // call meets.
    FormatterScriptEngine engine;
    QJsonObject badLanguage = postgresOptions();
    badLanguage[QStringLiteral("language")] = QStringLiteral("nosuchsql");
    QJsonObject badWidth = postgresOptions();
    // expressionWidth is not among the usual options; it is added here because the script itself
    // rejects 0, which shows that extra options are passed on to it.
    badWidth[QStringLiteral("expressionWidth")] = 0;
    // The column in the parse error follows from the input: "select (" has 8 characters, so the
    // end of the text is at column 9.
    const std::tuple<QString, QJsonObject, QString> cases[] = {
        {QStringLiteral("select 1"), badLanguage, QStringLiteral("Error: Unsupported SQL dialect: nosuchsql")},
        {QStringLiteral("select 1"), badWidth, QStringLiteral("Error: expressionWidth config must be positive number.")},
        {QStringLiteral("select ("), postgresOptions(),
         QStringLiteral("Error: Parse error at token: «EOF» at line 1 column 9")},
    };
    for (const auto &[sql, options, message] : cases) {
        try {
            engine.format(sql, options);
            // Reached only when format() returns normally; without it a missing exception would
            // pass unnoticed, as the checks sit in the catch block.
            ADD_FAILURE() << "no error for " << sql.toStdString();
        } catch (const FormatterScriptError &error) {
            EXPECT_EQ(error.kind(), FormatterScriptError::Kind::CallFailed);
            EXPECT_TRUE(error.isCallFailure());
            // Only the beginning is compared, so the script may add further text after the
            // message.
            EXPECT_TRUE(error.exceptionText().startsWith(message)) << error.what();
            EXPECT_EQ(QString::fromStdString(error.what()), error.exceptionText());
        }
        // The same engine must format correctly straight after each failure.
        EXPECT_EQ(engine.format(probeStatement, postgresOptions()), probeFormatted);
    }
}

TEST(FormatterScriptEngineTest, FaultyScriptsGiveTheirOwnErrors)
{
    // The message gets a fixed prefix when the script throws while loading. If the thrown value
    // cannot be turned into a string, as with a toString that throws, "unknown" takes the place of
    // its text. A script that runs but leaves no callable sqlFormatter.format has a kind of its
    // own, whether the object is absent or format is a number.
    const std::tuple<const char *, FormatterScriptError::Kind, const char *> loadCases[] = {
        {"throw new Error('broken bundle');", FormatterScriptError::Kind::LoadFailed,
         "sql-formatter failed to load: Error: broken bundle"},
        {"throw { toString() { throw 1; } };", FormatterScriptError::Kind::LoadFailed,
         "sql-formatter failed to load: unknown"},
        {"this.sqlFormatter = (", FormatterScriptError::Kind::LoadFailed,
         "sql-formatter failed to load: SyntaxError: Unexpected end of script"},
        {"var other = {};", FormatterScriptError::Kind::FunctionMissing, "sqlFormatter.format not found in bundle"},
        {"var sqlFormatter = { format: 42 };", FormatterScriptError::Kind::FunctionMissing,
         "sqlFormatter.format not found in bundle"},
    };
    for (const auto &[script, kind, message] : loadCases) {
        try {
            // Construction alone must throw; format() is not needed to find out that a script is
            // unusable.
            FormatterScriptEngine engine{QByteArray(script)};
            ADD_FAILURE() << "no error loading " << script;
        } catch (const FormatterScriptError &error) {
            EXPECT_EQ(error.kind(), kind) << script;
            EXPECT_FALSE(error.isCallFailure()) << script;
            EXPECT_STREQ(error.what(), message) << script;
        }
    }

    // A thrown value need not be an Error: a string is reported as it is and null as "null". An
    // object with neither toString nor valueOf has no string form, so a general message is used. A
    // result that is not a string, such as 42 or undefined, counts as no result and is not
    // converted.
    const std::tuple<const char *, FormatterScriptError::Kind, const char *> callCases[] = {
        {"var sqlFormatter = { format: function (t, o) { throw 'bad ' + o.language; } };",
         FormatterScriptError::Kind::CallFailed, "bad postgresql"},
        {"var sqlFormatter = { format: function () { throw null; } };", FormatterScriptError::Kind::CallFailed, "null"},
        {"var sqlFormatter = { format: function () { throw { toString: null, valueOf: null }; } };",
         FormatterScriptError::Kind::CallFailed, "SQL formatter error"},
        {"var sqlFormatter = { format: function () { return 42; } };", FormatterScriptError::Kind::NoResult,
         "SQL formatter returned no result"},
        {"var sqlFormatter = { format: function () {} };", FormatterScriptError::Kind::NoResult,
         "SQL formatter returned no result"},
    };
    for (const auto &[script, kind, message] : callCases) {
        // Built outside the try block, so an error while loading ends the test instead of being
        // compared with the expected call error.
        FormatterScriptEngine engine{QByteArray(script)};
        try {
            engine.format(QStringLiteral("select 1"), postgresOptions());
            ADD_FAILURE() << "no error calling " << script;
        } catch (const FormatterScriptError &error) {
            EXPECT_EQ(error.kind(), kind) << script;
            EXPECT_STREQ(error.what(), message) << script;
        }
    }

    // Arguments arrive as a string and a plain object built from the JSON options.
    FormatterScriptEngine echo{
        QByteArray("var sqlFormatter = { format: function (t, o) {"
                   " return typeof t + ':' + t + ':' + JSON.stringify(o) + ':' + (self === this); } };")};
    // The keys come back in alphabetical order although postgresOptions names language first,
    // because QJsonObject keeps its keys sorted. The final true needs a global named self that is
    // the same object as this inside the call; an undefined self would throw instead.
    EXPECT_EQ(echo.format(QStringLiteral("a\"🐘"), postgresOptions("lower", 4)),
              QStringLiteral(R"(string:a"🐘:{"keywordCase":"lower","language":"postgresql",)"
                             R"("tabWidth":4}:true)"));
}

TEST(FormatterScriptEngineTest, EnginesRunOnWorkerThreadsInParallel)
{
    // Each worker writes only to its own slot, and the slots are read after the joins, so no lock
    // is needed.
    std::array<QString, 2> results;
    std::array<std::string, 2> failures;
    std::array<std::thread, 2> workers;
    for (size_t i = 0; i < workers.size(); ++i) {
        // The index is captured by value because the loop changes i while earlier workers are
        // still running.
        workers[i] = std::thread([&, i] {
            try {
                FormatterScriptEngine engine;
                for (int round = 0; round < 3; ++round)
                    results[i] = engine.format(probeStatement, postgresOptions());
            } catch (const std::exception &error) {
                // An exception that leaves a thread's function ends the whole process, so its text
                // is carried back to the test's thread.
                failures[i] = error.what();
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    for (size_t i = 0; i < workers.size(); ++i) {
        EXPECT_EQ(failures[i], "");
        EXPECT_EQ(results[i], probeFormatted);
    }
}

// The collector's timers must never reach the event loop of the thread the engine runs on: Qt
// iterates that thread's GLib context, and a collector timer fired from it crashes the process.
TEST(FormatterScriptEngineTest, LeavesNothingOnTheThreadsEventLoop)
{
    // Both variables start with values that fail the checks below, so the test passes only if the
    // worker really overwrites them.
    bool dispatched = true;
    gint timeout = 0;
    std::thread worker([&] {
        GMainContext *const context = g_main_context_new();
        // Makes this context the thread's default before the engine exists, so sources attached to
        // the thread's default context land where they can be seen. The push also acquires the
        // context, which the prepare and query calls below require.
        g_main_context_push_thread_default(context);
        {
            FormatterScriptEngine engine;
            for (int round = 0; round < 3; ++round)
                engine.format(probeStatement, postgresOptions());
            // Checked while the engine is still alive, since destroying it could remove its
            // sources. The iteration does not block and returns true only if it dispatched
            // something.
            dispatched = g_main_context_iteration(context, false);
            gint priority = 0;
            g_main_context_prepare(context, &priority);
            GPollFD fds[8];
            // Asks how long a poll may wait, for sources of every priority. GLib gives -1 when no
            // source sets a time limit; a pending timer would give 0 or more. The query must
            // follow the prepare call, which works out those times.
            g_main_context_query(context, G_MAXINT, &timeout, fds, int(std::size(fds)));
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    worker.join();
    EXPECT_FALSE(dispatched);
    EXPECT_EQ(timeout, -1) << "a source of the engine is due";
}
