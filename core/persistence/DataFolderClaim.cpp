/*
 * Runs a start's claim on the data folder as a series of rounds on the event loop. attempt() asks
 * the holder through m_handOver; answered() ends the claim when a window was opened and otherwise
 * passes to decide(), which takes the lock or arms m_retry for the next round. m_giveUp runs
 * beside the rounds and calls refuse(). Whichever path ends the claim first sets m_finished, so
 * only one of the three signals is emitted, once.
 */
#include "core/persistence/DataFolderClaim.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSysInfo>

namespace pelidor {

namespace {

// How long a start waits before asking a holder again that could not answer.
constexpr std::chrono::milliseconds retryPause{100};

} // namespace

DataFolderClaim::DataFolderClaim(DataFolderLock &lock, HandOver handOver, QObject *parent)
    : QObject(parent)
    , m_lock(lock)
    , m_handOver(std::move(handOver))
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryPause);
    connect(&m_retry, &QTimer::timeout, this, &DataFolderClaim::attempt);
    m_giveUp.setSingleShot(true);
    connect(&m_giveUp, &QTimer::timeout, this, &DataFolderClaim::refuse);
}

void DataFolderClaim::start()
{
    if (m_started)
        return;
    m_started = true;
    // Started before attempt(), which can end the claim before it returns and then stops this
    // timer.
    m_giveUp.start(m_patience);
    attempt();
}

void DataFolderClaim::attempt()
{
    if (m_finished)
        return;
    if (m_handOverUnavailable) {
        decide();
        return;
    }
    const int round = ++m_round;
    // The answer may come after this object is gone, which the QPointer catches, or after a later
    // round began: an answer carrying round 1 is dropped once m_round is 2.
    m_handOver([claim = QPointer<DataFolderClaim>(this), round](bool opened) {
        if (claim)
            claim->answered(round, opened);
    });
}

void DataFolderClaim::answered(int round, bool opened)
{
    if (m_finished || round != m_round)
        return;
    if (!opened) {
        decide();
        return;
    }
    m_finished = true;
    m_giveUp.stop();
    Q_EMIT handedOver();
}

void DataFolderClaim::decide()
{
    // Only Held waits. Unusable goes on like Taken, but without the lock, and release() below then
    // does nothing.
    if (m_lock.tryTake() == DataFolderLock::Outcome::Held) {
        // Nothing will ever answer: waiting would only keep the user waiting.
        if (m_handOverUnavailable)
            refuse();
        else
            m_retry.start(); // starting and not listening yet, or quitting: it ends in time
        return;
    }
    if (m_listen && !m_listen()) {
        // A program without the lock came first: it is asked in the next round, and takes the
        // lock itself.
        m_lock.release();
        m_retry.start();
        return;
    }
    m_finished = true;
    m_giveUp.stop();
    Q_EMIT startHere();
}

void DataFolderClaim::refuse()
{
    if (m_finished)
        return;
    m_finished = true;
    m_retry.stop();
    m_giveUp.stop();
    Q_EMIT refused(refusalMessage(QFileInfo(m_lock.path()).absolutePath(), m_lock.holder(), m_handOverUnavailable));
}

QString DataFolderClaim::refusalMessage(const QString &folder, const std::optional<DataFolderLock::Holder> &holder,
                                        const std::optional<QString> &unreachable)
{
    QString who = QStringLiteral("Another pelidor");
    // A holder with process 42 on another host "nas" gives "Another pelidor (process 42 on nas)";
    // the host is left out when it is this machine's or empty.
    if (holder) {
        who += QStringLiteral(" (process ") + QString::number(holder->processID);
        if (!holder->hostName.isEmpty() && holder->hostName != QSysInfo::machineHostName())
            who += QStringLiteral(" on ") + holder->hostName;
        who += QLatin1Char(')');
    }
    const QString why = unreachable ? QStringLiteral("\", and this start cannot ask it for a window: ") + *unreachable
                                    : QStringLiteral("\" and did not open a window for this start");
    return who + QStringLiteral(" is using the data folder \"") + QDir::toNativeSeparators(folder) + why
           + QStringLiteral(". Quit it, or end that process, and start pelidor again.");
}

} // namespace pelidor
