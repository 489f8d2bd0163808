#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace pelidor {

// The symbol's icon at the size in logical pixels, drawn in one colour (its shape kept, its own
// colours replaced), for rows that colour their symbols by state. Pixmaps are cached per symbol,
// size, colour and scale. A null pixmap for an unknown symbol.
QPixmap tintedSymbol(const QString &name, int size, const QColor &color, qreal devicePixelRatio);

} // namespace pelidor
