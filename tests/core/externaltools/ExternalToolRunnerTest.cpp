#include "core/externaltools/ExternalToolCancelled.h"
#include "core/externaltools/ExternalToolFailure.h"
#include "core/externaltools/ExternalToolRunner.h"
#include "core/models/DBError.h"
#include "core/util/CancellationError.h"
#include "core/util/ChildProcess.h"
#include "core/util/FileSystemError.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace pelidor;
using namespace std::chrono_literals;

namespace {

// Runs /bin/sh scripts through the runner, with a log file and a "destination" in a temporary
// directory, recording every tail the runner delivers.
class ExternalToolRunnerTest : public testing::Test
{
protected:
    QString logFile() const { return m_dir.filePath("run.log"); }
    QString destination() const { return m_dir.filePath("out.dump"); }
    QString marker() const { return m_dir.filePath("marker"); }

    static ExternalToolCommand shell(const QString &script, QMap<QString, QString> environment = {})
    {
        return {"/bin/sh", {"-c", script}, std::move(environment)};
    }

    QCoro::Task<QStringList> start(ExternalToolCommand command, int tailLimit = 200, std::stop_token stop = {})
    {
        test::writeAll(destination(), "partial");
        return ExternalToolRunner::run(
            std::move(command), logFile(), destination(), tailLimit,
            [this](const QStringList &lines) { deliveries.append(lines); }, stop);
    }

    QStringList runShell(const QString &script, int tailLimit = 200)
    {
        return test::await(start(shell(script), tailLimit));
    }

    ExternalToolFailure failureOf(const QString &script, int tailLimit = 200)
    {
        try {
            runShell(script, tailLimit);
        } catch (const ExternalToolFailure &failure) {
            return failure;
        }
        ADD_FAILURE() << "the run did not fail";
        return ExternalToolFailure(0, {}, {});
    }

