#include "app/preferences/DetectionSymbol.h"

#include "app/base/SystemSymbol.h"

namespace pelidor {

QPixmap detectionSymbolPixmap(ToolsPaneModel::Symbol symbol, const QColor &color, int extent, qreal devicePixelRatio)
{
    return systemSymbol(detectionSymbolName(symbol), color).pixmap(QSize(extent, extent), devicePixelRatio);
}

QString detectionSymbolName(ToolsPaneModel::Symbol symbol)
{
    switch (symbol) {
    case ToolsPaneModel::Symbol::Checkmark:
        return SymbolName("checkmark.circle").name();
    case ToolsPaneModel::Symbol::Warning:
        return SymbolName("exclamationmark.triangle").name();
    case ToolsPaneModel::Symbol::Hourglass:
        return SymbolName("hourglass").name();
    }
    return QString();
}

} // namespace pelidor
