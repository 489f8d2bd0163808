/*
 * Starts copies whose end the test decides and checks what reaches the recorded clipboard and
 * alerts. A gated copy hands its stop token to the test and then waits on a QAction, so the time
 * between the start of a read and its end can be looked at. Triggering the gate lets the read
 * answer, and awaiting the task from run makes sure the results are checked only after the copy
 * has ended.
 */
#include "GridTestSupport.h"

#include "app/grid/GridCopyLine.h"
#include "support/AwaitTask.h"
#include "support/app/RecordingSeams.h"

#include <QAction>
#include <QCoroSignal>
#include <QPushButton>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Answers `outcome` once the gate is triggered, as a read from the server does.
QCoro::Task<CopyOutcome> answerAfter(QAction *gate, CopyOutcome outcome)
{
    co_await qCoro(gate, &QAction::triggered);
    co_return outcome;
}

// The copy keeps nothing of its own in its frame but its arguments, as a store's operation.
GridCopyLine::Copy gatedCopy(QAction *gate, CopyOutcome outcome, std::stop_token *seen)
{
    return [gate, outcome, seen](std::stop_token token) {
        *seen = token;
        // The lambda is no coroutine itself: gate and outcome are copied into answerAfter's frame,
        // so the waiting read does not depend on the captures staying alive.
        return answerAfter(gate, outcome);
    };
}

QCoro::Task<CopyOutcome> answerNow(CopyOutcome outcome)
{
    co_return outcome;
}

} // namespace

TEST(GridCopyLineTest, TheClipboardIsWrittenOnlyWhenTheReadEndsAndCutCellsAreTold)
{
    struct Case {
        const char *name;
        CopyOutcome outcome;
        int writes;
        QString alertTitle; // none when nothing is told
    };
    // The cell's row counts from 0 and the alert's from 1, so this one is told as row 1.
    const QList<CopyCutCell> cut{{0, QStringLiteral("y")}};
    const Case cases[] = {
        {"whole", {QStringLiteral("whole"), {}}, 1, {}},
        {"shown text of a cut cell", {QStringLiteral("shown"), cut}, 1, QStringLiteral("Copied Cut Values")},
        {"refused", {std::nullopt, cut}, 0, QStringLiteral("Not Copied")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSeams seams;
        GridCopyLine line(seams.seams());
        QAction gate;
        std::stop_token token;
        QCoro::Task<> copied = line.run(gatedCopy(&gate, c.outcome, &token));
        EXPECT_TRUE(line.isReading());
        EXPECT_FALSE(line.isHidden()) << "the line shows while the copy reads";
        EXPECT_EQ(seams.clipboard->writes, 0);
        gate.trigger();
        await(std::move(copied));
        EXPECT_FALSE(line.isReading());
        EXPECT_TRUE(line.isHidden());
        EXPECT_EQ(seams.clipboard->writes, c.writes);
        // A refused copy has no text, and dereferencing its empty optional would be undefined.
        if (c.writes)
            EXPECT_EQ(seams.clipboard->contents, *c.outcome.text);
        ASSERT_EQ(seams.alertAsker->questions.size(), c.alertTitle.isEmpty() ? 0 : 1);
        if (!c.alertTitle.isEmpty()) {
            EXPECT_EQ(seams.alertAsker->questions[0].title, c.alertTitle);
            EXPECT_TRUE(seams.alertAsker->questions[0].text.contains(QStringLiteral("row 1, column \"y\"")));
        }
    }
}

TEST(GridCopyLineTest, CancelStopsTheReadAndWritesNothing)
{
    RecordingSeams seams;
    GridCopyLine line(seams.seams());
    QAction gate;
    std::stop_token token;
    QCoro::Task<> copied = line.run(gatedCopy(&gate, {QStringLiteral("late"), {}}, &token));
    line.cancelButton()->click();
    // The token copied out by gatedCopy shares its stop state with the one run passed in, so the
    // click is seen here.
    EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(line.isHidden());
    // The read answers with its text in spite of the stop request, and that late answer must be
    // dropped.
    gate.trigger();
    await(std::move(copied));
    EXPECT_EQ(seams.clipboard->writes, 0);
    EXPECT_TRUE(seams.alertAsker->questions.isEmpty());

    // A copy that needs no read is on the clipboard at once, without the line.
    line.run([](std::stop_token) { return answerNow(CopyOutcome{QStringLiteral("now"), {}}); });
    EXPECT_EQ(seams.clipboard->contents, QStringLiteral("now"));
    EXPECT_TRUE(line.isHidden());
}
