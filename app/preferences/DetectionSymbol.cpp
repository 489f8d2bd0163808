#include "app/preferences/DetectionSymbol.h"

#include <QPainter>
#include <QPainterPath>

namespace pelidor {

QPixmap detectionSymbolPixmap(ToolsPaneModel::Symbol symbol, const QColor &color, int extent, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(extent, extent) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = extent;
    QPen pen(color, qMax(1.2, s / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    switch (symbol) {
    case ToolsPaneModel::Symbol::Checkmark: {
        painter.drawEllipse(QRectF(0.08 * s, 0.08 * s, 0.84 * s, 0.84 * s));
        QPainterPath tick;
        tick.moveTo(0.3 * s, 0.52 * s);
        tick.lineTo(0.45 * s, 0.66 * s);
        tick.lineTo(0.7 * s, 0.36 * s);
        painter.drawPath(tick);
        break;
    }
    case ToolsPaneModel::Symbol::Warning: {
        QPainterPath triangle;
        triangle.moveTo(0.5 * s, 0.08 * s);
        triangle.lineTo(0.94 * s, 0.88 * s);
        triangle.lineTo(0.06 * s, 0.88 * s);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.drawLine(QPointF(0.5 * s, 0.38 * s), QPointF(0.5 * s, 0.6 * s));
        painter.drawPoint(QPointF(0.5 * s, 0.74 * s));
        break;
    }
    case ToolsPaneModel::Symbol::Hourglass: {
        QPainterPath glass;
        glass.moveTo(0.25 * s, 0.1 * s);
        glass.lineTo(0.75 * s, 0.1 * s);
        glass.lineTo(0.25 * s, 0.9 * s);
        glass.lineTo(0.75 * s, 0.9 * s);
        glass.closeSubpath();
        painter.drawPath(glass);
        break;
    }
    }
    return pixmap;
}

QString detectionSymbolName(ToolsPaneModel::Symbol symbol)
{
    switch (symbol) {
    case ToolsPaneModel::Symbol::Checkmark:
        return QStringLiteral("checkmark.circle");
    case ToolsPaneModel::Symbol::Warning:
        return QStringLiteral("exclamationmark.triangle");
    case ToolsPaneModel::Symbol::Hourglass:
        return QStringLiteral("hourglass");
    }
    return QString();
}

} // namespace pelidor
