#pragma once

#include <QByteArray>

namespace pelidor {

// The text shown for an error value that has no message of its own: it names the error's type
// and the number of its case, so that a skipped-credential line still says what went wrong.
// The result is UTF-8.
QByteArray genericErrorDescription(const char *typeName, int caseNumber);

} // namespace pelidor
