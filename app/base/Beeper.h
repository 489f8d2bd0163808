#pragma once

namespace pelidor {

// The refusal sound. Views beep through this seam so that tests count beeps.
class Beeper
{
public:
    virtual ~Beeper() = default;

    virtual void beep() = 0;
};

} // namespace pelidor
