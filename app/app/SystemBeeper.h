/*
 * Declares the Beeper that sounds the desktop's own alert.
 */
#pragma once

#include "app/app/Beeper.h"

namespace pelidor {

// QApplication::beep().
class SystemBeeper final : public Beeper
{
public:
    void beep() override;
};

} // namespace pelidor
