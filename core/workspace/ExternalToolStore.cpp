/*
 * Prepares the command line of a client program, holds it for review, then runs it and reports the
 * outcome as a phase. startPreparation() checks the custom flags, finds the program, gets the
 * connection context and builds the command; startRun() accepts only a command that reached
 * review. Preparing and running are separate kept tasks, each with its own ticket or stop token,
 * so they can be cancelled apart. File work, program lookup and encoding queries go through
 * runInBackground.
 */
#include "core/workspace/ExternalToolStore.h"

#include "core/externaltools/CustomFlags.h"
#include "core/externaltools/ExternalToolCancelled.h"
#include "core/externaltools/ExternalToolFailure.h"
#include "core/externaltools/ExternalToolRunner.h"
#include "core/externaltools/SessionEncoding.h"
#include "core/externaltools/ShellQuote.h"
#include "core/externaltools/ToolLogFiles.h"
#include "core/externaltools/ToolLogTail.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/AppSupportPaths.h"
#include "core/util/AtomicFile.h"
#include "core/util/Background.h"
#include "core/util/CancellationError.h"

#include <QFileInfo>
#include <QPointer>

#include <tuple>
#include <utility>

namespace pelidor {

// The coroutines below reach the store only through a weak pointer, checked after every
// suspension: a store dropped by its host is never touched again.

QString ExternalToolStore::defaultLogDirectory()
{
    return AppSupportPaths::toolLogsDirectory();
}

ExternalToolStore::ExternalToolStore(ToolLocator locator, ToolLogDirectoryProvider logDirectoryProvider,
                                     ExternalToolContextSupplier contextSupplier, QObject *parent)
    : ObservableStore(parent)
    , m_locator(std::move(locator))
    , m_logDirectoryProvider(std::move(logDirectoryProvider))
    , m_contextSupplier(std::move(contextSupplier))
{}

ExternalToolStore::~ExternalToolStore() = default;

void ExternalToolStore::backToConfigure()
{
    // Ignored in other phases, so a preparation or run in progress keeps its state. Dropping the
    // command means a new preparation is needed before the next run.
    if (!m_phase.is(Phase::Kind::Reviewing) && !m_phase.is(Phase::Kind::Failed))
        return;
    setCommand(std::nullopt);
    setPhase(Phase::configuring());
}

void ExternalToolStore::cancel()
{
    // The phase is left to the run's coroutine, which returns the store to reviewing once the run
    // has ended.
    m_runTask.cancel();
}

void ExternalToolStore::teardown()
{
    m_prepareTask.cancel();
    m_runTask.cancel();
}

void ExternalToolStore::cancelPreparation()
{
    m_prepareTask.cancel();
}

void ExternalToolStore::startPreparation(ExternalTool tool, QString database, const QString &customFlags,
                                         CustomFlags::SheetRun sheet, CommandBuilder build)
{
    setPhase(Phase::preparing());
    const KeptTask::Ticket ticket = m_prepareTask.start();
    // The lambda captures nothing and takes everything as parameters: parameters are copied into
    // the coroutine frame, while captures would die with the temporary closure at the first
    // suspension.
    [](QPointer<ExternalToolStore> self, KeptTask::Ticket ticket, ToolLocator locator, ExternalTool tool,
       QString database, QString customFlags, CustomFlags::SheetRun sheet, ExternalToolContextSupplier supplier,
       CommandBuilder build) -> QCoro::Task<> {
        // Asked after each co_await: the store may be gone or the ticket no longer current, and
        // then a late result must not change the phase. The references point into the coroutine
        // frame.
        const auto current = [&] { return self && self->m_prepareTask.isCurrent(ticket); };
        // Refused words are told before the program is looked for or the server asked.
        std::optional<QString> refusal;
        std::optional<QString> executable;
        std::tie(refusal, executable) = co_await runInBackground([locator, tool, customFlags, sheet] {
            const std::optional<QStringList> words = ShellQuote::split(customFlags);
            // Flags that do not split, such as an unclosed quote, give no refusal here; they go on
            // to the builder, which returns no command for them and so yields the message about
            // quotes below. The program is looked up only when nothing was refused.
            std::optional<QString> refused = words ? CustomFlags::refusal(tool, *words, sheet) : std::nullopt;
            return std::pair(refused, refused ? std::nullopt : locator.locate(tool));
        });
        if (!current())
            co_return;
        if (refusal) {
            self->setPhase(Phase::failed(std::move(*refusal)));
            co_return;
        }
        if (!executable) {
            self->setPhase(Phase::failed(ToolLocator::installHint));
            co_return;
        }
        std::optional<ExternalToolRunContext> context;
        std::optional<QString> failure;
        try {
            context = co_await supplier();
        } catch (...) {
            // Kept as text so that the current() test comes first: an outdated preparation must
            // not show its error.
            failure = errorDescription(std::current_exception());
        }
        if (!current())
            co_return;
        if (failure) {
            self->setPhase(Phase::failed(*failure));
            co_return;
        }
        std::optional<ExternalToolCommand> command = co_await runInBackground(
            [build, executable = *executable, context = *context] { return build(executable, context); });
        if (!current())
            co_return;
        if (!command) {
            self->setPhase(Phase::failed(QStringLiteral("Unbalanced quotes in custom flags.")));
            co_return;
        }
        // Stays empty when the lookup throws; the review is reached all the same, only without a
        // known database encoding.
        QByteArray encoding;
        try {
            encoding = co_await runInBackground(
                [context = *context, database] { return SessionEncoding::ofDatabase(context, database); });
        } catch (...) {
        }
        if (!current())
            co_return;
        self->m_prepareTask.finish(ticket);
        self->m_tool = tool;
        self->m_databaseEncoding = encoding;
        // The command is set ahead of the phase, so a listener on phaseChanged finds it in place.
        self->setCommand(std::move(command));
        self->setPhase(Phase::reviewing());
    }(QPointer(this), ticket, m_locator, tool, std::move(database), customFlags, std::move(sheet), m_contextSupplier,
                             std::move(build));
}

namespace {

// The command with its output argument (the one after "--file") pointed at `path`.
ExternalToolCommand writingTo(ExternalToolCommand command, const QString &output, const QString &path)
{
    // Starts at 1 because it looks back one argument. Both tests must hold: with output "a.sql",
    // the arguments "--file", "a.sql", "a.sql" have only the second one replaced, as the third
    // does not follow "--file".
    for (qsizetype i = 1; i < command.arguments.size(); ++i) {
        if (command.arguments[i - 1] == QLatin1String("--file") && command.arguments[i] == output)
            command.arguments[i] = path;
    }
    return command;
}

} // namespace

// Empty without a command; otherwise worked out from the tool, the command and the database
// encoding that the last preparation stored.
QByteArray ExternalToolStore::startingEncoding(QByteArrayView declared) const
{
    return m_command ? SessionEncoding::starting(m_tool, *m_command, declared, m_databaseEncoding) : QByteArray();
}

// Runs the reviewed command: optional check, log file, temporary output, program, commit. Failures
// are collected along the way and turned into a phase at the end, after the clean-up.
void ExternalToolStore::startRun(const QString &toolName, std::optional<QString> output, ToolErrorTally errors,
                                 RunCheck check)
{
    // This also guarantees that the command dereferenced for the coroutine below exists. A
    // cancelled run comes back to reviewing with its command kept, so it can be started again
    // directly.
    if (!m_phase.is(Phase::Kind::Reviewing) || !m_command)
        return;
    setPhase(Phase::running());
    setLogTail({});
    assign(m_failureLogURL, std::nullopt);
    assign(m_startedAt, QDateTime::currentDateTimeUtc());
    const KeptTask::Ticket ticket = m_runTask.start();
    [](QPointer<ExternalToolStore> self, std::stop_token stop, ToolLogDirectoryProvider logDirectoryProvider,
       QString toolName, ExternalToolCommand command, std::optional<QString> output, ToolErrorTally errors,
       RunCheck check) -> QCoro::Task<> {
        // The program writes beside the destination, which keeps what it holds until the new
        // output is complete; whatever the run leaves unfinished is removed off this thread.
        std::shared_ptr<AtomicFile> outputFile;
        // Holds the exception past its handler, since co_await is not allowed inside a catch block
        // and the clean-up has to wait.
        std::exception_ptr failure;
        std::optional<QString> refusal;
        bool nothingWritten = false;
        try {
            if (check) {
                std::optional<QString> refused = co_await runInBackground(check);
                // A stop asked for during the check outranks its verdict: the refusal is stored
                // only after this test.
                if (stop.stop_requested())
                    throw CancellationError();
                refusal = std::move(refused);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (refusal) {
            if (self)
                self->setPhase(Phase::failed(*refusal));
            co_return;
        }
        try {
            // Sends an exception from the check down the same path as one from the run, with no
            // log or output file made.
            if (failure)
                std::rethrow_exception(failure);
            const QString logFile = co_await runInBackground([logDirectoryProvider, toolName] {
                const QString directory = logDirectoryProvider();
                ToolLogFiles::prune(directory, ToolLogFiles::keepCount);
                return ToolLogFiles::newLogURL(directory, toolName, QDateTime::currentDateTimeUtc());
            });
            if (output) {
                outputFile = co_await runInBackground(
                    [output] { return std::make_shared<AtomicFile>(*output, AtomicFile::Creation::ByProgram); });
                // The command is the coroutine's own copy, so the reviewed one keeps the user's
                // path for display and for another run.
                command = writingTo(std::move(command), *output, outputFile->path());
            }
            const auto onTail = [self](const QStringList &lines) {
                if (self)
                    self->setLogTail(lines);
            };
            co_await ExternalToolRunner::run(command, logFile, std::nullopt, ToolLogTail::defaultLimit, onTail, stop,
                                             errors);
            // A program that exits 0 without writing its output did not do its work.
            if (outputFile)
                nothingWritten = !co_await runInBackground([outputFile] {
                    // A missing file returns false and so sets nothingWritten. If commit() throws,
                    // the assignment never happens and the exception is reported instead.
                    if (!QFileInfo::exists(outputFile->path()))
                        return false;
                    outputFile->commit();
                    return true;
                });
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached after success and failure alike, and placed before the test of the store so that
        // leftovers go even when the store is gone.
        if (outputFile)
            co_await runInBackground([outputFile] { outputFile->discard(); });
        if (!self)
            co_return;
        if (nothingWritten) {
            self->setPhase(Phase::failed(toolName + QStringLiteral(" exited with status 0 without writing its file.")));
            co_return;
        }
        if (!failure) {
            self->setPhase(Phase::finished());
            self->runSucceeded();
            co_return;
        }
        // A cancelled run still reports back: it returns the store to reviewing, telling what the
        // cancel left.
        try {
            // Thrown again only to choose the phase by type. The handlers are tried in order, so
            // ExternalToolCancelled, which carries what the program left behind, goes ahead of the
            // plain CancellationError.
            std::rethrow_exception(failure);
        } catch (const ExternalToolCancelled &stopped) {
            self->setPhase(Phase::reviewing(self->cancelledText(&stopped)));
        } catch (const CancellationError &) {
            self->setPhase(Phase::reviewing(self->cancelledText(nullptr)));
        } catch (const ExternalToolFailure &toolFailure) {
            // Tail and log location are set before the phase, so a listener on phaseChanged can
            // read both.
            self->setLogTail(toolFailure.tail());
            self->assign(self->m_failureLogURL, toolFailure.logFileURL());
            // A program that went past its errors, or past messages that could be errors, or that
            // exited 0 after its script connected to other databases, ran to the end: what it did
            // is done.
            const bool toItsEnd = toolFailure.ignoredErrors() > 0 || toolFailure.unreadMessages() > 0
                                  || (toolFailure.ending() == ExternalToolFailure::Ending::ExitStatus
                                      && toolFailure.exitCode() == 0);
            // With 3 ignored errors the run counts as finished whatever the exit code; with exit
            // code 1 and no ignored errors or unread messages it has failed.
            if (toItsEnd) {
                self->setPhase(Phase::finished(toolFailure.ignoredErrors(), toolFailure.rolledBack(),
                                               toolFailure.unreadMessages(), toolFailure.otherDatabases()));
                self->runSucceeded();
            } else {
                self->setPhase(Phase::failed(toolFailure.description(toolName)));
            }
        } catch (...) {
            self->setPhase(Phase::failed(errorDescription(std::current_exception())));
        }
    }(QPointer(this), ticket.token, m_logDirectoryProvider, toolName, *m_command, std::move(output), std::move(errors),
                       std::move(check));
}

// The pointer is null when the cancel arrived as a plain CancellationError, for example when a
// stop was seen right after the check. No text is given here in either case.
QString ExternalToolStore::cancelledText(const ExternalToolCancelled *) const
{
    return {};
}

void ExternalToolStore::setPhase(Phase phase)
{
    if (assign(m_phase, std::move(phase)))
        Q_EMIT phaseChanged();
}

// Emits nothing itself: both callers change the phase right afterwards, and that signal tells
// listeners to look again.
void ExternalToolStore::setCommand(std::optional<ExternalToolCommand> command)
{
    assign(m_command, std::move(command));
}

void ExternalToolStore::setLogTail(QStringList lines)
{
    if (assign(m_logTail, std::move(lines)))
        Q_EMIT logTailChanged();
}

} // namespace pelidor
