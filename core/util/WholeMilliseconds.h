#pragma once

#include <QtGlobal>

#include <chrono>

namespace pelidor {

// The whole milliseconds gone on the steady clock since start: a run's shown duration.
inline qint64 wholeMillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace pelidor
