#pragma once

#include <cerrno>

namespace pelidor {

// Calls `call` again for as long as it fails (a negative result) with EINTR, as a system call
// that a signal interrupted; returns its last result, with errno as it left it.
template <typename Call>
auto retryingOnSignal(const Call &call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace pelidor
