/*
 * Checks the texts and enabled states that the sheet rules derive from a dump's kind and format,
 * and the log view that shows a tool's output lines with a running clock. The rules are static
 * functions called with plain values, while the log view is shown as a real widget and read
 * through its child widgets. The clock has text only while the view is running and has a start
 * time, so the test sets the two one after the other.
 */
#include "app/backup/ToolRunLogView.h"
#include "app/backup/ToolSheetRules.h"
#include "app/kit/BusyIndicator.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

TEST(ToolSheetRules, RestoreTextsFollowTheDetectedFormat)
{
    EXPECT_FALSE(ToolSheetRules::restoreArchiveSwitchesEnabled(std::nullopt));
    EXPECT_FALSE(ToolSheetRules::restoreArchiveSwitchesEnabled(DumpFormat::Plain));
    EXPECT_TRUE(ToolSheetRules::restoreArchiveSwitchesEnabled(DumpFormat::Custom));
    EXPECT_TRUE(ToolSheetRules::restoreArchiveSwitchesEnabled(DumpFormat::Directory));
    EXPECT_EQ(ToolSheetRules::dumpKindText(std::nullopt), "");
    EXPECT_EQ(ToolSheetRules::dumpKindText(DumpKind::CustomArchive), "Custom-format dump — restores with pg_restore");
    EXPECT_EQ(ToolSheetRules::dumpKindText(DumpKind::PlainScript), "Plain SQL dump — restores with psql");
    EXPECT_EQ(ToolSheetRules::restoreCustomFlagsTip(""), "Extra tool flags, shell-style quoting supported");
    EXPECT_EQ(ToolSheetRules::restoreCustomFlagsTip("psql"), "Extra psql flags, shell-style quoting supported");
}

TEST(ToolRunLogView, ClockCountsUpWithHoursWhileRunning)
{
    // 3723 seconds are one hour (3600), two minutes (120) and three seconds. Minutes and seconds
    // are padded to two digits, hours are not, and a negative span reads as zero.
    for (const auto &[seconds, text] : {std::pair{0, "0:00:00"},
                                        {5, "0:00:05"},
                                        {3723, "1:02:03"},
                                        {-3, "0:00:00"},
                                        {12 * 3600 + 3 * 60 + 40, "12:03:40"}})
        EXPECT_EQ(ToolRunLogView::formatElapsed(seconds), text);

    ToolRunLogView view(AppFonts::defaultFonts());
    view.show();
    view.setRunning(true);
    EXPECT_EQ(view.elapsedText(), ""); // the spinner alone without a start time
    // 3900 seconds are 1:05:00. Only the prefix is compared, since the seconds may move on before
    // the text is read.
    view.setStartedAt(QDateTime::currentDateTimeUtc().addSecs(-3900));
    EXPECT_TRUE(view.elapsedText().startsWith("1:05:")) << view.elapsedText().toStdString();
    auto *progress = view.findChild<QWidget *>("progressRow");
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    auto *spinner = progress->findChild<kit::BusyIndicator *>();
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isSpinning());
    EXPECT_EQ(spinner->accessibleName(), "Running");
    view.setRunning(false);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(spinner->isSpinning());
    EXPECT_EQ(view.elapsedText(), "");
}

TEST(ToolRunLogView, EveryNewTailScrollsToTheNewestLine)
{
    ToolRunLogView view(AppFonts::defaultFonts());
    view.resize(400, 300);
    view.show();
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines.append(QStringLiteral("line %1 <b>not bold</b>").arg(i));
    view.setLines(lines);
    auto *log = view.findChild<QPlainTextEdit *>();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->toPlainText().split('\n').size(), 200);
    EXPECT_TRUE(log->toPlainText().contains("<b>not bold</b>")); // shown verbatim

    // A full tail replaced by one of the same length still scrolls down.
    QScrollBar *bar = log->verticalScrollBar();
    bar->setValue(0);
    lines.removeFirst();
    lines.append(QStringLiteral("line 200"));
    view.setLines(lines);
    QApplication::processEvents();
    // With nothing to scroll, value and maximum would both be 0 and the next check would pass
    // without showing anything.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

} // namespace
