#pragma once

#include <memory>

struct pg_result;

namespace pelidor {

struct PGResultDeleter {
    void operator()(pg_result *result) const;
};

// An owned libpq result. Results are immutable, so one may be read on any thread.
using PGResultPtr = std::unique_ptr<pg_result, PGResultDeleter>;

} // namespace pelidor
