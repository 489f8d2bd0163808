/*
 * Turns an errno value into text through strerror, decoded from the locale's 8-bit encoding.
 */
#include "core/util/SystemErrorText.h"

#include <cstring>

namespace pelidor {

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace pelidor
