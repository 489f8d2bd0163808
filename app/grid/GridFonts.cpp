/*
 * Makes the grid's fonts: the monospaced one comes from the application's shared defaults, the
 * others derive from the application font.
 */
#include "app/grid/GridFonts.h"

#include "app/base/AppFonts.h"

#include <QApplication>

namespace pelidor::GridFonts {

namespace {

QFont sized(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

const QFont &mono()
{
    return AppFonts::defaultFonts().mono;
}

const QFont &uiSemibold()
{
    // Built at the first call and kept, so a later change of the application font does not reach
    // it.
    static const QFont font = sized(QApplication::font(), 13, QFont::DemiBold);
    return font;
}

const QFont &headerName()
{
    static const QFont font = sized(QApplication::font(), 12, QFont::DemiBold);
    return font;
}

const QFont &headerType()
{
    static const QFont font = sized(QApplication::font(), 10, QFont::Normal);
    return font;
}

} // namespace pelidor::GridFonts
