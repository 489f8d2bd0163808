#include "core/externaltools/ExternalToolRunner.h"

#include "core/externaltools/ExternalToolCancelled.h"
#include "core/externaltools/ExternalToolFailure.h"
#include "core/externaltools/ToolLogTail.h"
#include "core/models/DBError.h"
#include "core/util/ActorThread.h"
#include "core/util/CancellationError.h"
#include "core/util/ChildProcess.h"
#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/Promise.h"
#include "core/util/RunOnActor.h"
#include "core/util/ThreadContext.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>

#include <sys/prctl.h>
#include <unistd.h>

namespace pelidor::ExternalToolRunner {

namespace {

constexpr qint64 tailInterval = 100'000'000; // ns between two deliveries of the tail
// How often a program stopped by its interrupt is interrupted again while it has not ended.
constexpr std::chrono::milliseconds stopRepeat{200};

// The signal that asks the program to stop (ExternalToolStopping).
int stopSignal(ExternalToolStopping stopping)
{
    return stopping == ExternalToolStopping::Interrupt ? SIGINT : SIGTERM;
}

// Kills the program and what it started: it leads a session of its own (setsid), and so the
// process group of that id. psql waiting for a shell command (\!) ignores its interrupt, and the
// command would run on after psql. A program killed before it made its session has no group
// yet: it is killed alone.
void killGroup(qint64 pid)
{
    if (::kill(-pid_t(pid), SIGKILL) != 0 && errno == ESRCH)
        ::kill(pid_t(pid), SIGKILL);
}

// The child process of one run. The process lives on the run's thread and is touched only
// there; a cancel may come from any thread. Launch and cancel take the same lock, so a cancel
// either prevents the launch or stops the launched program: it is never lost in between. A
// cancel that comes once the process has ended stops nothing, and the box tells so. A program
// that has not ended stopGrace after its stop signal is killed.
class ProcessBox : public std::enable_shared_from_this<ProcessBox>
{
public:
    ProcessBox(QObject *home, int stopSignal) : m_home(home), m_stopSignal(stopSignal) {}

    QProcess *create()
    {
        std::lock_guard lock(m_lock);
        m_process = std::make_unique<QProcess>();
        return m_process.get();
    }

    // Destroys the process on its thread. A program that still runs (its run was dropped) is
    // stopped first, given the grace, and only then killed.
    void release()
    {
        std::unique_ptr<QProcess> process;
        bool running = false;
        {
            // A cancel meanwhile finds no process, and never waits for this one's end.
            std::lock_guard lock(m_lock);
            running = runs();
            process = std::move(m_process);
        }
        if (!running)
            return;
        // An interrupt is sent again while the program runs, as a cancel does (interruptAgain).
        const bool repeat = m_stopSignal == SIGINT;
        QElapsedTimer waited;
        waited.start();
        do {
            ::kill(pid_t(process->processId()), m_stopSignal);
            const qint64 left = std::max<qint64>(1, stopGrace.count() - waited.elapsed());
            if (process->waitForFinished(int(repeat ? std::min<qint64>(stopRepeat.count(), left) : left)))
                return;
        } while (waited.elapsed() < stopGrace.count());
        killGroup(process->processId());
        process->waitForFinished(int(stopGrace.count()));
    }

    bool startUnlessCancelled()
    {
        std::lock_guard lock(m_lock);
        if (m_cancelled)
            return false;
        m_process->start();
        m_started = true;
        return true;
    }

    void cancel()
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        if (m_started)
            QMetaObject::invokeMethod(
                m_home, [self = shared_from_this()] { self->stopIfRunning(); }, Qt::QueuedConnection);
    }

    // Sends the program its stop signal, and kills it if it still runs after the grace.
    void stopIfRunning()
    {
        std::lock_guard lock(m_lock);
        if (m_stopped || !runs())
            return;
        ::kill(pid_t(m_process->processId()), m_stopSignal);
        m_stopped = true;
        QTimer::singleShot(stopGrace, Qt::PreciseTimer, m_home, [self = shared_from_this()] { self->killIfRunning(); });
        if (m_stopSignal == SIGINT)
            QTimer::singleShot(stopRepeat, m_home, [self = shared_from_this()] { self->interruptAgain(); });
    }

