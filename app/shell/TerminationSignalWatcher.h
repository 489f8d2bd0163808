#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <array>

#include <signal.h>

namespace pelidor {

// Turns SIGTERM, SIGINT and SIGHUP (the terminal or the session that started the program
// went away) into a Qt signal on the thread that created the watcher, so the program can leave
// its event loop normally (and write what it must) instead of dying mid-write. The signal handler only writes the signal number into a socket pair; the
// notifier on the other end emits terminationRequested from the event loop.
// A signal the process inherited as ignored (SIG_IGN, as nohup sets SIGHUP) stays ignored.
// One watcher at a time: it owns the process's handlers and restores the previous ones
// when destroyed.
class TerminationSignalWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr std::array<int, 3> watchedSignals = {SIGTERM, SIGINT, SIGHUP};

    // Throws std::system_error when the socket pair or a handler cannot be set up, and
    // std::logic_error when another watcher exists.
    explicit TerminationSignalWatcher(QObject *parent = nullptr);
    ~TerminationSignalWatcher() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void drain();

    std::array<int, 2> m_sockets; // [0] read by the notifier, [1] written by the handler
    QSocketNotifier m_notifier;
    std::array<struct sigaction, watchedSignals.size()> m_previous{};
};

} // namespace pelidor
