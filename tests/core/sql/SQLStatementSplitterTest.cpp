/*
 * Splits SQL text at its semicolons, finds the statement a caret belongs to and lists the words of
 * a text, comparing each result with values written out by hand. The split cases give both the
 * text and the offsets of every statement, and expectedStatements turns them into the splitter's
 * own result type so that whole lists can be compared. The caret test takes its statements from
 * the splitter itself, apart from one made by hand, so its expected numbers depend on the offsets
 * that the split cases check. The tests share no state and can run in any order.
 */
#include "core/sql/SQLStatementSplitter.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>
#include <vector>

using namespace pelidor;

namespace pelidor {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// SQLStatement; in the unnamed namespace below it would not be found. A failure then shows the
// range and the text, as in [0, 8) "SELECT 1".
inline void PrintTo(const SQLStatement &statement, std::ostream *out)
{
    *out << '[' << statement.range.lowerBound << ", " << statement.range.upperBound << ") \""
         << statement.text.toStdString() << '"';
}
} // namespace pelidor

namespace {

// The bounds are half-open and leave out the semicolon and the whitespace around a statement. In
// "SELECT 1;;  ;SELECT 2;" the second statement starts at 13, after the empty pieces, and ends at
// 21, where its semicolon stands.
struct Expected {
    const char16_t *text;
    qsizetype lowerBound;
    qsizetype upperBound;
};

// An empty list means that the text holds no statement at all, as with blanks, lone semicolons and
// comments.
struct SplitCase {
    const char16_t *sql;
    std::vector<Expected> statements;
};

// With the same list type on both sides, one comparison covers the number of statements, their
// order, their texts and their offsets.
QList<SQLStatement> expectedStatements(const std::vector<Expected> &expected)
{
    QList<SQLStatement> result;
    for (const Expected &statement : expected)
        result.append({QString::fromUtf16(statement.text), {statement.lowerBound, statement.upperBound}});
    return result;
}

QStringList wordsOf(const QString &text)
{
    QStringList words;
    // The callback returns true to ask for the next word, so the scan goes through the whole text.
    SQLStatementSplitter::scanWords(text, [&](const QString &word) {
        words.append(word);
        return true;
    });
    return words;
}

} // namespace

