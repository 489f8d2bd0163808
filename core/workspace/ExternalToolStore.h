#pragma once

#include "core/externaltools/CustomFlags.h"
#include "core/externaltools/ExternalToolCommand.h"
#include "core/externaltools/ExternalToolRunContext.h"
#include "core/externaltools/ToolErrorTally.h"
#include "core/externaltools/ToolLocator.h"
#include "core/persistence/ExternalTool.h"
#include "core/util/KeptTask.h"
#include "core/util/ObservableStore.h"
#include "core/workspace/ExternalToolContextSupplier.h"
#include "core/workspace/ToolRunPhase.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelidor {

class ExternalToolCancelled;

// What the backup and the restore store share: locating the client program and building the
// command for review, running it with a live tail and a log file, and the phases around that.
// Lives on the GUI thread; no operation throws: every failure becomes the failed phase with its
// text. Tasks hold the store weakly, so work that ends after the store is gone changes nothing.
class ExternalToolStore : public ObservableStore
{
    Q_OBJECT
public:
    using Phase = ToolRunPhase;

    // The application's "ToolLogs" directory; throws FileSystemError when it cannot be made.
    static QString defaultLogDirectory();

    ~ExternalToolStore() override;

    const Phase &phase() const { return m_phase; }
    bool isRunning() const { return m_phase.is(Phase::Kind::Running); }
    // The command under review or running.
    const std::optional<ExternalToolCommand> &command() const { return m_command; }
    // The last lines of the program's output, oldest first.
    const QStringList &logTail() const { return m_logTail; }
    // The kept log of the last run that ended unsuccessfully or went past errors.
    const std::optional<QString> &failureLogURL() const { return m_failureLogURL; }
    const std::optional<QDateTime> &startedAt() const { return m_startedAt; }

    // From reviewing or failed: back to the form. Only the command is dropped; the tail, the
    // failure log and the start time stay.
    void backToConfigure();
    // Cancels a run: the program gets SIGTERM, what it wrote is removed, and the phase returns
    // to reviewing with the same command and what the cancel left (cancelledText). A cancel that
    // comes once the program has ended leaves the run's outcome as it was.
    void cancel();
    // Cancels all work; the host calls it before dropping the store.
    virtual void teardown();

Q_SIGNALS:
    void phaseChanged();
    void logTailChanged(); // frequent while a program runs: only the log view needs it

protected:
    // Builds the command from the executable found and the connection's run context; nothing
    // when the custom flags cannot be split.
    using CommandBuilder = std::function<std::optional<ExternalToolCommand>(const QString &executable,
                                                                            const ExternalToolRunContext &context)>;

    ExternalToolStore(ToolLocator locator, ToolLogDirectoryProvider logDirectoryProvider,
                      ExternalToolContextSupplier contextSupplier, QObject *parent);

    // Enters preparing; off the GUI thread, reads `customFlags` for `sheet` first: where they are
    // refused for the tool (CustomFlags::refusal), fails with the refusal before the tool is
    // looked for or the server asked. Otherwise locates the tool, awaits the run context (only
    // when the tool was found) and builds the command (off the GUI thread): reviewing, or failed
    // with the install hint, the context's error or "Unbalanced quotes in custom flags.". Before
    // reviewing it asks the server the encoding of `database`, which the program's session starts
    // in (a failure to ask leaves it unknown). A preparation started later, or
    // cancelPreparation(), drops this one's results.
    void startPreparation(ExternalTool tool, QString database, const QString &customFlags, CustomFlags::SheetRun sheet,
                          CommandBuilder build);
    void cancelPreparation();

    // From reviewing with a command: runs it, naming its log after `toolName`. With an
    // `output` (the argument after the command's "--file"), the program writes a new file or
    // folder beside it instead (AtomicFile), which replaces the output only when the run
    // succeeded (a program that exits 0 without writing it fails: "pg_dump exited with status 0
    // without writing its file."); otherwise it is removed, and what was at the output stays as
    // it was. An output that cannot be replaced (a pipe, a folder that is not empty, …) fails
    // the run before the program starts. `errors` reads the program's lines (in the encoding it
    // starts in, see startingEncoding), and a run whose output reports errors that the program
    // went past finishes with their count, its tail and its kept log (the failure log).
    // `check`, when given, runs off the GUI thread first: a text it returns fails the run with
    // it, before anything is started.
    using RunCheck = std::function<std::optional<QString>()>;
    void startRun(const QString &toolName, std::optional<QString> output, ToolErrorTally errors, RunCheck check = {});
    // The client encoding the prepared command's program writes in from its first line
    // (SessionEncoding::starting), a dump's `declared` one included.
    QByteArray startingEncoding(QByteArrayView declared = {}) const;
    // Called once after a run went to its end (with or without errors), the phase already
    // finished.
    virtual void runSucceeded() {}
    // What the review tells after a cancelled run: `stopped` tells how the cancel stopped the
    // program; null when it came before the program started. Nothing by default.
    virtual QString cancelledText(const ExternalToolCancelled *stopped) const;

    void setPhase(Phase phase);
    void setCommand(std::optional<ExternalToolCommand> command);

private:
    void setLogTail(QStringList lines);

    Phase m_phase;
    std::optional<ExternalToolCommand> m_command;
    ExternalTool m_tool = ExternalTool::PgDump; // the prepared command's
    QByteArray m_databaseEncoding;              // the prepared database's, when the server told it
    QStringList m_logTail;
    std::optional<QString> m_failureLogURL;
    std::optional<QDateTime> m_startedAt;
    const ToolLocator m_locator;
    const ToolLogDirectoryProvider m_logDirectoryProvider;
    const ExternalToolContextSupplier m_contextSupplier;
    KeptTask m_prepareTask;
    KeptTask m_runTask;
};

} // namespace pelidor
