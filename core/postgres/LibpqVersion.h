#pragma once

#include <QString>

namespace pelidor {

// The libpq the program runs with, as "16.2".
QString libpqVersion();
// A libpq version number as PQlibVersion gives it, in the usual form: from version 10 on
// major * 10000 + minor ("16.2"), before it major * 10000 + minor * 100 + patch ("9.6.24").
QString libpqVersionText(int number);

} // namespace pelidor
