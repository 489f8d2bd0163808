/*
 * Drains the calling thread's queued events, and at the end of the program repeats that until the
 * threads are idle or time runs out.
 */
#include "core/util/PostedWork.h"

#include "core/util/ActorThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>

namespace pelidor {

void deliverPostedWork()
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        // Deferred deletes are named explicitly because a plain call can hold them back outside an
        // event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void finishPostedWork(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    for (;;) {
        deliverPostedWork();
        const bool idle = ActorThread::liveCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0;
        if (idle || deadline.hasExpired())
            break;
        QThread::msleep(10);
    }
    // Picks up what a thread posted between the last delivery and the idle check.
    deliverPostedWork();
}

} // namespace pelidor
