#include "app/kit/Space.h"

#include <QFont>
#include <QFontInfo>

#include <cmath>

namespace pelidor::kit {

double pointScale(const QFont &font)
{
    // A font asked for in points has its pixel size only once resolved for the screen.
    const int em = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    return em > 0 ? double(em) / referenceFontPixels : 1.0;
}

int pixels(Points length, const QFont &font)
{
    if (length.value <= 0)
        return 0;
    return std::max(1, int(std::lround(length.value * pointScale(font))));
}

} // namespace pelidor::kit
