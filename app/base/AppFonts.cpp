#include "app/base/AppFonts.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace pelidor {

namespace {

QFont systemFont(QFontDatabase::SystemFont kind, int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(kind);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

bool resolvesFixedPitch(const QString &family)
{
    return QFontInfo(QFont(family)).fixedPitch();
}

// The first family, in the font database's (alphabetical) order, that it marks fixed-pitch,
// preferring scalable families that write Latin over bitmap or symbol ones; empty when there is
// none. The database also lists fontconfig's generic "Monospace" as fixed-pitch, whatever family
// it stands for, so a family counts by the font it resolves to.
QString fixedPitchFamily()
{
    QString fallback;
    for (const QString &family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family) || QFontDatabase::isPrivateFamily(family)
            || !resolvesFixedPitch(family))
            continue;
        const bool latin = QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin);
        if (latin && QFontDatabase::isSmoothlyScalable(family))
            return family;
        if (fallback.isEmpty())
            fallback = family;
    }
    return fallback;
}

} // namespace

QFont AppFonts::fixedPitchSystemFont()
{
    return fixedPitchOrFallback(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QFont AppFonts::fixedPitchOrFallback(const QFont &preferred)
{
    if (QFontInfo(preferred).fixedPitch())
        return preferred;
    const QString family = fixedPitchFamily();
    if (family.isEmpty())
        return preferred;
    QFont font = preferred;
    font.setFamily(family);
    font.setStyleHint(QFont::Monospace);
    return font;
}

const AppFonts &AppFonts::defaultFonts()
{
    static const AppFonts fonts{
        .ui = systemFont(QFontDatabase::GeneralFont, 13, QFont::Normal),
        .uiSemibold = systemFont(QFontDatabase::GeneralFont, 13, QFont::DemiBold),
        .secondary = systemFont(QFontDatabase::GeneralFont, 11, QFont::Normal),
        .badge = systemFont(QFontDatabase::GeneralFont, 9, QFont::DemiBold),
        .mono =
            [] {
                QFont font = fixedPitchSystemFont();
                font.setPixelSize(12);
                font.setWeight(QFont::Normal);
                return font;
            }(),
    };
    return fonts;
}

} // namespace pelidor
