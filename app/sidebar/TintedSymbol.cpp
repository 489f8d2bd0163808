/*
 * Recolours a named symbol and keeps the result in Qt's shared pixmap cache, so that repeated
 * requests skip the drawing.
 */
#include "app/sidebar/TintedSymbol.h"

#include "app/app/SystemSymbol.h"

#include <QPainter>
#include <QPixmapCache>

namespace pelidor {

QPixmap tintedSymbol(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    const QString cacheKey =
        QStringLiteral("pelidor-tinted:%1:%2:%3:%4").arg(name).arg(size).arg(color.rgba(), 0, 16).arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(cacheKey, &pixmap))
        return pixmap;
    const QIcon icon = systemSymbol(name);
    if (icon.isNull())
        return {};
    pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (pixmap.isNull())
        return {};
    QPainter painter(&pixmap);
    // SourceIn takes the colour from the fill and the alpha from what is already drawn, so
    // transparent parts stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units: 32 device pixels at a ratio of 2 are 16 here.
    painter.fillRect(QRect(QPoint(0, 0), pixmap.deviceIndependentSize().toSize()), color);
    painter.end();
    QPixmapCache::insert(cacheKey, pixmap);
    return pixmap;
}

} // namespace pelidor
