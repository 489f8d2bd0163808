/*
 * Derives text styles by scaling a copy of the caller's font, and holds fixed state colours.
 */
#include "app/base/TextStyles.h"

namespace pelidor::TextStyles {

namespace {

QFont scaled(const QFont &base, double factor, QFont::Weight weight)
{
    QFont font = base;
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead:
    // title3 of 13 pixels gives 16.25, rounded to 16.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(base.pixelSize() * factor));
    font.setWeight(weight);
    return font;
}

} // namespace

QFont title3(const QFont &base)
{
    return scaled(base, 1.25, QFont::DemiBold);
}

QFont headline(const QFont &base)
{
    return scaled(base, 1.0, QFont::DemiBold);
}

QFont callout(const QFont &base)
{
    // Keeps the base's weight, unlike the two styles above.
    return scaled(base, 0.92, base.weight());
}

QColor red()
{
    return QColor(0xE5, 0x48, 0x4D);
}

QColor orange()
{
    return QColor(0xF7, 0x8B, 0x15);
}

QColor green()
{
    return QColor(0x30, 0xA4, 0x6C);
}

QColor blue()
{
    return QColor(0x00, 0x7A, 0xFF);
}

QColor gray()
{
    return QColor(0x8D, 0x8D, 0x8D);
}

} // namespace pelidor::TextStyles
