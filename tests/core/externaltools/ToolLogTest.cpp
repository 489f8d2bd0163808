/*
 * Checks two helpers for the logs of external tools. ToolLogTail keeps the last lines in memory
 * and shortens long ones; ToolLogFiles names a log by its start time and deletes the oldest logs
 * of a folder.
 */
#include "core/externaltools/ToolLogFiles.h"
#include "core/externaltools/ToolLogTail.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

TEST(ToolLogTail, KeepsTheLastLinesUpToItsLimit)
{
    ToolLogTail two(2);
    for (const char *line : {"a", "b", "c"})
        two.append(line);
    EXPECT_EQ(two.lines(), (QStringList{"b", "c"}));

    ToolLogTail none(0);
    none.append("a");
    EXPECT_TRUE(none.lines().isEmpty());
}

TEST(ToolLogTail, CutsLongLinesByCharacters)
{
    // The limit is 500 visible characters, not UTF-16 units. Here 500 characters take 1000 units,
    // hence left(1000) below, and 500 emoji of two units each stay whole.
    const QString decomposed = QString("e\u0301").repeated(600); // 600 characters, 1200 units
    const struct {
        QString line;
        QString shown;
    } cases[] = {
        {QString(500, 'x'), QString(500, 'x')},
        {QString(501, 'x'), QString(500, 'x') + QChar(0x2026)},
        {decomposed, decomposed.left(1000) + QChar(0x2026)},
        {QString("\U0001F600").repeated(500), QString("\U0001F600").repeated(500)},
    };
    for (const auto &c : cases) {
        ToolLogTail tail;
        tail.append(c.line);
        EXPECT_EQ(tail.lines(), QStringList{c.shown}) << c.line.size();
    }
}

TEST(ToolLogFiles, NamesALogByItsStartInUTCWithMilliseconds)
{
    // 08:04:05.007 at nine hours ahead of UTC is 23:04:05.007 on the day before, which is 29
    // February in a leap year.
    const QDateTime tokyo(QDate(2024, 3, 1), QTime(8, 4, 5, 7), QTimeZone(9 * 3600));
    EXPECT_EQ(ToolLogFiles::newLogURL("/logs", "pg_dump", tokyo), "/logs/20240229-230405-007-pg_dump.log");
}

TEST(ToolLogFiles, PruningKeepsTheNewestLogsAndTouchesNothingElse)
{
    QTemporaryDir dir;
    QStringList logs;
    for (int i = 0; i < 25; ++i) {
        logs.append(QStringLiteral("20240101-0000%1-000-psql.log").arg(i, 2, 10, QLatin1Char('0')));
        test::writeAll(dir.filePath(logs.last()), "x");
    }
    // None of these names ends in a lower-case .log suffix, so pruning must leave them alone.
    for (const char *other : {"notes.txt", "old.LOG", "log"})
        test::writeAll(dir.filePath(other), "x");
    QDir(dir.path()).mkdir("folder.log");

    // 25 logs are below the limit of 30, so they stay, and the three other files make 28.
    ToolLogFiles::prune(dir.path(), 30);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 28);

    // With 25 logs the five oldest go, which fixes keepCount at 20.
    ToolLogFiles::prune(dir.path(), ToolLogFiles::keepCount);
    QStringList expected = logs.mid(5) + QStringList{"log", "notes.txt", "old.LOG"};
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_TRUE(QDir(dir.filePath("folder.log")).exists());

    ToolLogFiles::prune(dir.filePath("missing"), 0); // nothing to list, nothing happens
}

} // namespace
