#pragma once

#include <QtGlobal>

#include <ctime>

namespace pelidor::bench {

// CLOCK_MONOTONIC in nanoseconds: the clock the start-up launcher reads right before it starts
// a program, and the program when it reaches a step, so the two processes' times compare.
inline qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace pelidor::bench
