#pragma once

#include <cstdlib>

namespace pelidor::fuzz {

// A property every input must keep did not hold: abort, so the fuzzer keeps the input that broke it.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace pelidor::fuzz
