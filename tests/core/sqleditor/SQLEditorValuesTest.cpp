// The texts of the message log's lines and of the result tabs, and the lead of the warning
// before an automatic rollback.

#include "SQLEditorTestSupport.h"

#include <QSet>

using namespace pelidor;
using namespace pelidor::test;
using namespace std::chrono_literals;

namespace {

using Kind = SQLStatementOutcome::Kind;

TEST(SQLStatementOutcomeTest, TextOfEachKind)
{
    const QString dash = QString(QChar(0x2014));
    // Times belong only to the kinds that finished: the cancelled case is given 900 ms and the
    // error 12 ms, and neither number may appear. A true second argument to rows() adds a plus and
    // also forces the plural, so one row reads "1 row" but a cut result of one reads "1+ rows". Of
    // these kinds only error counts as an error; info with a failure text does not.
    const struct {
        Kind kind;
        qint64 milliseconds;
        QString text;
        bool isError;
    } cases[] = {
        {Kind::rows(500, true), 37, QStringLiteral("500+ rows ") + dash + QStringLiteral(" 37 ms"), false},
        {Kind::rows(1, false), 5, QStringLiteral("1 row ") + dash + QStringLiteral(" 5 ms"), false},
        {Kind::rows(1, true), 5, QStringLiteral("1+ rows ") + dash + QStringLiteral(" 5 ms"), false},
        {Kind::rows(0, false), 0, QStringLiteral("0 rows ") + dash + QStringLiteral(" 0 ms"), false},
        {Kind::rows(2, false), 1234, QStringLiteral("2 rows ") + dash + QStringLiteral(" 1234 ms"), false},
        {Kind::ok(), 0, QStringLiteral("OK ") + dash + QStringLiteral(" 0 ms"), false},
        {Kind::cancelled(), 900, QStringLiteral("cancelled"), false},
        {Kind::error(QStringLiteral("SQL error: boom")), 12, QStringLiteral("SQL error: boom"), true},
        {Kind::info(QStringLiteral("could not write x.sql")), 0, QStringLiteral("could not write x.sql"), false},
    };
    for (const auto &c : cases) {
        const SQLStatementOutcome outcome{.id = 1, .kind = c.kind, .milliseconds = c.milliseconds};
        EXPECT_EQ(outcome.text(), c.text);
        EXPECT_EQ(outcome.isError(), c.isError) << c.text.toStdString();
    }
}

TEST(SQLStatementOutcomeTest, KindsEqualByCaseAndPayload)
{
    EXPECT_EQ(Kind::rows(3, true), Kind::rows(3, true));
    EXPECT_NE(Kind::rows(3, true), Kind::rows(3, false));
    // The same text in both, so only the case can tell them apart.
    EXPECT_NE(Kind::error(QStringLiteral("x")), Kind::info(QStringLiteral("x")));
    EXPECT_NE(Kind::ok(), Kind::cancelled());
    // The first two lines are equal in every field and must collapse into one, which needs the
    // hash to agree with equality. The third has no statement range, so it stays apart and the set
    // holds 2.
    const QSet<SQLStatementOutcome> lines{
        {.id = 1, .statementRange = UTF16Range{0, 8}, .kind = Kind::ok()},
        {.id = 1, .statementRange = UTF16Range{0, 8}, .kind = Kind::ok()},
        {.id = 1, .kind = Kind::ok()},
    };
    EXPECT_EQ(lines.size(), 2);
}

TEST(SQLResultSetTest, TitleNamesTheSetByItsNumber)
{
    EXPECT_EQ(SQLResultSet{.id = 1}.title(), QStringLiteral("Result 1"));
    EXPECT_EQ(SQLResultSet{.id = 12}.title(), QStringLiteral("Result 12"));
}

TEST(SQLEditorStoreTest, WarningLeadIsAtMostHalfTheTimeOut)
{
    // The expected lead is the smaller of the given lead and half the timeout: 100 s gives 50 s
    // and 30 s gives 15 s, while at 120 s both are 60 s.
    const struct {
        std::chrono::milliseconds timeout, lead, expected;
    } cases[] = {
        {600s, 60s, 60s}, {120s, 60s, 60s}, {100s, 60s, 50s}, {30s, 60s, 15s}, {86400s, 60s, 60s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SQLEditorStore::autoRollbackLead(c.timeout, c.lead), c.expected) << c.timeout.count();
}

} // namespace
