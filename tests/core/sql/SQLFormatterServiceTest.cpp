/*
 * Checks the asynchronous formatting service that sits above the script: which options reach the
 * script, when it is loaded and how its failures are reported. The service gets its script from a
 * source function, so the tests swap the bundled script for small stubs that echo their arguments
 * or fail in a chosen way. A script is read on the first call that needs it and kept once it has
 * loaded, and whatever goes wrong reaches the awaiting caller as a DBError.
 */
#include "core/sql/SQLFormatterService.h"

#include "core/models/DBError.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <tuple>

using namespace pelidor;
using test::await;
using KeywordCase = FormatterOptions::KeywordCase;

namespace {

// The DBError's description a format call fails with.
QString failureOf(SQLFormatterService &service, const QString &sql,
                  FormatterOptions options = FormatterOptions::defaultOptions())
{
    // A call that succeeds returns a marked text instead, so the comparison in the test fails and
    // shows what was produced. Only DBError is caught; another type of exception leaves this
    // function and fails the test.
    try {
        const QString formatted = await(service.format(sql, options));
        return QStringLiteral("no error: ") + formatted;
    } catch (const DBError &error) {
        return error.errorDescription();
    }
}

// The function keeps only the pointer, so the script must live at least as long as the service;
// the string literals used here do. The bytes are copied on each read.
SQLFormatterService::ScriptSource stubScript(const char *script)
{
    return [script] { return std::optional<QByteArray>(script); };
}

} // namespace

TEST(SQLFormatterServiceTest, FormatsWithTheBundledScriptAndEachOption)
{
    // Count is a function name here, not a keyword, so its mixed case must survive under all three
    // keyword settings.
    const QString sql = QStringLiteral("select a, Count(*) from t where x = 1 group by a");
    const std::tuple<FormatterOptions, QString> cases[] = {
        {{KeywordCase::Upper, 2}, QStringLiteral("SELECT\n  a,\n  Count(*)\nFROM\n  t\nWHERE\n  x = 1\nGROUP BY\n  a")},
        {{KeywordCase::Lower, 4},
         QStringLiteral("select\n    a,\n    Count(*)\nfrom\n    t\nwhere\n    x = 1\ngroup by\n    a")},
        {{KeywordCase::Preserve, 3},
         QStringLiteral("select\n   a,\n   Count(*)\nfrom\n   t\nwhere\n   x = 1\ngroup by\n   a")},
    };
    // The same shared service runs every case, so options from one call must not carry over to the
    // next.
    for (const auto &[options, formatted] : cases)
        EXPECT_EQ(await(SQLFormatterService::shared().format(sql, options)), formatted);

    // The server's own syntax: dollar quotes, casts, a PostgreSQL-only operator.
    EXPECT_EQ(await(
                  SQLFormatterService::shared().format(QStringLiteral("select $$a;b$$::text, '{1}'::int[] @> array[1]"),
                                                       FormatterOptions::defaultOptions())),
              QStringLiteral("SELECT\n  $$a;b$$::text,\n  '{1}'::INT[] @> ARRAY[1]"));
}

TEST(SQLFormatterServiceTest, TheScriptGetsTheLanguageKeywordCaseAndTabWidth)
{
    // The stub returns its arguments as text, which makes the options visible exactly as the
    // script sees them.
    SQLFormatterService service(
        stubScript("var sqlFormatter = { format: function (t, o) { return t + ' ' + JSON.stringify(o); } };"));
    // The caller gives only the keyword case and the tab width; the language is added by the
    // service.
    EXPECT_EQ(await(service.format(QStringLiteral("x"), {KeywordCase::Lower, 4})),
              QStringLiteral(R"(x {"keywordCase":"lower","language":"postgresql","tabWidth":4})"));
    EXPECT_EQ(await(service.format(QStringLiteral("y"), {KeywordCase::Preserve, 8})),
              QStringLiteral(R"(y {"keywordCase":"preserve","language":"postgresql","tabWidth":8})"));
}

TEST(SQLFormatterServiceTest, LoadFailuresKeepNothingAndTheNextCallLoadsAgain)
{
    // Atomic because the source function runs on another thread than the checks that read these
    // values.
    std::atomic<int> reads = 0;
    std::atomic<bool> present = false;
    std::atomic<bool> readOnCallerThread = false;
    QThread *const caller = QThread::currentThread();
    SQLFormatterService service([&]() -> std::optional<QByteArray> {
        ++reads;
        // Once true it stays true, so a later read on the right thread cannot hide an earlier one
        // on the caller's.
        readOnCallerThread = readOnCallerThread || QThread::currentThread() == caller;
        if (!present)
            return std::nullopt;
        return QByteArray("var sqlFormatter = { format: function (t) {"
                          " if (t === 'bad') throw new Error('cannot format ' + t);"
                          " return t.toUpperCase(); } };");
    });

    // The count must rise with each attempt: a missing script is not remembered, and the second
    // call asks the source again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(failureOf(service, QStringLiteral("select 1")),
                  QStringLiteral("persistence error: sql-formatter.min.js resource missing"));
        EXPECT_EQ(reads, attempt);
    }
    // From here on the source delivers, so the same service must recover without being rebuilt.
    present = true;
    EXPECT_EQ(await(service.format(QStringLiteral("select 1"), {})), QStringLiteral("SELECT 1"));
    // A failed call leaves the loaded script in place; nothing is read again.
    EXPECT_EQ(failureOf(service, QStringLiteral("bad")), QStringLiteral("SQL error: Error: cannot format bad"));
    EXPECT_EQ(await(service.format(QStringLiteral("select 2"), {})), QStringLiteral("SELECT 2"));
    // Two failed reads and one successful one; the three calls after present was set share that
    // single read.
    EXPECT_EQ(reads, 3);
    EXPECT_FALSE(readOnCallerThread);
}

TEST(SQLFormatterServiceTest, EveryFailureIsADBErrorOfItsStage)
{
    // The prefix tells the stage: "persistence error" when the script cannot be loaded or has no
    // format function, "SQL error" when the call itself throws or returns something other than a
    // string.
    const std::tuple<const char *, const char *> cases[] = {
        {"throw new Error('broken bundle');", "persistence error: sql-formatter failed to load: Error: broken bundle"},
        {"throw { toString() { throw 1; } };", "persistence error: sql-formatter failed to load: unknown"},
        {"var other = {};", "persistence error: sqlFormatter.format not found in bundle"},
        {"var sqlFormatter = {};", "persistence error: sqlFormatter.format not found in bundle"},
        {"var sqlFormatter = { format: function () { throw 'bad input'; } };", "SQL error: bad input"},
        {"var sqlFormatter = { format: function () { throw { toString: null, valueOf: null }; } };",
         "SQL error: SQL formatter error"},
        {"var sqlFormatter = { format: function () { return 42; } };", "SQL error: SQL formatter returned no result"},
        {"var sqlFormatter = { format: function () {} };", "SQL error: SQL formatter returned no result"},
    };
    for (const auto &[script, description] : cases) {
        // A new service for each case, since a service keeps the script it has loaded.
        SQLFormatterService service(stubScript(script));
        EXPECT_EQ(failureOf(service, QStringLiteral("select 1")), QString::fromUtf8(description)) << script;
    }
}
