#pragma once

#include <QString>

namespace pelidor {

// The system's words for an errno value, as the user's locale gives them ("No space left on
// device").
QString systemErrorText(int error);

} // namespace pelidor
