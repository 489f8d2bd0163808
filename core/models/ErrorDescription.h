#pragma once

#include <QString>

#include <exception>

namespace pelidor {

// The text a failure shows the user: a DBError's description (its stage, " error: " and its
// message), any other exception's own text.
QString errorDescription(const std::exception_ptr &error);

// The same failure told inside another error's message: a DBError's message without its stage,
// which the enclosing error names, any other exception's own text.
QString errorMessage(const std::exception_ptr &error);

} // namespace pelidor
