#pragma once

#include "core/models/DBValue.h"

#include <QString>

#include <ostream>

// Lets GoogleTest show texts and values readably instead of as bytes.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace pelidor {

inline void PrintTo(const DBValue &value, std::ostream *os)
{
    *os << "DBValue(" << int(value.kind()) << ", " << value.displayString().toStdString() << ")";
}

} // namespace pelidor
