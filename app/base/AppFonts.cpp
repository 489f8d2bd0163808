#include "app/base/AppFonts.h"

#include <QFontDatabase>

namespace pelidor {

namespace {

QFont systemFont(QFontDatabase::SystemFont kind, int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(kind);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

const AppFonts &AppFonts::defaultFonts()
{
    static const AppFonts fonts{
        .ui = systemFont(QFontDatabase::GeneralFont, 13, QFont::Normal),
        .uiSemibold = systemFont(QFontDatabase::GeneralFont, 13, QFont::DemiBold),
        .secondary = systemFont(QFontDatabase::GeneralFont, 11, QFont::Normal),
        .badge = systemFont(QFontDatabase::GeneralFont, 9, QFont::DemiBold),
        .mono = systemFont(QFontDatabase::FixedFont, 12, QFont::Normal),
    };
    return fonts;
}

} // namespace pelidor
