#pragma once

#include <cstdint>

namespace pelidor {

// A counter that tells a result of the latest request from one of a superseded request: take a
// value when a request starts, and accept its result only while that value is still current.
class Generation
{
public:
    using Value = std::uint64_t;

    Value advance() { return ++m_current; }
    Value current() const { return m_current; }
    bool isCurrent(Value value) const { return value == m_current; }

private:
    Value m_current = 0;
};

} // namespace pelidor
