#include "core/util/ActorThread.h"

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace pelidor {

namespace {

// Threads that release retired actors. Each one is joined once it has finished (when the next
// one starts) or at the latest when the application object goes: after that, Qt no longer
// delivers the events that end an actor's loop.
class Retirements
{
public:
    Retirements()
    {
        if (QCoreApplication::instance())
            qAddPostRoutine([] { retirementsInstance().joinAll(); });
    }

    void run(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_workers.push_back({std::thread([work = std::move(work), done] {
                                 work();
                                 done->store(true);
                             }),
                             done});
    }

    void joinAll()
    {
        std::list<Worker> workers;
        {
            std::lock_guard lock(m_mutex);
            workers.swap(m_workers);
        }
        for (Worker &worker : workers)
            worker.thread.join();
    }

    ~Retirements()
    {
        // Only what was retired after the application object went is left: it could wait
        // forever for an event that never comes.
        for (Worker &worker : m_workers)
            worker.thread.detach();
    }

    static Retirements &retirementsInstance()
    {
        static Retirements instance;
        return instance;
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_mutex;
    std::list<Worker> m_workers;
};

std::atomic<int> liveThreads{0};

Retirements &retirements()
{
    return Retirements::retirementsInstance();
}

} // namespace

void ActorThread::retire(std::unique_ptr<ActorThread> thread)
{
    retire(std::shared_ptr<ActorThread>(std::move(thread)));
}

void ActorThread::retire(std::shared_ptr<ActorThread> thread)
{
    if (!thread)
        return;
    retirements().run([thread = std::move(thread)]() mutable { thread.reset(); });
}

int ActorThread::liveCount()
{
    return liveThreads.load();
}

ActorThread::ActorThread(const QString &name, Lifetime lifetime)
    : m_thread(std::make_unique<QThread>())
    , m_context(std::make_unique<QObject>())
    , m_lifetime(lifetime)
{
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread.get());
    m_thread->start();
    if (m_lifetime == Lifetime::Owned)
        ++liveThreads;
}

ActorThread::~ActorThread()
{
    // Queued after every call already posted, so those still run; the context is deleted on
    // its own thread, with the QObjects parented to it, and only then does the loop end. Until
    // then context() stays valid: a call still to run may parent a new object to it.
    //
    // The loop is ended from here, once that call has run, never by the call itself: queueing
    // it wakes the thread's event loop after letting go of the queue, and a thread that had
    // already run the call and ended by then would have freed that loop under the wake-up.
    QObject *context = m_context.get();
    std::promise<void> contextDeleted;
    QMetaObject::invokeMethod(
        context,
        [context, &contextDeleted] {
            delete context;
            contextDeleted.set_value();
        },
        Qt::QueuedConnection);
    contextDeleted.get_future().wait();
    m_thread->quit();
    m_thread->wait();
    (void)m_context.release(); // deleted above, on its own thread
    if (m_lifetime == Lifetime::Owned)
        --liveThreads;
}

} // namespace pelidor
