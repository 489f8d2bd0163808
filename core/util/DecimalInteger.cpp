/*
 * Turns text into a 64-bit integer in one pass, giving up at the first character or arithmetic
 * step that does not fit.
 */
#include "core/util/DecimalInteger.h"

#include <limits>

namespace pelidor {

std::optional<qint64> parseDecimalInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Empty text and a lone sign end here; the loop below would leave them as 0.
    if (i == text.size())
        return std::nullopt;
    // Accumulated negatively, so that the most negative value is reachable.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, qint64(c - '0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // Its negation, 9223372036854775808, does not fit, so this value is reachable only with a
    // minus sign.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

} // namespace pelidor