    QTemporaryDir m_dir;
    QList<QStringList> deliveries;
};

TEST_F(ExternalToolRunnerTest, ASilentSuccessReturnsNothingDeliversOnceAndDeletesTheLog)
{
    // `cat` proves standard input is the null device: it ends at once.
    EXPECT_EQ(runShell("cat"), QStringList());
    EXPECT_EQ(deliveries, QList<QStringList>{QStringList()});
    EXPECT_FALSE(QFile::exists(logFile()));
    EXPECT_TRUE(QFile::exists(destination()));
}

// A program asks for a password (-W) or an answer on its controlling terminal, not on standard
// input: it runs in a session of its own, without one, so it can never wait on the terminal
// this process was started from.
TEST_F(ExternalToolRunnerTest, AProgramHasNoTerminalToWaitOn)
{
    EXPECT_EQ(runShell("if (: </dev/tty) 2>/dev/null; then echo terminal; fi; "
                       "read -r stat </proc/$$/stat; set -- $stat; [ \"$6\" = $$ ] && echo session of its own"),
              QStringList{"session of its own"});
}

// Standard output and standard error are read apart, each in its order, and only the program's
// messages (standard error) are counted: what psql echoes of a script never passes for one.
TEST_F(ExternalToolRunnerTest, OutputAndErrorsAreReadApartAndOnlyErrorsCount)
{
    const QStringList lines = runShell("echo out; echo err >&2; printf 'crlf\\r\\n'; printf 'no end'");
    QStringList output = lines;
    EXPECT_EQ(output.removeAll("err"), 1);
    EXPECT_EQ(output, (QStringList{"out", "crlf", "no end"}));
    EXPECT_EQ(deliveries.last(), lines);

    const QString script = "echo 'psql:/d/x.sql:1: ERROR:  echoed'; echo 'psql:/d/x.sql:2: ERROR:  real' >&2";
    try {
        test::await(ExternalToolRunner::run(shell(script), logFile(), std::nullopt, 200, {}, {},
                                            ToolErrorTally::psql("/d/x.sql")));
        FAIL() << "the error was not counted";
    } catch (const ExternalToolFailure &failure) {
        EXPECT_EQ(failure.ignoredErrors(), 1);
    }
}

TEST_F(ExternalToolRunnerTest, AFailureKeepsTheWholeLogAndTheLastLinesAndRemovesTheDestination)
{
    const ExternalToolFailure failure = failureOf("seq 1 300; exit 1");
    EXPECT_EQ(failure.exitCode(), 1);
    EXPECT_EQ(failure.ending(), ExternalToolFailure::Ending::ExitStatus);
    QStringList last200;
    for (int i = 101; i <= 300; ++i)
        last200.append(QString::number(i));
    EXPECT_EQ(failure.tail(), last200);
    EXPECT_EQ(deliveries.last(), last200);
    EXPECT_EQ(failure.logFileURL(), logFile());
    QByteArray all;
    for (int i = 1; i <= 300; ++i)
        all += QByteArray::number(i) + '\n';
    EXPECT_EQ(test::readAll(logFile()), all);
    EXPECT_FALSE(QFile::exists(destination()));
    EXPECT_EQ(failure.description("pg_dump"), "pg_dump exited with status 1.");
}

// pg_restore --verbose says it connects to the database before it restores anything, then names
// each item it restores: one that exits 0 without connecting (it listed the archive, or wrote a
// script instead), or without naming an item once connected (its selection matched none),
// restored nothing, and its log stays.
TEST_F(ExternalToolRunnerTest, ARestoreProgramThatNeverConnectedOrNamedNoItemRestoredNothing)
{
    const auto restore = [&](const QString &script) {
        return ExternalToolRunner::run(shell(script), logFile(), std::nullopt, 200, {}, {}, ToolErrorTally::pgRestore());
    };
    const QString connecting = "echo 'pg_restore: connecting to database for restore' >&2; ";
    EXPECT_EQ(test::await(restore(connecting + "echo 'pg_restore: processing data for table \"public.t\"' >&2")),
              (QStringList{"pg_restore: connecting to database for restore",
                           "pg_restore: processing data for table \"public.t\""}));
    const struct {
        QString script;
        ExternalToolFailure::Ending ending;
        QString description;
    } nothing[] = {
        {"echo ';     dbname: shop'", ExternalToolFailure::Ending::NothingRestored,
         "pg_restore exited with status 0 without connecting to the database: nothing was restored."},
        // What it prints on standard output tells nothing of its work.
        {connecting + "echo 'pg_restore: implied data-only restore' >&2; echo 'pg_restore: creating TABLE'",
         ExternalToolFailure::Ending::NoItemRestored,
         "pg_restore exited with status 0 without restoring anything: no item of the archive was selected, or it "
         "holds none."},
    };
    for (const auto &c : nothing) {
        SCOPED_TRACE(c.script.toStdString());
        try {
            test::await(restore(c.script));
            ADD_FAILURE() << "a run that restored nothing succeeded";
        } catch (const ExternalToolFailure &failure) {
            EXPECT_EQ(failure.ending(), c.ending);
            EXPECT_EQ(failure.description("pg_restore"), c.description);
            EXPECT_FALSE(failure.tail().isEmpty());
            EXPECT_TRUE(QFile::exists(logFile()));
        }
    }
}

TEST_F(ExternalToolRunnerTest, ALongLineIsCutInTheTailButWholeInTheLog)
{
    const QString longLine(600, 'x');
    const ExternalToolFailure failure = failureOf(QStringLiteral("echo %1; echo é; exit 3").arg(longLine));
    EXPECT_EQ(failure.tail(), (QStringList{QString(500, 'x') + QChar(0x2026), "é"}));
    EXPECT_EQ(test::readAll(logFile()), (longLine + "\né\n").toUtf8());
}

TEST_F(ExternalToolRunnerTest, AProgramEndedByASignalFailsWithTheSignal)
{
    const ExternalToolFailure failure = failureOf("echo before; kill -KILL $$");
    EXPECT_EQ(failure.ending(), ExternalToolFailure::Ending::Signal);
    EXPECT_EQ(failure.exitCode(), 9);
    EXPECT_EQ(failure.tail(), QStringList{"before"});
    EXPECT_EQ(failure.description("psql"), "psql was terminated by signal 9 (SIGKILL).");
    EXPECT_TRUE(QFile::exists(logFile()));
}

TEST_F(ExternalToolRunnerTest, CancellingBeforeTheLaunchStartsNothing)
{
    std::stop_source stop;
    stop.request_stop();
    try {
        test::await(start(shell("touch " + marker()), 200, stop.get_token()));
        ADD_FAILURE() << "the run was not cancelled";
    } catch (const ExternalToolCancelled &) {
        ADD_FAILURE() << "told as stopped while it ran";
    } catch (const CancellationError &) {
    }
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_FALSE(QFile::exists(logFile()));
    EXPECT_FALSE(QFile::exists(destination()));
}

// A cancel sends the program its command's stop signal and waits for its end; one that has not
// ended within the grace is killed, and the cancel says so.
TEST_F(ExternalToolRunnerTest, CancellingARunningProgramStopsItByItsSignalAndIsNoFailure)
{
    struct Case {
        ExternalToolStopping stopping;
        const char *trapped; // the signal the script answers, writing the marker
        bool answers;        // it ends on it; else it ignores it
        // This process ignores the signal meanwhile, as one started in the background by a
        // shell ignores the interrupt; the program still answers it (a shell cannot trap a
        // signal ignored when it started).
        bool ignoredHere = false;
    };
    for (const Case &c :
         {Case{ExternalToolStopping::Terminate, "TERM", true}, Case{ExternalToolStopping::Interrupt, "INT", true},
          Case{ExternalToolStopping::Interrupt, "INT", false},
          Case{ExternalToolStopping::Interrupt, "INT", true, true}}) {
        SCOPED_TRACE(c.trapped + std::string(c.answers ? " answered" : " ignored")
                     + (c.ignoredHere ? ", ignored here" : ""));
        struct sigaction ignoring {
        }, before{};
        ignoring.sa_handler = SIG_IGN;
        if (c.ignoredHere)
            ::sigaction(SIGINT, &ignoring, &before);
        const auto restore = qScopeGuard([&] {
            if (c.ignoredHere)
                ::sigaction(SIGINT, &before, nullptr);
        });
        deliveries.clear();
        QFile::remove(marker());
        std::stop_source stop;
        const QString trap = c.answers ? QStringLiteral("echo stopped > %1; exit 3").arg(marker())
                                       : QStringLiteral("echo ignored >> %1").arg(marker());
        const QString script = QStringLiteral("trap '%1' %2; echo ready; while :; do sleep 0.05; done")
                                   .arg(trap, QLatin1String(c.trapped));
        ExternalToolCommand command = shell(script);
        command.stopping = c.stopping;
        auto run = start(command, 200, stop.get_token());
        ASSERT_TRUE(test::waitUntil([&] { return !deliveries.isEmpty(); }, 20s));
        EXPECT_EQ(deliveries.first(), QStringList{"ready"});
        QElapsedTimer stopping;
        stopping.start();
        stop.request_stop();
        try {
            test::await(std::move(run));
            ADD_FAILURE() << "not cancelled";
        } catch (const ExternalToolCancelled &cancelled) {
            EXPECT_EQ(cancelled.killed(), !c.answers);
            EXPECT_FALSE(cancelled.rolledBack());
        }
        if (c.answers) {
            EXPECT_EQ(test::readAll(marker()), "stopped\n");
        } else {
            // Interrupted again and again until killed.
            EXPECT_GT(test::readAll(marker()).count("ignored\n"), 1);
            EXPECT_GE(stopping.elapsed(), ExternalToolRunner::stopGrace.count() - 100) << "killed before the grace";
        }
        EXPECT_FALSE(QFile::exists(logFile()));
        EXPECT_FALSE(QFile::exists(destination()));
    }
}

// A cancel that comes once the program has ended (here: reaped, before the run has read its
// end) terminates nothing and leaves the program's own outcome: its success, or its failure
// with the log kept.
TEST_F(ExternalToolRunnerTest, ACancelAfterTheProgramEndedLeavesItsOutcome)
{
    for (const int status : {0, 3}) {
        SCOPED_TRACE(status);
        std::stop_source stop;
        const QString go = m_dir.filePath("go"), pidFile = m_dir.filePath("pid");
        QFile::remove(go);
        // It says it is done, and ends once told to (by the file), while the run waits for the tail.
        const QString script = QStringLiteral(
                                   "echo $$ > %1; echo done; while [ ! -e %2 ]; do sleep 0.01; done; exit %3")
                                   .arg(pidFile, go)
                                   .arg(status);
        test::writeAll(destination(), "partial");
        auto run = ExternalToolRunner::run(
            shell(script), logFile(), destination(), 200,
            [&](const QStringList &lines) {
                if (!lines.contains("done") || stop.stop_requested())
                    return;
                const pid_t pid = test::readAll(pidFile).trimmed().toInt();
                test::writeAll(go, {});
                EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid, 0) != 0; }, 20s)) << "the program did not end";
                stop.request_stop();
            },
            stop.get_token());
        try {
            EXPECT_EQ(test::await(std::move(run)), QStringList{"done"});
            EXPECT_EQ(status, 0);
            EXPECT_FALSE(QFile::exists(logFile()));
        } catch (const ExternalToolFailure &failure) {
            EXPECT_EQ(failure.exitCode(), status);
            EXPECT_TRUE(QFile::exists(logFile()));
        } catch (const CancellationError &) {
            ADD_FAILURE() << "told as cancelled";
        }
        EXPECT_TRUE(stop.stop_requested());
    }
}