TEST(SQLStatementSplitterTest, SplitsOnlyAtSemicolonsOutsideQuotesCommentsAndRoutineBodies)
{
    // A comment next to code stays in the statement, but a piece made only of comments is dropped,
    // so "SELECT 1; -- done" gives one statement. A quote, comment or dollar body left open takes
    // the rest of the text instead of failing. A carriage return alone ends a line comment, so the
    // semicolon after it splits. The word begin as a function, parameter or column name opens no
    // routine body.
    const SplitCase cases[] = {
        {u"", {}},
        {u" \t\n\r\n ;;  ; /* c */ ; -- only\n", {}},
        {u"SELECT 1", {{u"SELECT 1", 0, 8}}},
        {u"SELECT 1;;  ;SELECT 2;", {{u"SELECT 1", 0, 8}, {u"SELECT 2", 13, 21}}},
        {u"SELECT ';'; SELECT 2", {{u"SELECT ';'", 0, 10}, {u"SELECT 2", 12, 20}}},
        {u"SELECT \";\"; SELECT 2", {{u"SELECT \";\"", 0, 10}, {u"SELECT 2", 12, 20}}},
        {u"SELECT \"a\"\";\"; SELECT 2", {{u"SELECT \"a\"\";\"", 0, 13}, {u"SELECT 2", 15, 23}}},
        {u"SELECT 'it''s;'; SELECT 2", {{u"SELECT 'it''s;'", 0, 15}, {u"SELECT 2", 17, 25}}},
        // A backslash escapes nothing in a standard string, but does in an escape string.
        {u"SELECT 'a\\';b'", {{u"SELECT 'a\\'", 0, 11}, {u"b'", 12, 14}}},
        {u"SELECT E'a\\';b'; SELECT 2", {{u"SELECT E'a\\';b'", 0, 15}, {u"SELECT 2", 17, 25}}},
        {u"SELECT e'\\\\'; SELECT 2", {{u"SELECT e'\\\\'", 0, 12}, {u"SELECT 2", 14, 22}}},
        {u"SELECT E'it''s;'; SELECT 2", {{u"SELECT E'it''s;'", 0, 16}, {u"SELECT 2", 18, 26}}},
        // Only a lone E opens an escape string.
        {u"SELECT xE'a\\';b'", {{u"SELECT xE'a\\'", 0, 13}, {u"b'", 14, 16}}},
        {u"DO $$ BEGIN x; END $$; SELECT 1", {{u"DO $$ BEGIN x; END $$", 0, 21}, {u"SELECT 1", 23, 31}}},
        {u"SELECT $fn$ a $$ ; $fn$; SELECT 1", {{u"SELECT $fn$ a $$ ; $fn$", 0, 23}, {u"SELECT 1", 25, 33}}},
        // Tags compare exactly, case included.
        {u"SELECT $a$ ; $A$ ; $a$; SELECT 1", {{u"SELECT $a$ ; $A$ ; $a$", 0, 22}, {u"SELECT 1", 24, 32}}},
        {u"SELECT $1; SELECT 2", {{u"SELECT $1", 0, 9}, {u"SELECT 2", 11, 19}}},
        {u"SELECT $x$ never closed; SELECT 2", {{u"SELECT $x$ never closed; SELECT 2", 0, 33}}},
        {u"SELECT 1 $", {{u"SELECT 1 $", 0, 10}}},
        // As on the server: "$" continues a word, and a tag cannot start with a digit.
        {u"SELECT 1 AS a$b$c; SELECT 2", {{u"SELECT 1 AS a$b$c", 0, 17}, {u"SELECT 2", 19, 27}}},
        {u"SELECT $1$ ; SELECT 2", {{u"SELECT $1$", 0, 10}, {u"SELECT 2", 13, 21}}},
        {u"/* a /* b */ ; */ SELECT 1", {{u"/* a /* b */ ; */ SELECT 1", 0, 26}}},
        {u"SELECT 1 /* a ; /* b ; */ ; */", {{u"SELECT 1 /* a ; /* b ; */ ; */", 0, 30}}},
        {u"SELECT 1 /*", {{u"SELECT 1 /*", 0, 11}}},
        {u"SELECT 'open; SELECT 2", {{u"SELECT 'open; SELECT 2", 0, 22}}},
        {u"SELECT \"open; SELECT 2  ", {{u"SELECT \"open; SELECT 2", 0, 22}}},
        {u"SELECT E'open\\", {{u"SELECT E'open\\", 0, 14}}},
        {u"-- note\nSELECT 1", {{u"-- note\nSELECT 1", 0, 16}}},
        {u"SELECT 1; -- done", {{u"SELECT 1", 0, 8}}},
        {u"-- only\n;\nSELECT 1", {{u"SELECT 1", 10, 18}}},
        {u"SELECT 1 -- c\n;", {{u"SELECT 1 -- c", 0, 13}}},
        {u"SELECT 1 -- ; c\r;SELECT 2", {{u"SELECT 1 -- ; c", 0, 15}, {u"SELECT 2", 17, 25}}},
        {u"SELECT 1 - 2 / 3", {{u"SELECT 1 - 2 / 3", 0, 16}}},
        {u"\r\n  SELECT 1 \t \r\n;\r\n\tSELECT 2\t ", {{u"SELECT 1", 4, 12}, {u"SELECT 2", 21, 29}}},
        // Offsets count UTF-16 units: each elephant is two.
        {u"SELECT '🐘;'; SELECT \"🐘\"; SELECT 🐘",
         {{u"SELECT '🐘;'", 0, 12}, {u"SELECT \"🐘\"", 14, 25}, {u"SELECT 🐘", 27, 36}}},
        // A no-break space is a word unit, not whitespace.
        {u"SELECT 1\u00a0;", {{u"SELECT 1\u00a0", 0, 9}}},
        // A body written as BEGIN ATOMIC … END keeps its ";" (CASE … END inside it nests); only
        // CREATE [OR REPLACE] FUNCTION or PROCEDURE has one, and one left open runs to the end.
        {u"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END; SELECT 3",
         {{u"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END", 0, 81},
          {u"SELECT 3", 83, 91}}},
        {u"create or replace procedure p() begin atomic insert into t values (case when true then 1 end); update t set "
         u"a = case a when 1 then 2 else 3 end; end;select 1",
         {{u"create or replace procedure p() begin atomic insert into t values (case when true then 1 end); update t "
           u"set a = case a when 1 then 2 else 3 end; end",
           0, 148},
          {u"select 1", 149, 157}}},
        {u"BEGIN; SELECT 1; END; CREATE FUNCTION begin() RETURNS int RETURN 1; SELECT 2",
         {{u"BEGIN", 0, 5},
          {u"SELECT 1", 7, 15},
          {u"END", 17, 20},
          {u"CREATE FUNCTION begin() RETURNS int RETURN 1", 22, 66},
          {u"SELECT 2", 68, 76}}},
        {u"CREATE TABLE t (begin int, atomic int); SELECT 1",
         {{u"CREATE TABLE t (begin int, atomic int)", 0, 38}, {u"SELECT 1", 40, 48}}},
        {u"CREATE FUNCTION f(begin int) RETURNS int BEGIN ATOMIC; SELECT 1",
         {{u"CREATE FUNCTION f(begin int) RETURNS int BEGIN ATOMIC; SELECT 1", 0, 63}}},
    };
    for (const SplitCase &testCase : cases) {
        const QString sql = QString::fromUtf16(testCase.sql);
        // There is no trace in this loop, so the statement is added to the failure message here.
        EXPECT_EQ(SQLStatementSplitter::statements(sql), expectedStatements(testCase.statements)) << sql.toStdString();
    }
}

