#pragma once

#include "core/persistence/DataFolderLock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace pelidor {

// What a start of the program does under the data folder's one-writer rule. Who answers on the
// folder's hand-over socket decides, not the lock file alone: the start first asks the program
// of this data folder, if one answers there, to open a window for it, and ends once it did,
// whatever the lock file says. When nobody answers, it takes the lock (DataFolderLock) and runs,
// guarded; or it runs at once without the lock when its file cannot be taken or removed (a
// folder, another user's file, no room), the lock's failure() telling why. A program that holds
// the lock and does not answer (still starting, quitting, hung, or on another machine) is asked
// again, and the lock is taken as soon as it has ended; when no window was opened within
// `patience`, the start is refused with a message for the user, and at once when nobody can be
// asked at all (no place for the socket).
class DataFolderClaim : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<void(bool opened)>;
    // Asks the program answering on the socket to open a window and calls the answer once, on
    // this thread, with whether it did (false when nobody answers).
    using HandOver = std::function<void(Answer answer)>;

    // Makes this start the one program that answers on the socket, as it is about to run: false
    // when another program of this data folder answers there already (one that runs without
    // the lock too), which this start then asks, letting the lock go if it took it.
    using Listen = std::function<bool()>;

    static constexpr std::chrono::seconds defaultPatience{20};

    DataFolderClaim(DataFolderLock &lock, HandOver handOver, QObject *parent = nullptr);

    void setListen(Listen listen) { m_listen = std::move(listen); }
    void setPatience(std::chrono::milliseconds patience) { m_patience = patience; }
    // No holder can be asked, for this reason (the system's words): a held folder refuses the
    // start at once, saying why.
    void setHandOverUnavailable(QString reason) { m_handOverUnavailable = std::move(reason); }
    // Asks, and takes the lock when nobody answers; the outcome comes from the event loop, or
    // before this returns when asking fails at once. Once.
    void start();

    // The refusal's text, for a holder that did not open a window, or that could not be asked
    // for the reason given.
    static QString refusalMessage(const QString &folder, const std::optional<DataFolderLock::Holder> &holder,
                                  const std::optional<QString> &unreachable = std::nullopt);

Q_SIGNALS:
    // This program runs and answers on the socket: it holds the lock, or the lock cannot be
    // taken (the lock's failure() says why).
    void startHere();
    // The holder opened a window for this start; this program ends.
    void handedOver();
    // The holder did not open a window in time; this program tells the user and ends.
    void refused(const QString &message);

private:
    void attempt();
    void answered(int round, bool opened);
    // Nobody answered: takes the lock, or waits for its holder.
    void decide();
    void refuse();

    DataFolderLock &m_lock;
    const HandOver m_handOver;
    Listen m_listen;
    std::chrono::milliseconds m_patience = defaultPatience;
    std::optional<QString> m_handOverUnavailable;
    QTimer m_retry;
    QTimer m_giveUp;
    int m_round = 0;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace pelidor
