#pragma once

#include "core/externaltools/ExternalToolCommand.h"
#include "core/externaltools/ToolErrorTally.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace pelidor {

// Runs one prepared command as a child process: no shell, standard input from the null device
// and no controlling terminal (a session of its own, ended with this process), standard output and standard error read as lines of their own, kept in the order the two
// channels deliver them (which need not be the order the program wrote them in), read as UTF-8
// or, with `errors`, as it reads them (ToolErrorTally::text: the session's encoding); `errors`
// counts those of standard error alone. Every line goes to
// the log file, in UTF-8; the last lines are kept in a bounded tail that is handed to `onTail`
// at most about ten times a second and once more at the end. The process and its output are
// handled on a thread of the run's own, never on the caller's.
namespace ExternalToolRunner {

// How long a program may take to end after its stop signal before it is killed.
constexpr std::chrono::milliseconds stopGrace{5000};

// Called on the thread that awaits `run`, with a copy of the tail lines. The run waits for each
// call before it reads on, so the calls arrive in order.
using TailHandler = std::function<void(const QStringList &lines)>;

// Returns the final tail lines when the program exits with status 0, `errors` counts no error
// it went past and no message it cannot read, and its lines tell it reached its work
// (ToolErrorTally::workLeftUndone); its log file is then deleted. Otherwise throws, after
// cleaning up:
// - ExternalToolFailure for another exit status (and whether the program stopped at an error
//   partway, `stop`), a program ended by a signal, a run whose output reported errors that the
//   program went past (`ignoredErrors`, whatever its status, and whether they made it roll its
//   work back, `rolledBack`) or messages that read neither way (`unreadMessages`), or one that
//   exited 0 without doing its work (Ending::NothingRestored, NoItemRestored): the log file is kept and
//   `deleteOnFailure` removed;
// - CancellationError when `stop` is requested before the launch (nothing started), and
//   ExternalToolCancelled (a CancellationError) when it stopped the running program: both files
//   removed. The program is sent its command's stop signal (ExternalToolStopping) and waited
//   for (an interrupt is sent again every 0.2 s); one that has not ended stopGrace later is
//   killed with the processes it started (ExternalToolCancelled::killed). A
//   stop that comes once the program has ended, or that the program outran, exiting 0 with its
//   work done, changes nothing of the outcome;
// - DBError (stage externalTool) "cannot launch <name>: …" or "reading tool output failed: …":
//   both files removed;
// - FileSystemError when the log file cannot be created: nothing started, nothing removed.
QCoro::Task<QStringList> run(ExternalToolCommand command, QString logFileURL, std::optional<QString> deleteOnFailure,
                             int tailLimit, TailHandler onTail, std::stop_token stop = {},
                             std::optional<ToolErrorTally> errors = std::nullopt);

} // namespace ExternalToolRunner

} // namespace pelidor
