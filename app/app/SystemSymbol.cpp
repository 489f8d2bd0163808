#include "app/app/SystemSymbol.h"

#include <QApplication>
#include <QStyle>

#include <array>

namespace pelidor {

namespace {

struct Symbol {
    QLatin1StringView name;
    QLatin1StringView themeName;
    QStyle::StandardPixmap fallback;
};

constexpr std::array symbols{
    Symbol{QLatin1StringView("exclamationmark.triangle"), QLatin1StringView("dialog-warning"),
           QStyle::SP_MessageBoxWarning},
    Symbol{QLatin1StringView("cylinder.split.1x2"), QLatin1StringView("network-server-database"),
           QStyle::SP_DriveHDIcon},
};

} // namespace

QIcon systemSymbol(const QString &name)
{
    for (const Symbol &symbol : symbols) {
        if (symbol.name != name)
            continue;
        const QIcon themed = QIcon::fromTheme(QString(symbol.themeName));
        return themed.isNull() ? QApplication::style()->standardIcon(symbol.fallback) : themed;
    }
    return {};
}

} // namespace pelidor
