#pragma once

#include <QString>

#include <exception>

namespace pelidor {

// The text a failure shows the user: a DBError's description (its stage, " error: " and its
// message), any other exception's own text.
QString errorDescription(const std::exception_ptr &error);

} // namespace pelidor
