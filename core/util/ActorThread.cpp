#include "core/util/ActorThread.h"

namespace pelidor {

ActorThread::ActorThread(const QString &name)
    : m_thread(std::make_unique<QThread>())
    , m_context(std::make_unique<QObject>())
{
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

ActorThread::~ActorThread()
{
    // Queued after every call already posted, so those still run; the context is deleted on
    // its own thread, with the QObjects parented to it, and only then does the loop end.
    QObject *context = m_context.release();
    QThread *thread = m_thread.get();
    QMetaObject::invokeMethod(
        context,
        [context, thread] {
            delete context;
            thread->quit();
        },
        Qt::QueuedConnection);
    m_thread->wait();
}

} // namespace pelidor
