#pragma once

#include <QChar>

namespace pelidor {

// One of the digits 0-9, and no other digit Unicode knows (QChar::isDigit takes those too).
constexpr bool isASCIIDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

} // namespace pelidor
