#pragma once

#include "core/util/ActorThread.h"
#include "core/util/RunOnActor.h"

#include <QCoroTask>
#include <QString>

namespace pelidor {

// Runs the coroutine that `factory` makes on a thread of its own, made for this one run, and
// resumes the awaiting coroutine on its own thread with the result or the exception. Whatever
// the coroutine awaits resumes on that thread too, so long work (streaming, encoding, file
// writes) stays off the caller's thread. The thread ends with the run.
template <typename F>
QCoro::Task<detail::ActorTaskResult<F>> runOnWorkerThread(QString name, F factory)
{
    const ActorThread worker(name);
    co_return co_await runOnActor(worker, std::move(factory));
}

} // namespace pelidor
