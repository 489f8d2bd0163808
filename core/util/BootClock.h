#pragma once

#include <QCoroTask>

#include <chrono>
#include <stop_token>

namespace pelidor {

// The clock of deadlines that must keep counting while the computer sleeps (CLOCK_BOOTTIME):
// the monotonic clock behind QTimer stops during a suspend, so a time-out timed on it would
// come late by the whole suspend.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

// Waits on the calling thread's event loop until the boot clock reaches the deadline (at once
// when it has passed, also right after the computer wakes past it), or less when the token is
// triggered meanwhile. Returns true when the deadline was reached, false when cut short.
QCoro::Task<bool> sleepUntil(BootClock::time_point deadline, std::stop_token token);

} // namespace pelidor
