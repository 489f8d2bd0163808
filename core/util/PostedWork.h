#pragma once

#include <chrono>

namespace pelidor {

// Runs what objects on their way out left queued for the calling thread: the resumption of a
// coroutine whose wait was cancelled or whose call on a worker or actor thread has come back,
// and deferred deletes. Until that runs such a coroutine stays suspended, and once the event
// loop has ended for good its frame is never freed. A few rounds, as resumed work may queue a
// little more.
void deliverPostedWork();

// At the end of the program: waits, up to `limit`, for the owned actor threads and the worker
// pool to finish what they still do, delivering what they send back, then delivers the rest.
void finishPostedWork(std::chrono::milliseconds limit);

} // namespace pelidor