// The same moment before the program is reaped: it has ended (a zombie, which kill(pid, 0) still
// finds, and its QProcess still reports running until its thread takes the end in), so a cancel
// then stops nothing and the program's own outcome stands. A child that runs is told apart.
TEST(ChildProcess, AChildThatEndedNoLongerRunsBeforeItIsReaped)
{
    const pid_t running = ::fork();
    if (running == 0)
        for (;;)
            ::pause();
    ASSERT_GT(running, 0);
    const auto stopRunning = qScopeGuard([running] {
        ::kill(running, SIGKILL);
        ::waitpid(running, nullptr, 0);
    });
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(3);
    ASSERT_GT(ended, 0);
    // The state letter after the name in /proc/<pid>/stat.
    const auto state = [](pid_t pid) {
        const QByteArray stat = test::readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype after = stat.lastIndexOf(") ");
        return after < 0 || after + 2 >= stat.size() ? '?' : stat[after + 2];
    };
    ASSERT_TRUE(test::waitUntil([&] { return state(ended) == 'Z'; }, 20s));
    EXPECT_EQ(::kill(ended, 0), 0);
    EXPECT_FALSE(childRuns(ended));
    EXPECT_TRUE(childRuns(running));
    // Left to be reaped by its owner, with its status.
    int status = 0;
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_FALSE(childRuns(ended));
    EXPECT_FALSE(childRuns(::getpid()));
}

