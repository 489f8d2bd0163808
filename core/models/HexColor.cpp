/*
 * Converts colour text to components from 0 to 1 and writes components back as two hexadecimal
 * digits each.
 */
#include "core/models/HexColor.h"

#include "core/util/HexDigit.h"

#include <algorithm>
#include <cmath>

namespace pelidor::HexColor {

namespace {

int component(double value)
{
    // Halves away from zero; out-of-range components are clamped so that each always fits
    // its two digits.
    const double scaled = std::round(value * 255);
    // NaN is caught first because clamp would let it through, and converting it to int is
    // undefined. 0.5 scales to 127.5 and rounds to 128, written "80".
    return std::isnan(scaled) ? 0 : int(std::clamp(scaled, 0.0, 255.0));
}

} // namespace

std::optional<RGBAColor> parse(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    // At most eight digits pass, so the value below fits 32 bits.
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;

    quint32 value = 0;
    for (const QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value << 4 | quint32(d);
    }
    const auto byte = [&](int shift) { return double((value >> shift) & 0xFF) / 255; };
    // "FF8000" gives bytes 255, 128 and 0, with alpha 1.
    if (digits.size() == 6)
        return RGBAColor{byte(16), byte(8), byte(0), 1};
    return RGBAColor{byte(24), byte(16), byte(8), byte(0)};
}

QString format(const RGBAColor &color)
{
    return QString::asprintf("#%02X%02X%02X", component(color.red), component(color.green), component(color.blue));
}

} // namespace pelidor::HexColor
