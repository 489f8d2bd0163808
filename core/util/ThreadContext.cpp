/*
 * Gives each calling thread its own QObject, held by a thread-local owner.
 */
#include "core/util/ThreadContext.h"

#include <memory>

namespace pelidor {

QObject *currentThreadContext()
{
    thread_local std::unique_ptr<QObject> context = std::make_unique<QObject>();
    return context.get();
}

} // namespace pelidor
