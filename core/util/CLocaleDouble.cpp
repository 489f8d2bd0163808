/*
 * Screens out the input that strtod would skip over or stop at, then accepts the result only when
 * every byte was consumed.
 */
#include "core/util/CLocaleDouble.h"

#include <QByteArray>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace pelidor {

std::optional<double> parseCLocaleDouble(QStringView text)
{
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    // strtod reads no character beyond ASCII, and would stop at a NUL.
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return std::nullopt;
    }
    // Made on the first call and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toLatin1();
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // For "1.5x" end stops at the x, one byte early.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

} // namespace pelidor