TEST_F(ExternalToolRunnerTest, AMissingProgramCannotBeLaunched)
{
    try {
        test::await(start({m_dir.filePath("no-such-tool"), {}, {}}));
        FAIL() << "the run did not fail";
    } catch (const DBError &error) {
        EXPECT_EQ(error.stage(), DBError::Stage::ExternalTool);
        EXPECT_TRUE(error.message().startsWith("cannot launch no-such-tool: ")) << error.what();
    }
    EXPECT_FALSE(QFile::exists(logFile()));
    EXPECT_FALSE(QFile::exists(destination()));
}

TEST_F(ExternalToolRunnerTest, ACommandHoldingANulIsRefusedBeforeAnyFileIsTouched)
{
    test::writeAll(destination(), "kept");
    const QString cutShort = destination() + QChar(0) + ".sql";
    EXPECT_THROW(test::await(ExternalToolRunner::run(shell("touch " + marker()), logFile(), cutShort, 200, {})),
                 DBError);
    EXPECT_THROW(test::await(ExternalToolRunner::run(shell("touch " + marker() + QChar(0) + "x"), logFile(),
                                                     std::nullopt, 200, {})),
                 DBError);
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_FALSE(QFile::exists(logFile()));
    EXPECT_EQ(test::readAll(destination()), "kept");
}

TEST_F(ExternalToolRunnerTest, ALogFileThatCannotBeCreatedStopsTheRunBeforeItStarts)
{
    test::writeAll(destination(), "kept");
    EXPECT_THROW(test::await(ExternalToolRunner::run(shell("touch " + marker()), m_dir.filePath("missing/run.log"),
                                                     destination(), 200, {})),
                 FileSystemError);
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_EQ(test::readAll(destination()), "kept");
}

TEST_F(ExternalToolRunnerTest, CommandVariablesReplaceTheApplicationsForTheChildOnly)
{
    qputenv("PELIDOR_RUNNER_PROBE", "application");
    const QStringList lines = test::await(
        start(shell("echo $PELIDOR_RUNNER_PROBE; echo ${HOME:+home is set}", {{"PELIDOR_RUNNER_PROBE", "child"}})));
    EXPECT_EQ(lines, (QStringList{"child", "home is set"}));
    EXPECT_EQ(qgetenv("PELIDOR_RUNNER_PROBE"), "application");
    qunsetenv("PELIDOR_RUNNER_PROBE");
}

TEST_F(ExternalToolRunnerTest, TheTailIsDeliveredAtMostTenTimesASecondPlusAFinalTime)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const QStringList lines = runShell("for i in $(seq 1 40); do echo $i; sleep 0.02; done");
    const qint64 ms = elapsed.elapsed();
    ASSERT_EQ(lines.size(), 40);
    EXPECT_GE(deliveries.size(), 2);
    // Deliveries before the final one are more than 100 ms apart, all within the run.
    EXPECT_LE(deliveries.size(), ms / 100 + 2) << ms << " ms";
    EXPECT_EQ(deliveries.first(), QStringList{"1"});
    EXPECT_EQ(deliveries.last(), lines);
}

TEST_F(ExternalToolRunnerTest, LinesHeldBackByTheIntervalAreDeliveredWhenTheProgramGoesQuiet)
{
    auto run = start(shell("echo a; echo b; echo c; sleep 3; echo d"));
    // Well before the program speaks again, the lines held back have been delivered.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !deliveries.isEmpty() && deliveries.last() == QStringList{"a", "b", "c"};
        },
        2s));
    EXPECT_EQ(deliveries.first(), QStringList{"a"});
    EXPECT_EQ(test::await(std::move(run)), (QStringList{"a", "b", "c", "d"}));
}

} // namespace
