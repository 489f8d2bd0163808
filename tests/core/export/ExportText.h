#pragma once

#include <QString>

namespace pelidor::test {

// Text for the export tests, written as UTF-8 literals.
inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace pelidor::test
