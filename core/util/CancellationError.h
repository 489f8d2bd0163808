#pragma once

#include <exception>

namespace pelidor {

// Thrown by asynchronous work that stopped because its stop token was triggered or its
// consumer went away. It is never turned into a DBError: callers treat it as "no result".
class CancellationError : public std::exception
{
public:
    const char *what() const noexcept override { return "the operation was cancelled"; }
};

// Whether a caught failure is a cancellation rather than an error to report; none (the work
// ended well) is not.
inline bool isCancellation(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace pelidor