    // An interrupt cancels the statement the program runs then; psql without ON_ERROR_STOP runs
    // on to the end of the script's line it was stopped in, each statement of it uncancelled.
    // The interrupt is sent again until the program ends or is killed, so none of them runs on.
    void interruptAgain()
    {
        std::lock_guard lock(m_lock);
        if (m_killed || !runs())
            return;
        ::kill(pid_t(m_process->processId()), SIGINT);
        QTimer::singleShot(stopRepeat, m_home, [self = shared_from_this()] { self->interruptAgain(); });
    }

    // Kills the program once the grace after its stop signal has passed.
    void killIfRunning()
    {
        std::lock_guard lock(m_lock);
        if (!runs())
            return;
        killGroup(m_process->processId());
        m_killed = true;
    }

    // Whether the program was sent the stop signal while it ran.
    bool stopped()
    {
        std::lock_guard lock(m_lock);
        return m_stopped;
    }

    // Whether it was killed after the grace that followed its stop signal.
    bool killed()
    {
        std::lock_guard lock(m_lock);
        return m_killed;
    }

private:
    // A program that has ended, whose end the process has not taken in yet (reaped or not), is
    // not there to stop: its own outcome stands.
    bool runs() const
    {
        return m_process && m_process->state() != QProcess::NotRunning && childRuns(m_process->processId());
    }

    std::mutex m_lock;
    std::unique_ptr<QProcess> m_process;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_stopped = false;
    bool m_killed = false;
    QObject *m_home;
    const int m_stopSignal;
};

// Lets the run's coroutine sleep until the process reports anything (output, start, end, an
// error); the coroutine resumes through its thread's event loop, never inside a signal.
class Wakeup
{
public:
    void notify()
    {
        m_signalled = true;
        if (m_waiting) {
            Promise<void> waiting = *m_waiting;
            m_waiting.reset();
            waiting.resolve();
        }
    }

