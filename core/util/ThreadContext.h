#pragma once

#include <QObject>

namespace pelidor {

// A QObject that lives on the calling thread, created on first use and deleted when the
// thread ends. Work posted to it with QMetaObject::invokeMethod(..., Qt::QueuedConnection)
// runs on that thread's event loop: this is how awaiters resume a coroutine on the thread
// that suspended it.
QObject *currentThreadContext();

} // namespace pelidor
