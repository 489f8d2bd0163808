/*
 * Tables of SQL statements pin what the classifier answers from the text alone: whether a
 * statement returns rows, only reads, can stand inside an outer SELECT, begins or ends a
 * transaction, or changes session settings. The loops over these tables turn each UTF-16 literal
 * into a QString, name it in the trace and compare the answers with the expected ones in the same
 * row. Setting changes are first flattened into one line of text by describedChanges, so that a
 * row can state them as a literal. The last test checks the exact SQL that is put around a
 * statement to fetch further rows or a single row.
 */
#include "core/sql/SQLStatementClassifier.h"

#include "core/postgres/PostgresSQLDialect.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;
namespace Classifier = SQLStatementClassifier;

namespace {

// The three flags are independent, so a row must state each of them. SHOW returns rows and only
// reads but cannot be wrapped, while SELECT … INTO counts as wrappable although it creates a
// table: wrappable alone does not say that a statement leaves the database unchanged.
struct ClassifierCase {
    const char16_t *sql;
    bool returnsRows;
    bool readOnly;
    bool wrappable;
    // Rows that have nothing to do with transactions leave this out. The savepoint rows write None
    // out, because they begin with a transaction keyword and still leave the block as it is.
    TransactionEffect effect = TransactionEffect::None;
};

using enum TransactionEffect;

} // namespace

