/*
 * Implements the Beeper interface on top of Qt's application beep.
 */
#pragma once

#include "app/base/Beeper.h"

namespace pelidor {

// QApplication::beep().
class SystemBeeper final : public Beeper
{
public:
    void beep() override;
};

} // namespace pelidor
