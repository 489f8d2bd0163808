#include "app/base/SymbolIconEngine.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <utility>

namespace pelidor {

namespace {

// The set's glyphs are drawn on a 24-unit grid with strokes 2 units wide, which leaves lines
// under one device pixel below 12 pixels. Those get wider strokes, so that a chevron at 9 pixels
// stays a shape; from 12 pixels on the set's own width keeps the inner marks of the circled
// symbols apart.
QByteArray withStrokeFor(QByteArray svg, int side)
{
    constexpr double thinnest = 1.0; // device pixels
    const double width = std::clamp(thinnest * 24.0 / std::max(side, 1), 2.0, 3.0);
    if (width > 2.0)
        svg.replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(width, 'f', 2) + '"');
    return svg;
}

QImage drawGlyph(const QString &resource, const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return image;
    const int side = std::min(size.width(), size.height());
    QSvgRenderer renderer(withStrokeFor(file.readAll(), side));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    renderer.render(&painter, square);
    // The glyph's shape, in the colour: the set draws in "currentColor", whatever it resolves to.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

} // namespace

SymbolIconEngine::SymbolIconEngine(QString resource, std::optional<QColor> tint)
    : m_resource(std::move(resource))
    , m_tint(std::move(tint))
{}

QColor SymbolIconEngine::color(QIcon::Mode mode) const
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return m_tint.value_or(palette.color(QPalette::Active, QPalette::WindowText));
}

void SymbolIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
}

QPixmap SymbolIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap SymbolIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    if (size.isEmpty())
        return {};
    const QColor tint = color(mode);
    const QString cacheKey = QStringLiteral("pelidor-symbol:%1:%2x%3@%4:%5")
                                 .arg(m_resource)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(scale)
                                 .arg(tint.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap pixmap;
    if (!QPixmapCache::find(cacheKey, &pixmap)) {
        pixmap = QPixmap::fromImage(drawGlyph(m_resource, size, tint));
        pixmap.setDevicePixelRatio(scale);
        QPixmapCache::insert(cacheKey, pixmap);
    }
    return pixmap;
}

QSize SymbolIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    return size;
}

QIconEngine *SymbolIconEngine::clone() const
{
    return new SymbolIconEngine(m_resource, m_tint);
}

QString SymbolIconEngine::key() const
{
    return QStringLiteral("pelidor-symbol");
}

bool SymbolIconEngine::isNull()
{
    return !QFile::exists(m_resource);
}

} // namespace pelidor
