#pragma once

#include "core/persistence/DataFolderLock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace pelidor {

// What a start of the program does under the data folder's one-writer rule (DataFolderLock).
// It takes the lock and runs there; or, when a running program holds it, asks that program to
// open a window for it and ends, having written nothing in the folder. A holder that cannot
// answer yet or any more (still starting, or quitting) is asked again, and the lock is taken as
// soon as the holder has ended; when the holder has not opened a window within `patience`
// (it hangs, it runs on another machine), the start is refused with a message for the user, and
// at once when the holder cannot be asked at all (no place for the socket it would listen on).
// A lock that cannot be made at all (no folder, no permission) does not stop a start: the
// program runs, and its stores report what they cannot write.
class DataFolderClaim : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<void(bool opened)>;
    // Asks the holder to open a window and calls the answer once, on this thread, with whether
    // it did.
    using HandOver = std::function<void(Answer answer)>;

    static constexpr std::chrono::seconds defaultPatience{20};

    DataFolderClaim(DataFolderLock &lock, HandOver handOver, QObject *parent = nullptr);

    void setPatience(std::chrono::milliseconds patience) { m_patience = patience; }
    // No holder can be asked, for this reason (the system's words): a held folder refuses the
    // start at once, saying why.
    void setHandOverUnavailable(QString reason) { m_handOverUnavailable = std::move(reason); }
    // Takes the lock when it is free (startHere() is emitted before this returns); otherwise
    // hands over, with the outcome coming from the event loop. Once.
    void start();

    // The refusal's text, for a holder that did not open a window, or that could not be asked
    // for the reason given.
    static QString refusalMessage(const QString &folder, const std::optional<DataFolderLock::Holder> &holder,
                                  const std::optional<QString> &unreachable = std::nullopt);

Q_SIGNALS:
    // This program runs: it holds the lock, or no lock can be made.
    void startHere();
    // The holder opened a window for this start; this program ends.
    void handedOver();
    // The holder did not open a window in time; this program tells the user and ends.
    void refused(const QString &message);

private:
    void attempt();
    void answered(int round, bool opened);
    void refuse();

    DataFolderLock &m_lock;
    const HandOver m_handOver;
    std::chrono::milliseconds m_patience = defaultPatience;
    std::optional<QString> m_handOverUnavailable;
    QTimer m_retry;
    QTimer m_giveUp;
    int m_round = 0;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace pelidor
