#pragma once

#include "core/models/DBValue.h"

#include <QString>
#include <QUrl>

#include <ostream>

// Readable GoogleTest output for Qt values (otherwise printed as raw bytes). Found by
// argument-dependent lookup, so they live in Qt's (global) namespace.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl &url, std::ostream *out)
{
    *out << url.toString().toStdString();
}

namespace pelidor {

inline void PrintTo(const DBValue &value, std::ostream *out)
{
    *out << "DBValue(" << int(value.kind()) << ", " << value.displayString().toStdString() << ")";
}

} // namespace pelidor
