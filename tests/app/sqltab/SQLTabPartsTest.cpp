// The parts of a SQL tab that decide without a server: the elapsed time, the footer of a result
// set, the message list and the questions asked before runs and persists.

#include "app/sqleditor/ResultMessagesModel.h"
#include "app/sqleditor/ResultsFooter.h"
#include "app/sqleditor/SQLTabConfirmations.h"
#include "app/sqleditor/SQLTabToolbar.h"
#include "core/sqleditor/SQLEditorTestSupport.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace pelidor::test {
namespace {

using Access = SQLEditorStoreTestAccess;

// Rounds to the nearest microsecond instead of cutting off: most decimal seconds have no exact
// binary form, so truncation could lose a microsecond and push a value such as 0.05 s below its
// rounding edge.
Instant at(double seconds)
{
    return Instant::fromMicrosecondsSinceEpoch(std::int64_t(std::llround(seconds * 1'000'000)));
}

TEST(SQLTabElapsedTest, MinutesAndTenthsOfSecondsRoundedBeforeTheSplit)
{
    // The seconds are rounded to tenths before minutes are split off: 59.96 becomes 60.0 and reads
    // 1:00.0, where splitting first would give 0:60.0. 119.949 rounds down to 119.9, and 0.05
    // rounds up to 0.1. An end before the start counts as zero, and minutes run on past 59 with no
    // hours field.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0:00.0"},  {5, "0:05.0"},     {125.5, "2:05.5"},   {3600, "60:00.0"},
        {-3, "0:00.0"}, {59.96, "1:00.0"}, {119.949, "1:59.9"}, {0.05, "0:00.1"},
    };
    // A start far from zero keeps the end instant positive in the -3 case too.
    const Instant start = at(1'000'000);
    for (const auto &c : cases) {
        EXPECT_EQ(SQLTabToolbar::elapsedText(start, at(1'000'000 + c.seconds)), QString::fromUtf8(c.text)) << c.seconds;
    }
}

// Builds a set with one integer column and the values 0 to rows - 1. The flags are stored as
// given, not derived from the rows, so a caller has to keep them consistent. An empty hasNoEffects
// means the statement has not been judged, which differs from false.
SQLResultSet resultOf(int rows, bool hasMore, bool wrappable, std::optional<bool> hasNoEffects)
{
    SQLResultSet set;
    set.columns = {QueryColumn{QStringLiteral("n"), QStringLiteral("integer")}};
    for (int i = 0; i < rows; ++i)
        set.rows.append({GridCell{DBValue::integer(i), false}});
    set.hasMore = hasMore;
    set.isWrappable = wrappable;
    set.hasNoEffects = hasNoEffects;
    set.sourceSQL = QStringLiteral("SELECT n");
    return set;
}

TEST(ResultsFooterContentTest, CountLoadMoreRowsShownAndExportFollowTheSet)
{
    // Every case with hasMore set holds exactly 3 rows, matching this cap; keep the two equal when
    // adding cases.
    auto store = makeStore({.resultRowCap = 3});
    // What "Export…" does with the statement, in its help text.
    const QString rerun = QStringLiteral("Streams the FULL result to a file by re-running the statement on this tab's "
                                         "session \u2014 an open transaction stays visible");
    const QString held = QStringLiteral("Writes the rows this tab holds to a file: the statement may change data, so "
                                        "it is not run again");
    const QString asked = QStringLiteral("Streams the FULL result to a file by re-running the statement on this tab's "
                                         "session, after asking when it may change data \u2014 an open transaction "
                                         "stays visible");
    // Loading more needs hasMore, wrappable and hasNoEffects all true. When more rows exist but
    // cannot be loaded, rowsShown says so, and gives the reason if only the possible effects stand
    // in the way. Export follows wrappable alone. The help text is rerun for a statement known to
    // have no effects, held for one that may have them but whose rows are all here, and asked
    // otherwise.
    const struct {
        int rows;
        bool hasMore;
        bool wrappable;
        std::optional<bool> hasNoEffects;
        const char *count;
        bool loadMore;
        std::optional<QString> rowsShown;
        bool exports;
        QString exportHelp;
    } cases[] = {
        {1, false, true, true, "1 rows fetched", false, std::nullopt, true, rerun},
        {3, true, true, true, "3+ rows fetched", true, std::nullopt, true, rerun},
        {3, true, false, false, "3+ rows fetched", false, QStringLiteral("first 3 rows shown"), false, asked},
        // Loading more would run again a statement that may change data; an export asks first.
        {3, true, true, false, "3+ rows fetched", false,
         QStringLiteral("first 3 rows shown: it may change data, so it is not run again"), true, asked},
        // Held whole, its rows are exported as they are.
        {2, false, true, false, "2 rows fetched", false, std::nullopt, true, held},
        // Not judged: judged when exported.
        {2, false, true, std::nullopt, "2 rows fetched", false, std::nullopt, true, asked},
        {0, false, false, false, "0 rows fetched", false, std::nullopt, false, held},
    };
    for (const auto &c : cases) {
        // One store serves all cases, so each starts by clearing the previous set; the new set
        // must then become the selected one, which the id check below confirms.
        Access::resetForRun(*store);
        const qint64 id = Access::addResultSet(*store, resultOf(c.rows, c.hasMore, c.wrappable, c.hasNoEffects));
        const auto content = ResultsFooter::Content::of(*store, *store->selectedResult());
        EXPECT_EQ(store->selectedResultID(), id);
        EXPECT_EQ(content.rowCountText, QString::fromUtf8(c.count));
        EXPECT_EQ(content.showsLoadMore, c.loadMore) << c.count;
        EXPECT_EQ(content.rowsShownText, c.rowsShown);
        EXPECT_EQ(content.showsExport, c.exports);
        EXPECT_EQ(content.exportHelp, c.exportHelp) << c.count;
        EXPECT_TRUE(content.loadMoreEnabled && content.exportEnabled);
        EXPECT_EQ(content.stagedCount, 0);
        // Unresolved editability: no description.
        EXPECT_EQ(content.readOnlyDescription, std::nullopt);
    }
}