    QCoro::Task<> wait()
    {
        if (!m_signalled) {
            const Promise<void> waiting;
            m_waiting = waiting;
            co_await waiting;
        }
        m_signalled = false;
    }

private:
    bool m_signalled = false;
    std::optional<Promise<void>> m_waiting;
};

// Calls the handler with the lines on the caller's thread and waits for it. A call the caller's
// thread can no longer run (its context is gone) is not waited for.
QCoro::Task<> deliver(QPointer<QObject> caller, std::shared_ptr<const TailHandler> handler, QStringList lines)
{
    if (!caller)
        co_return;
    struct Done {
        explicit Done(Promise<void> promise) : promise(std::move(promise)) {}
        ~Done() { promise.resolve(); }
        Promise<void> promise;
    };
    const Promise<void> done;
    auto doneWhenDropped = std::make_shared<Done>(done);
    QMetaObject::invokeMethod(
        caller.data(),
        [doneWhenDropped = std::move(doneWhenDropped), handler, lines = std::move(lines)] { (*handler)(lines); },
        Qt::QueuedConnection);
    co_await done;
}

QByteArray withoutLineEnd(QByteArray bytes)
{
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return bytes;
}

// Words handed to the system are C strings: a NUL would cut one short, so the program would run
// with other arguments than the command shows, or a file other than the named one be removed.
bool holdsNul(const ExternalToolCommand &command, const std::optional<QString> &deleteOnFailure)
{
    const auto nul = [](const QString &text) { return holdsNulCharacter(text); };
    const auto &arguments = command.arguments;
    const auto &environment = command.environment;
    return nul(command.executable) || std::any_of(arguments.cbegin(), arguments.cend(), nul)
           || std::any_of(environment.keyValueBegin(), environment.keyValueEnd(),
                          [&](const auto &variable) { return nul(variable.first) || nul(variable.second); })
           || (deleteOnFailure && nul(*deleteOnFailure));
}

QCoro::Task<QStringList> runOnThread(std::shared_ptr<ProcessBox> box, ExternalToolCommand command, QString logFileURL,
                                     std::optional<QString> deleteOnFailure, int tailLimit,
                                     std::shared_ptr<const TailHandler> onTail, QPointer<QObject> caller,
                                     std::optional<ToolErrorTally> errors)
{
    if (holdsNul(command, deleteOnFailure))
        throw DBError(DBError::Stage::ExternalTool, QStringLiteral("cannot launch ")
                                                        + QFileInfo(command.executable).fileName()
                                                        + QStringLiteral(": the command holds a NUL character"));

    Wakeup wake;
    bool started = false, failedToStart = false, readFailed = false, finished = false;
    // The lines of both channels, line ends removed, in the order the channels delivered them.
    struct Line {
        QByteArray bytes;
        bool standardError;
    };
    std::deque<Line> arrived;

    QProcess *process = box->create();
    const auto readLines = [&](QProcess::ProcessChannel channel) {
        process->setCurrentReadChannel(channel);
        while (process->canReadLine())
            arrived.push_back({withoutLineEnd(process->readLine()), channel == QProcess::StandardError});
    };
    // Destroys the process, and so its slots, before what they use (declared above) goes.
    const auto releaseProcess = qScopeGuard([&box] { box->release(); });
    process->setProgram(command.executable);
    process->setArguments(command.arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    // The programs write their messages to standard error, psql its echo of the script and the
    // data it prints to standard output: only the messages are counted (ToolErrorTally).
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Nor from a terminal: the programs ask for a password (-W) or a \prompt answer on the
    // controlling terminal, not on standard input, and the one this process was started from
    // (if any) is not the sheet's, so the run would wait there unseen. In a session of its own
    // the program has none and reads standard input instead, the null device. It still ends
    // with this process, as it would by the terminal's signals: its parent's end sends it its
    // stop signal, which cancels its statement on the server as a cancel does.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent, signal = stopSignal(command.stopping)] {
        // The stop signals act as the program sets them, whatever this process was started
        // with: one that ignores the interrupt (started in the background by a shell) would
        // pass the ignoring on, and a program interrupted before it set its own handler, or a
        // shell that cannot trap it then, would run on until killed.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        ::sigemptyset(&standard.sa_mask);
        sigset_t stops;
        ::sigemptyset(&stops);
        for (const int stop : {SIGINT, SIGTERM}) {
            ::sigaction(stop, &standard, nullptr);
            ::sigaddset(&stops, stop);
        }
        ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, signal);
        if (::getppid() != parent)
            ::_exit(1);
    });
    QObject::connect(process, &QProcess::started, process, [&] {
        started = true;
        wake.notify();
    });
    for (const QProcess::ProcessChannel channel : {QProcess::StandardOutput, QProcess::StandardError}) {
        QObject::connect(process,
                         channel == QProcess::StandardOutput ? &QProcess::readyReadStandardOutput
                                                             : &QProcess::readyReadStandardError,
                         process, [&, channel] {
                             readLines(channel);
                             wake.notify();
                         });
    }
    QObject::connect(process, &QProcess::finished, process, [&] {
        finished = true;
        wake.notify();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart = true;
        else if (error == QProcess::ReadError)
            readFailed = true;
        wake.notify();
    });

    requireNoNulCharacter(logFileURL);
    QFile log(logFileURL);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemError(
            QStringLiteral("Could not create the log file \"%1\": %2").arg(logFileURL, log.errorString()));
    const auto deleteRunFiles = [&] {
        if (deleteOnFailure)
            QFile::remove(*deleteOnFailure);
        log.close();
        QFile::remove(logFileURL);
    };

    if (!box->startUnlessCancelled()) {
        deleteRunFiles();
        throw CancellationError();
    }
    while (!started && !failedToStart && !finished)
        co_await wake.wait();
    if (failedToStart) {
        const QString reason = process->errorString();
        deleteRunFiles();
        throw DBError(DBError::Stage::ExternalTool, QStringLiteral("cannot launch ")
                                                        + QFileInfo(command.executable).fileName()
                                                        + QStringLiteral(": ") + reason);
    }

    ToolLogTail tail(tailLimit);
    QElapsedTimer lastDelivery; // invalid until the first delivery
    bool undelivered = false;   // lines taken since the last delivery
    // Lines that came within the interval are delivered once it has passed, even when the
    // program then goes quiet (a long step), not only with the next line.
    QTimer deliveryTimer;
    deliveryTimer.setSingleShot(true);
    QObject::connect(&deliveryTimer, &QTimer::timeout, [&] { wake.notify(); });
    const auto take = [&](const Line &arrivedLine) {
        const QByteArray &bytes = arrivedLine.bytes;
        // The tally reads the bytes first: a server error in another encoding tells it the
        // encoding that this line and the next are written in.
        QString line;
        if (errors) {
            if (arrivedLine.standardError)
                errors->take(bytes);
            else
                errors->takeOutput(bytes);
            line = errors->text(bytes);
        } else {
            line = QString::fromUtf8(bytes);
        }
        log.write(line.toUtf8().append('\n')); // a failed write does not stop the run
        tail.append(line);
        undelivered = true;
    };
    const auto deliveryDue = [&] {
        if (!onTail || !undelivered || (lastDelivery.isValid() && lastDelivery.nsecsElapsed() <= tailInterval))
            return false;
        lastDelivery.start();
        undelivered = false;
        return true;
    };

    for (;;) {
        if (readFailed) {
            // The program is stopped as the run's end releases it.
            const QString reason = process->errorString();
            deleteRunFiles();
            throw DBError(DBError::Stage::ExternalTool, QStringLiteral("reading tool output failed: ") + reason);
        }
        while (!arrived.empty()) {
            const Line line = std::move(arrived.front());
            arrived.pop_front();
            take(line);
            if (deliveryDue())
                co_await deliver(caller, onTail, tail.lines());
        }
        if (deliveryDue())
            co_await deliver(caller, onTail, tail.lines());
        if (finished)
            break;
        if (onTail && undelivered && !deliveryTimer.isActive())
            deliveryTimer.start(int((tailInterval - lastDelivery.nsecsElapsed()) / 1'000'000) + 1);
        co_await wake.wait();
    }
    // What is left after the last line break of either channel is a last line of its own.
    for (const QProcess::ProcessChannel channel : {QProcess::StandardOutput, QProcess::StandardError}) {
        readLines(channel);
        if (const QByteArray rest = process->readAll(); !rest.isEmpty())
            arrived.push_back({withoutLineEnd(rest), channel == QProcess::StandardError});
    }
    for (; !arrived.empty(); arrived.pop_front())
        take(arrived.front());

    const bool signalled = process->exitStatus() == QProcess::CrashExit;
    const int status = process->exitCode();
    // A cancel stopped the program only when it sent the stop signal while the program ran, and
    // the program did not go on to exit 0 all the same (the signal came as it exited, its work
    // done): a cancel after the end leaves the end as it was. psql exits 0 when the cancel
    // failed the COMMIT of its one transaction, which the server's message tells.
    const bool rolledBack = errors && !signalled && errors->rolledBack(status);
    const bool rolledBackByServer = rolledBack && errors->serverFailedAStatement();
    if (box->stopped() && (signalled || status != 0 || rolledBackByServer)) {
        const bool killed = signalled && box->killed();
        deleteRunFiles();
        throw ExternalToolCancelled(killed, rolledBackByServer);
    }
    if (onTail)
        co_await deliver(caller, onTail, tail.lines());

    const int ignoredErrors = errors && !signalled ? errors->ignoredErrors(status) : 0;
    const int unreadMessages = errors && !signalled ? errors->unreadMessages(status) : 0;
    const QStringList otherDatabases = errors ? errors->otherDatabases() : QStringList();
    const bool clean = !signalled && status == 0 && ignoredErrors == 0 && unreadMessages == 0
                       && otherDatabases.isEmpty();
    // A program that exits 0 without having done what it was asked did not succeed either.
    const std::optional<ExternalToolFailure::Ending> undone = clean && errors ? errors->workLeftUndone() : std::nullopt;
    if (clean && !undone) {
        log.close();
        QFile::remove(logFileURL);
        co_return tail.lines();
    }
    if (deleteOnFailure)
        QFile::remove(*deleteOnFailure);
    using Ending = ExternalToolFailure::Ending;
    const Ending ending = signalled ? Ending::Signal : undone.value_or(Ending::ExitStatus);
    throw ExternalToolFailure(status, tail.lines(), logFileURL, ending, ignoredErrors, rolledBack, unreadMessages,
                              errors && !signalled ? errors->stop(status) : ExternalToolFailure::Stop::None,
                              otherDatabases);
}

} // namespace

QCoro::Task<QStringList> run(ExternalToolCommand command, QString logFileURL, std::optional<QString> deleteOnFailure,
                             int tailLimit, TailHandler onTail, std::stop_token stop,
                             std::optional<ToolErrorTally> errors)
{
    // Declared first, so it is joined last: the stop callback below may still post to it.
    const ActorThread thread(QStringLiteral("pelidor.tool"));
    const auto box = std::make_shared<ProcessBox>(thread.context(), stopSignal(command.stopping));
    const std::stop_callback cancelOnStop(stop, [box] { box->cancel(); });
    const QPointer<QObject> caller = currentThreadContext();
    std::shared_ptr<const TailHandler> handler;
    if (onTail)
        handler = std::make_shared<const TailHandler>(std::move(onTail));
    co_return co_await runOnActor(thread, [=] {
        return runOnThread(box, command, logFileURL, deleteOnFailure, tailLimit, handler, caller, errors);
    });
}

} // namespace pelidor::ExternalToolRunner