TEST(SQLStatementClassifierTest, AnswersForLeadingKeywordsAndTheWordsAfterThem)
{
    // Empty text and text of comments alone count as read-only, but neither returns rows nor can
    // be wrapped. A DELETE, UPDATE or MERGE inside WITH makes the whole statement neither
    // read-only nor wrappable, even when its outer part is a SELECT; the same words in a string, a
    // quoted name or a comment change nothing. Plain EXPLAIN only reads, but with ANALYZE the
    // server executes the statement, so even EXPLAIN ANALYZE SELECT 1 is expected not to be
    // read-only.
    const ClassifierCase cases[] = {
        // sql, returns rows, read-only, wrappable, transaction effect
        {u"", false, true, false},
        {u"-- only a comment\n/* and another */", false, true, false},
        {u"select 1", true, true, true},
        {u"VALUES (1)", true, true, true},
        {u"TABLE t", true, true, true},
        {u"(SELECT 1) UNION (SELECT 2)", true, true, true},
        {u"-- note\nselect 1", true, true, true},
        {u"WITH x AS (SELECT 1) SELECT * FROM x", true, true, true},
        {u"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", true, false, false},
        {u"with u as (update t set a = 1 returning *) select 1", true, false, false},
        {u"WITH m AS (MERGE INTO t USING s ON true WHEN MATCHED THEN DO NOTHING) SELECT 1", true, false, false},
        {u"WITH x AS (SELECT 'delete') SELECT \"insert\" FROM x /* update */", true, true, true},
        // SELECT … INTO creates a table.
        {u"SELECT * INTO t2 FROM t", true, false, true},
        {u"select 1 into temp t2", true, false, true},
        {u"WITH x AS (SELECT 1) SELECT * INTO t2 FROM x", true, false, true},
        {u"SELECT 'into', \"into\" FROM t -- into", true, true, true},
        {u"SHOW search_path", true, true, false},
        {u"EXPLAIN SELECT 1", true, true, false},
        {u"EXPLAIN ANALYZE SELECT 1", true, false, false},
        {u"EXPLAIN (ANALYSE) SELECT 1", true, false, false},
        {u"EXPLAIN (ANALYZE) DELETE FROM t", true, false, false},
        {u"FETCH 10 FROM c", true, true, false},
        {u"SET x = 1", false, true, false},
        {u"RESET ALL", false, true, false},
        {u"SELECT * FROM t FOR UPDATE", true, true, true},
        {u"INSERT INTO t VALUES (1)", false, false, false},
        {u"CALL p()", false, false, false},
        {u"CREATE TABLE t ()", false, false, false},
        {u"DO $$ BEGIN END $$", false, false, false},
        {u"COPY t TO STDOUT", false, false, false},
        {u"VACUUM t", false, false, false},
        {u"begin", false, true, false, Begin},
        {u"START TRANSACTION", false, true, false, Begin},
        {u"COMMIT", false, true, false, Commit},
        {u"end", false, true, false, Commit},
        {u"COMMIT AND CHAIN", false, true, false, Commit},
        {u"ROLLBACK", false, true, false, Rollback},
        {u"ABORT", false, true, false, Rollback},
        {u"ROLLBACK WORK", false, true, false, Rollback},
        {u"ROLLBACK TO SAVEPOINT s", false, true, false, None},
        {u"rollback to s", false, true, false, None},
        {u"ROLLBACK AND CHAIN", false, true, false, Rollback},
        {u"SAVEPOINT s", false, true, false, None},
        {u"RELEASE s", false, true, false, None},
        {u"/* c */ Commit", false, true, false, Commit},
        {u"PREPARE TRANSACTION 'tx1'", false, false, false, Prepare},
        {u"prepare transaction E'tx\\'1'", false, false, false, Prepare},
        {u"PREPARE transaction AS SELECT 1", false, false, false, None},
        {u"PREPARE p (int) AS SELECT $1", false, false, false, None},
    };
    for (const ClassifierCase &testCase : cases) {
        // No length is passed, so fromUtf16 reads up to the terminating zero that each literal
        // carries.
        const QString sql = QString::fromUtf16(testCase.sql);
        // The trace names the statement when one of the four checks below fails; as they are
        // EXPECTs, the remaining checks and rows still run.
        SCOPED_TRACE(sql.toStdString());
        EXPECT_EQ(Classifier::normallyReturnsRows(sql), testCase.returnsRows);
        EXPECT_EQ(Classifier::isReadOnly(sql), testCase.readOnly);
        EXPECT_EQ(Classifier::isWrappable(sql), testCase.wrappable);
        // Only the effect is compared here, so COMMIT AND CHAIN is a plain Commit. Whether the
        // transaction is chained comes from transactionControl, in the next test.
        EXPECT_EQ(Classifier::transactionEffect(sql), testCase.effect);
    }

    // The line comment and both opening parentheses are passed over, and the keyword comes back in
    // upper case.
    EXPECT_EQ(Classifier::leadingKeyword(QStringLiteral("-- c\n((select 1))")), QStringLiteral("SELECT"));

    // EXPLAIN takes queries, data changes and EXECUTE; a cursor's FETCH returns rows but is not one.
    for (const char16_t *sql : {u"-- c\n(SELECT 1)", u"with d as (delete from t returning *) select * from d",
                                u"EXECUTE p(1)", u"UPDATE t SET a = 1 RETURNING *"})
        EXPECT_TRUE(Classifier::isExplainable(QString::fromUtf16(sql))) << QString::fromUtf16(sql).toStdString();
    // FETCH and SHOW return rows in the table above and are still refused here, so returning rows
    // is not what makes a statement explainable. EXPLAIN cannot be explained again, and empty text
    // is refused as well.
    for (const char16_t *sql : {u"FETCH 10 FROM c", u"SHOW search_path", u"EXPLAIN SELECT 1", u""})
        EXPECT_FALSE(Classifier::isExplainable(QString::fromUtf16(sql))) << QString::fromUtf16(sql).toStdString();
    // Neither the string nor the number counts as a keyword, and with no word left the answer is
    // nullopt, not an empty string.
    EXPECT_EQ(Classifier::leadingKeyword(QStringLiteral("/* only */ 'text' 42")), std::nullopt);
}

