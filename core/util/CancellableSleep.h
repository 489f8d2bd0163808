#pragma once

#include <QCoroTask>

#include <chrono>
#include <stop_token>

namespace pelidor {

// Sleeps on the calling thread's event loop (a monotonic timer) for the given time, or less when
// the token is triggered meanwhile. Returns true when the full time passed, false when it was
// cut short by the token.
QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, std::stop_token token);

} // namespace pelidor
