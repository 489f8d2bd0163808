#pragma once

#include <QColor>
#include <QIconEngine>
#include <QString>

#include <optional>

namespace pelidor {

// Draws one glyph of the bundled icon set at any size, in one colour: the application
// palette's text colour, or the colour asked for; the palette's disabled text colour when
// disabled and its highlighted text colour when selected. The palette is read at each drawing,
// so buttons follow a change between light and dark. Drawn pixmaps are kept in QPixmapCache.
class SymbolIconEngine final : public QIconEngine
{
public:
    // `resource`: the glyph's SVG in the resources; `tint`: the colour in the normal and active
    // modes, instead of the palette's text colour.
    explicit SymbolIconEngine(QString resource, std::optional<QColor> tint = std::nullopt);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;
    bool isNull() override;

    // The colour a mode draws in.
    QColor color(QIcon::Mode mode) const;

private:
    QString m_resource;
    std::optional<QColor> m_tint;
};

} // namespace pelidor
