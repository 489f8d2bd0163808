#pragma once

#include <QString>

#include <exception>

namespace pelidor {

// The text a store shows for a failure: a DBError's description (the stage's text, " error: "
// and the message), any other error's own description.
QString errorText(std::exception_ptr error);

} // namespace pelidor