// A caret in the gap after a statement still belongs to that statement, and one ahead of the first
// statement selects the first.
TEST(SQLStatementSplitterTest, CaretSelectsTheLastStatementStartingAtOrBeforeIt)
{
    EXPECT_EQ(SQLStatementSplitter::statementIndex(0, {}), std::nullopt);

    // The range is made up and does not start at zero, so a caret at 2 lies before the statement
    // and one at 100 far behind it; both must select it.
    const QList<SQLStatement> one{{QStringLiteral("SELECT 1"), {5, 13}}};
    EXPECT_EQ(SQLStatementSplitter::statementIndex(2, one), 0);
    EXPECT_EQ(SQLStatementSplitter::statementIndex(100, one), 0);

    // The three statements span 2 to 10, 12 to 20 and 24 to 32, and the carets below are chosen
    // around these bounds.
    const QList<SQLStatement> statements = SQLStatementSplitter::statements(
        QStringLiteral("  SELECT 1; SELECT 2 ;  SELECT 3"));
    // The indexes below only make sense with three statements, so the test stops here if the split
    // went wrong.
    ASSERT_EQ(statements.size(), 3);
    // Caret 11 is past the first semicolon but still selects statement 0; the change comes at 12,
    // where the second one starts. In the same way 23 gives 1 and 24 gives 2. Carets outside the
    // text, -1 and 1000, give the first and the last.
    const std::pair<qsizetype, qsizetype> carets[] = {
        {-1, 0}, {0, 0}, {2, 0}, {10, 0}, {11, 0}, {12, 1}, {20, 1}, {21, 1}, {23, 1}, {24, 2}, {32, 2}, {1000, 2},
    };
    for (const auto &[caret, index] : carets)
        EXPECT_EQ(SQLStatementSplitter::statementIndex(caret, statements), index) << caret;
}

TEST(SQLStatementSplitterTest, WordsSkipQuotesCommentsAndPunctuation)
{
    EXPECT_EQ(wordsOf(QStringLiteral("with x as (delete from t returning *) select * from x")),
              (QStringList{"WITH", "X", "AS", "DELETE", "FROM", "T", "RETURNING", "SELECT", "FROM", "X"}));
    EXPECT_EQ(wordsOf(QStringLiteral("select 'update' /* insert */ \"delete\"")), QStringList{"SELECT"});
    // A word cannot start with a digit, so 2b gives only B, while a1 keeps its digit. The bodies
    // between $$ and between $t$ are skipped with their tags, and the parameter $1 gives no word.
    EXPECT_EQ(wordsOf(QStringLiteral("a1; 2b $$ c $$ -- d\n$t$ e $t$ $1 f_g")), (QStringList{"A1", "B", "F_G"}));
    // Full case mapping, and an escape string comes with its E.
    EXPECT_EQ(wordsOf(QStringLiteral("straße E'x' é")), (QStringList{"STRASSE", "E'X'", "É"}));

    // Returning false must stop the scan at once: the callback sees the first word only, although
    // three more follow it.
    int calls = 0;
    SQLStatementSplitter::scanWords(QStringLiteral("select 1 from t"), [&](const QString &) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}