TEST(SQLStatementClassifierTest, ReadsTransactionControlAsTheServerGrammarTakesIt)
{
    // The words after the keyword decide. WORK and TRANSACTION change nothing, AND CHAIN sets the
    // flag and AND NO CHAIN leaves it unset, while TO turns a rollback into None. A savepoint
    // called "and" or chain must not be taken for the chain clause. START alone is None, as it
    // needs TRANSACTION after it. In PREPARE transaction (int) AS …, the word is the name of a
    // prepared statement; a string right after it is what makes it two-phase commit.
    const struct {
        const char16_t *sql;
        TransactionEffect effect;
        bool chained = false;
    } cases[] = {
        {u"BEGIN WORK ISOLATION LEVEL SERIALIZABLE", Begin},
        {u"start transaction read only", Begin},
        {u"START", None},
        {u"COMMIT WORK", Commit},
        {u"end transaction", Commit},
        {u"COMMIT AND NO CHAIN", Commit},
        {u"commit transaction and chain", Commit, true},
        {u"END AND CHAIN", Commit, true},
        {u"ABORT WORK AND CHAIN", Rollback, true},
        {u"Rollback Transaction And No Chain", Rollback},
        {u"ROLLBACK AND CHAIN", Rollback, true},
        // A savepoint's rollback, in every spelling, leaves the block open.
        {u"ROLLBACK WORK TO SAVEPOINT a", None},
        {u"ROLLBACK TRANSACTION TO a", None},
        {u"rollback to savepoint \"and\"", None},
        {u"ROLLBACK TO chain", None},
        {u"  /* a /* nested */ comment */ ROLLBACK -- line\n\tWORK\n TO\n SAVEPOINT a", None},
        {u"-- c\n  rollback /* c */ work", Rollback},
        {u"RELEASE SAVEPOINT a", None},
        {u"release a", None},
        {u"SAVEPOINT a", None},
        // Two-phase commit: PREPARE TRANSACTION ends the block; the prepared one is ended from
        // outside any block.
        {u"PREPARE TRANSACTION 'tx1'", Prepare},
        {u"/* c */ prepare\ntransaction 'x'", Prepare},
        {u"COMMIT PREPARED 'tx1'", None},
        {u"rollback prepared 'tx1'", None},
        {u"PREPARE transaction (int) AS SELECT $1", None},
        {u"SELECT 'COMMIT'", None},
        {u"\"rollback\"", None},
    };
    for (const auto &testCase : cases) {
        const QString sql = QString::fromUtf16(testCase.sql);
        SCOPED_TRACE(sql.toStdString());
        // Effect and chain flag are compared as one value, so a row fails when either is wrong,
        // including a flag set on a statement that does not chain.
        EXPECT_EQ(Classifier::transactionControl(sql), (TransactionControl{testCase.effect, testCase.chained}));
    }
}

namespace {

// The changes as one line: "set name [item|item]", "set name ?" (known only as it runs), "reset
// name", "reset all"; "; " between changes.
QString describedChanges(const QList<SettingChange> &changes)
{
    QStringList described;
    for (const SettingChange &change : changes) {
        switch (change.kind) {
        case SettingChange::Kind::Set:
            // The brackets and bars tell one value that contains a comma from two values: 'SQL,
            // DMY' gives [SQL, DMY], but sql, "DMY" gives [sql|DMY]. Both arguments go into one
            // arg call, which fills the places in a single pass, so a percent sign in a name is
            // not taken for a place to fill.
            described.append(
                QStringLiteral("set %1 %2")
                    .arg(change.name, change.values ? u'[' + change.values->join(u'|') + u']' : QStringLiteral("?")));
            break;
        case SettingChange::Kind::Reset:
            described.append(QStringLiteral("reset ") + change.name);
            break;
        case SettingChange::Kind::ResetAll:
            described.append(QStringLiteral("reset all"));
            break;
        }
    }
    // An empty list joins to an empty string, which is what the rows expecting no change compare
    // with.
    return described.join(QStringLiteral("; "));
}

} // namespace

