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

// Whether the server never told how the statement that failed so ended: the session went (a
// network error, or a FATAL one that ends it), or the wait for its answer ended first. Every
// error that the server answers carries a SQLSTATE.
bool outcomeUnknown(const std::exception_ptr &error);

} // namespace pelidor