// The limit counts real messages only: once something has been dropped, the model shows one row
// more than the limit, with the dropped line at row 0 and the kept messages from row 1.
TEST(ResultMessagesModelTest, FollowsAppendsDropsAndReplacementsWithTheDroppedLineFirst)
{
    auto store = makeStore({.messageLimit = 3});
    ResultMessagesModel model(store.get());
    // Checks the model's signals and indexes at every change and aborts on the first
    // inconsistency, so an insert or removal announced wrongly fails here even if the final rows
    // look right.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Reads the rows through the model's own interface on each call, so it shows what a view would
    // get after the latest change.
    const auto lines = [&] {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.data(model.index(row)).toString());
        return texts;
    };

    store->noteInfo(QStringLiteral("one"));
    store->appendMessage(UTF16Range{4, 12}, SQLStatementOutcome::Kind::error(QStringLiteral("two")), 0);
    EXPECT_EQ(lines(), (QStringList{"one", "two"}));
    EXPECT_FALSE(model.hasDroppedLine());
    EXPECT_EQ(model.statementRange(0), std::nullopt);
    EXPECT_EQ(model.statementRange(1), (UTF16Range{4, 12}));
    EXPECT_TRUE(model.isError(1));

    // Five messages against a limit of 3: "one" and "two" go, and the line for them takes row 0.
    for (const char *text : {"three", "four", "five"})
        store->noteInfo(QString::fromUtf8(text));
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("\u2026 2 earlier messages dropped"), "three", "four", "five"}));
    // Row 0 now stands for the dropped messages, so it has neither a range nor the error state,
    // although "two" among them had both.
    EXPECT_EQ(model.statementRange(0), std::nullopt);
    EXPECT_FALSE(model.isError(0));
    // "three" is dropped next, and the existing line counts up from 2 to 3 instead of a second
    // line being added.
    store->noteInfo(QStringLiteral("six"));
    EXPECT_EQ(lines().first(), QStringLiteral("\u2026 3 earlier messages dropped"));
    EXPECT_EQ(lines().last(), QStringLiteral("six"));
    // A server's error that echoes a long value is a line of readable length.
    store->appendMessage(std::nullopt, SQLStatementOutcome::Kind::error(QStringLiteral("z").repeated(5000)), 0);
    // The first 2,000 of the 5,000 characters stay, and the suffix gives the full length.
    EXPECT_EQ(lines().last(), QStringLiteral("z").repeated(2000) + QStringLiteral("… (5,000 characters in all)"));

    // The reset has to clear the dropped count along with the messages, or the dropped line would
    // remain as a single row.
    Access::resetForRun(*store);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(ResultMessagesModel::droppedLine(0), std::nullopt);
}

TEST(SQLTabConfirmationsTest, TheDiscardQuestionCarriesItsCountAndOnlyTheFirstButtonGoesOn)
{
    const AlertQuestion discard = SQLTabConfirmations::discardQuestion(3);
    EXPECT_EQ(discard.title, QStringLiteral("Running again discards 3 staged result edit(s)"));
    EXPECT_EQ(discard.text, QStringLiteral("Persist them first (results footer) if you want to keep them."));
    // The lists are compared whole, so the order and the roles are fixed too: the destructive
    // button comes first, Cancel second.
    EXPECT_EQ(discard.buttons, (QList<AlertButton>{{QStringLiteral("Discard and Run"), AlertButton::Role::Destructive},
                                                   {QStringLiteral("Cancel"), AlertButton::Role::Cancel}}));
}

} // namespace
} // namespace pelidor::test