TEST(SQLStatementClassifierTest, ReadsSettingChangesAsTheServerGrammarTakesThem)
{
    const struct {
        const char16_t *sql;
        // Written in the notation of describedChanges. A set_config call whose name is a column
        // reports nothing, as the setting is unknown; a literal name with a computed value is
        // still reported, with "?" for the value.
        const char16_t *changes;
    } cases[] = {
        {u"SET DateStyle = 'SQL, DMY'", u"set datestyle [SQL, DMY]"},
        {u"set datestyle to sql, \"DMY\"", u"set datestyle [sql|DMY]"},
        {u"SET SESSION DateStyle TO ISO", u"set datestyle [iso]"},
        {u"/* c */ SET -- c\n LOCAL \"DateStyle\" /* c */ = $$German$$", u"set datestyle [German]"},
        {u"SET IntervalStyle = E'iso\\_8601'", u"set intervalstyle [iso_8601]"},
        {u"SET extra_float_digits = -1", u"set extra_float_digits [-1]"},
        {u"SET extra_float_digits TO 2.5e0", u"set extra_float_digits [2.5e0]"},
        {u"SET extra_float_digits = DEFAULT", u"reset extra_float_digits"},
        {u"SET LOCAL IntervalStyle TO DEFAULT", u"reset intervalstyle"},
        {u"SET NAMES 'LATIN1'", u"set client_encoding [LATIN1]"},
        {u"set names", u"reset client_encoding"},
        {u"SET NAMES DEFAULT", u"reset client_encoding"},
        {u"SET myext.\"Option\" = 'x'", u"set myext.option [x]"},
        {u"RESET DateStyle", u"reset datestyle"},
        {u"reset all", u"reset all"},
        {u"DISCARD ALL", u"reset all"},
        {u"SELECT set_config('DateStyle', 'SQL, DMY', false)", u"set datestyle [SQL, DMY]"},
        {u"select pg_catalog.SET_CONFIG('IntervalStyle'::text, 'sql_standard'::pg_catalog.text, true), "
         u"set_config('client_encoding', NULL, false)",
         u"set intervalstyle [sql_standard]; reset client_encoding"},
        {u"SELECT set_config('DateStyle', current_setting('DateStyle'), false)", u"set datestyle ?"},
        {u"SELECT set_config('&x', '&y', false)", u"set &x [&y]"},
        {u"SELECT set_config(name, 'x', false) FROM t", u""},
        {u"SELECT \"set_config\"(E'Date\\x53tyle', E'\\123\\u0051L', false), \"SET_CONFIG\"('IntervalStyle', 'x', "
         u"false)",
         u"set datestyle [SQL]"},
        {u"SET U&\"d!0061teStyle\" UESCAPE '!' TO U&'\\+000053QL', u&'D\\004dY'", u"set datestyle [SQL|DMY]"},
        {u"EXPLAIN ANALYZE SELECT set_config('DateStyle', 'SQL', false)", u"set datestyle [SQL]"},
        {u"CREATE TABLE t AS SELECT set_config('DateStyle', 'SQL', false)", u"set datestyle [SQL]"},
        // Other forms of SET and RESET, and words in strings, comments and function bodies.
        {u"SET TIME ZONE 'UTC'", u""},
        {u"SET SESSION AUTHORIZATION DEFAULT", u""},
        {u"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", u""},
        {u"RESET TIME ZONE", u""},
        {u"DISCARD PLANS", u""},
        {u"SET DateStyle FROM CURRENT", u""},
        {u"SELECT 'set_config(''DateStyle'', ''SQL'', false)' -- set_config('DateStyle', 'SQL', false)", u""},
        {u"DO $$ BEGIN PERFORM set_config('DateStyle', 'SQL', false); SET DateStyle = SQL; END $$", u""},
        {u"ALTER DATABASE d SET DateStyle = 'SQL, DMY'", u""},
        // Stored or planned, not run.
        {u"EXPLAIN SELECT set_config('DateStyle', 'SQL', false)", u""},
        {u"CREATE OR REPLACE TEMP RECURSIVE VIEW v (a) AS SELECT set_config('DateStyle', 'SQL', false)", u""},
        {u"CREATE FUNCTION f() RETURNS text RETURN set_config('DateStyle', 'SQL', false)", u""},
        {u"PREPARE p AS SELECT set_config('DateStyle', 'SQL', false)", u""},
    };
    for (const auto &testCase : cases) {
        const QString sql = QString::fromUtf16(testCase.sql);
        SCOPED_TRACE(sql.toStdString());
        // The changes are compared in order, so the two calls in one SELECT must be reported as
        // they stand in the text.
        EXPECT_EQ(describedChanges(Classifier::settingChanges(sql)), QString::fromUtf16(testCase.changes));
    }
}

// The line breaks around the statement matter: they end a line comment at its end before the
// closing parenthesis.
TEST(SQLStatementClassifierTest, WrapperQueriesPutTheStatementOnLinesOfItsOwn)
{
    const PostgresSQLDialect dialect;
    EXPECT_EQ(Classifier::moreRowsSQL(QStringLiteral("SELECT * FROM t"), 500, 500, dialect),
              QStringLiteral("SELECT * FROM (\nSELECT * FROM t\n) AS \"_pelidor_more\" LIMIT 500 "
                             "OFFSET 500"));
    // The row number counts from zero, and row 0 needs no OFFSET, so the clause is left out.
    EXPECT_EQ(Classifier::rowSQL(QStringLiteral("SELECT * FROM t"), 0, dialect),
              QStringLiteral("SELECT * FROM (\nSELECT * FROM t\n) AS \"_pelidor_row\" LIMIT 1"));
    // On one line, "-- trailing" would swallow the parenthesis, the alias and the LIMIT. Row 7
    // skips seven rows and so reads the eighth.
    EXPECT_EQ(Classifier::rowSQL(QStringLiteral("select 1 -- trailing"), 7, dialect),
              QStringLiteral("SELECT * FROM (\nselect 1 -- trailing\n) AS \"_pelidor_row\" "
                             "LIMIT 1 OFFSET 7"));
}
